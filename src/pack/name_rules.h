// What a name must be to reach the receiver's system as it is stored: the
// names Windows cannot create, names that differ only in case there, and
// the character that a name encoding cannot hold.
#pragma once

#include <cstdint>
#include <string>

#include "support/windows_names.h"

namespace zark {

// Why Windows cannot create a file or folder of the name `component` (one
// path component, UTF-8): a character of <>:"|?* or a control character,
// a trailing dot or space, or a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, in any case, also with an extension). Empty when it can.
std::string windows_name_problem(const std::string& component);

// The name as Windows compares names, without case: letters of the Latin,
// Greek and Cyrillic alphabets and the full-width Latin letters folded to
// upper case. Other characters stay as they are.
std::string windows_case_key(const std::string& component);

// The name of a name encoding as users know it: "UTF-8", "UCS-4",
// "Shift-JIS", "EUC-JP".
const char* encoding_title(int name_encoding);

// "U+00E9", the code point in the form the Unicode standard names it.
std::string code_point_name(uint32_t code);

}  // namespace zark
