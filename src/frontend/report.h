// The one routine that prints a failure, and the console output helpers.
#pragma once

#include <string>

#include "support/errors.h"

namespace zark {

// Writes "<text>: <message>\n" to standard error (just "<text>\n" for code
// 0), with the text converted to the system form and made safe for the
// console, and flushes standard error.
void report_error(error_code code, std::string text);

// A plain notice on standard error: `text` as it stands (it may hold
// newlines), then the name as display_name shows it, then a newline; the
// code-0 form of report_error for a notice that carries a name.
void report_notice(const std::string& text, const std::string& name);

// An internal name as the console shows it: in the system form, each
// control character replaced by '?'.
std::string display_name(const std::string& internal);

}  // namespace zark
