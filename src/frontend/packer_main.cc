// zark, the packer: makes self-extracting files and reads any archive.
#include <string>
#include <vector>

#include "frontend/zark_commands.h"
#include "frontend/zark_console.h"
#include "frontend/zark_options.h"
#include "support/process.h"
#include "support/workers.h"

int main(int argc, char** argv) {
  const zark::name_context names(zark::start_program(argv[0]));
  zark::zark_options options;
  std::string problem;
  if (!zark::parse_zark_options(zark::program_arguments(argc, argv), options, problem))
    return zark::usage_error(problem);
  // The threads the command may use, and their pool, for the whole run.
  zark::worker_context workers(options.threads);
  return zark::run_zark_command(options, workers);
}
