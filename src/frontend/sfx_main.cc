// The self-extracting program: opens its own executable, finds the archive
// behind its code, and extracts, tests or lists it.
#include "frontend/program.h"
#include "support/process.h"

int main(int argc, char** argv) {
  zark::start_program(argv[0]);
  return zark::run_extractor(zark::executable_path(), zark::program_arguments(argc, argv));
}
