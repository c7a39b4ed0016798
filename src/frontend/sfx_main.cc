// The self-extracting program: opens its own executable, finds the archive
// behind its code, and extracts, tests or lists it.
#include "frontend/program.h"
#include "support/process.h"
#include "support/workers.h"

int main(int argc, char** argv) {
  const zark::name_context names(zark::start_program(argv[0]));
  // The threads the run may use (ZARK_THREADS, else every processor) and
  // their pool, for the whole run.
  zark::worker_context workers;
  return zark::run_extractor(zark::executable_path(), zark::program_arguments(argc, argv), workers);
}
