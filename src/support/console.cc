/*
 * Forwards each console call unchanged to the platform layer, keeping callers apart from the
 * system-specific code.
 */
#include "support/console.h"

#include "support/platform.h"

namespace zark {

bool is_terminal(int fd) { return platform::is_terminal(fd); }

bool is_console(int fd) { return platform::is_console(fd); }

void write_console(int fd, const char16_t* text, size_t length) { platform::write_console(fd, text, length); }

}  // namespace zark
