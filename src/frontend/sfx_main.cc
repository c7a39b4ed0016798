// The self-extracting program: opens its own executable, finds the archive
// behind its code, and extracts, tests or lists it.
#include <clocale>
#include <cstdio>

#include "frontend/program.h"
#include "support/platform.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  zark::init_system_names();
  zark::platform::install_interrupt_handlers();
  return zark::run_extractor(zark::own_executable_path(), argc, argv);
}
