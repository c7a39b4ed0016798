// The one routine that prints a failure, and the console output helpers.
// Every text here is in the internal form (UTF-8); it is converted only as
// it is written: to a console that takes UTF-16 (Windows) as its
// characters, to anything else (a file, a pipe, a POSIX terminal) as bytes
// in the console encoding of the current name_context.
#pragma once

#include <string>

#include "support/errors.h"

namespace zark {

// Writes "<text>: <message>\n" to standard error (just "<text>\n" for code
// 0), with the text made safe for the console, and flushes standard error.
void report_error(error_code code, std::string text);

// A plain notice on standard error: `text` as it stands (it may hold
// newlines), then the name as display_name shows it, then a newline; the
// code-0 form of report_error for a notice that carries a name.
void report_notice(const std::string& text, const std::string& name);

// An internal name as the console behind descriptor `fd` (1 standard
// output, 2 standard error) shows it: each character that would reach the
// terminal as a control, after the last conversion, replaced by '?'.
std::string display_name(const std::string& internal, int fd = 1);

// Writes text to standard output or standard error, after what was written
// there before. Nothing is flushed unless the stream is a console.
void print_output(const std::string& text);
void print_error(const std::string& text);

// printf-style formatting into a string.
std::string format_text(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A displayed name right-aligned in a field of `width` columns, counted as
// the bytes it takes in the current console encoding (a longer name stays whole).
std::string pad_name(const std::string& name, size_t width);

}  // namespace zark
