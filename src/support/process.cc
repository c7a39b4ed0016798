#include "support/process.h"

#include "support/names.h"
#include "support/platform.h"

namespace zark {

void start_program(const char* program_argument) {
  platform::set_program_argument(program_argument);
  system_name_encoding = platform::native_name_encoding();
  console_name_encoding = platform::native_console_encoding();
  platform::install_interrupt_handlers();
}

std::string executable_path() { return platform::executable_path(); }

std::vector<std::string> program_arguments(int argc, char** argv) { return platform::program_arguments(argc, argv); }

uint32_t process_id() { return platform::process_id(); }

uint64_t monotonic_milliseconds() { return platform::monotonic_milliseconds(); }

}  // namespace zark
