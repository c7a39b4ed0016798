// The self-extracting program: opens its own executable, finds the archive
// behind its code, and extracts, tests or lists it.
#include "frontend/program.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  zark::init_program(argv[0]);
  zark::platform::install_interrupt_handlers();
  return zark::run_extractor(zark::platform::executable_path(), zark::platform::program_arguments(argc, argv));
}
