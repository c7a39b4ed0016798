// The console behind the standard streams: whether one is there and the
// writing of characters to it.
#pragma once

#include <cstddef>

namespace zark {

// True when the descriptor (0 input, 1 output, 2 error) is a terminal.
bool is_terminal(int fd);

// True when descriptor 1 or 2 is a console that takes UTF-16 text (Windows only).
bool is_console(int fd);

// Writes UTF-16 text to the console behind descriptor 1 or 2; nothing when is_console is false.
void write_console(int fd, const char16_t* text, size_t length);

}  // namespace zark
