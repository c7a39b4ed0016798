/*
 * Passes the program's questions about itself on to the platform layer. Start-up alone combines
 * several steps: it stores the program argument for later path lookups, collects both encodings,
 * then installs the interrupt handlers.
 */
#include "support/process.h"

#include "support/names.h"
#include "support/platform.h"

namespace zark {

name_encodings start_program(const char* program_argument) {
  platform::set_program_argument(program_argument);
  const name_encodings encodings = {platform::native_name_encoding(), platform::native_console_encoding()};
  platform::install_interrupt_handlers();
  return encodings;
}

std::string executable_path() { return platform::executable_path(); }

std::vector<std::string> program_arguments(int argc, char** argv) { return platform::program_arguments(argc, argv); }

uint32_t process_id() { return platform::process_id(); }

uint64_t monotonic_milliseconds() { return platform::monotonic_milliseconds(); }

}  // namespace zark
