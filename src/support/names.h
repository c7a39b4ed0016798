// Character sets and name conversion. Every name inside the system is UTF-8
// whose only path separator is the backslash (the internal form). Names are
// converted to the system's form only where they meet the operating system
// or the console, and from it where they enter. No conversion fails:
// malformed input becomes U+F8FF, is dropped, or becomes the code page's
// substitute character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zark {

// Codes with which an archive records the encoding of its stored names.
using name_encoding = int;
constexpr name_encoding utf8 = 1;
constexpr name_encoding ucs4_be = 2;
constexpr name_encoding shift_jis = 17;
constexpr name_encoding euc_jp = 18;

// The form in which the operating system takes and gives names. Set once at
// start-up (platform::native_name_encoding) and not changed afterwards,
// except by tests.
extern name_encoding system_name_encoding;

using utf16_string = std::u16string;
using ucs4_string = std::vector<uint32_t>;

// Border operations, by system_name_encoding or by an explicit encoding:
// 1 copies, 17 goes through Shift-JIS, 18 through EUC-JP, any other value
// gives the empty string.
std::string to_system_name(const std::string& internal);
std::string from_system_name(const std::string& system);
std::string to_system_name(const std::string& internal, name_encoding encoding);
std::string from_system_name(const std::string& system, name_encoding encoding);

// A path for a file-system call: to_system_name, after the internal
// separator (backslash) has become the system's own separator. The change is
// made on the internal form, since in Shift-JIS the byte 0x5C is also the
// second byte of many characters.
std::string to_system_path(const std::string& internal);

// The reverse: the internal form of a path the system gave or the user
// typed. from_system_name, then the system's separator becomes the
// backslash (again on the internal form).
std::string from_system_path(const std::string& system);

// Decodes stored name bytes of an archive's encoding (1, 17 or 18) into the
// internal form; any other encoding gives the empty string. Encoding 2 is
// held as code points: use ucs4_to_utf8.
std::string decode_stored_name(const std::string& bytes, name_encoding encoding);

// String steps.
utf16_string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const utf16_string& text);
std::string ucs4_to_utf8(const ucs4_string& text);
utf16_string shift_jis_to_utf16(const std::string& text);
std::string utf16_to_shift_jis(const utf16_string& text);
utf16_string euc_jp_to_utf16(const std::string& text);
std::string utf16_to_euc_jp(const utf16_string& text);

// Character steps.
uint32_t utf16_to_system_char(uint16_t unit);
uint16_t system_char_to_utf16(uint32_t code);
uint32_t shift_jis_to_jis(uint32_t code);
uint32_t jis_to_shift_jis(uint32_t code);
uint32_t jis_to_euc(uint32_t code);
uint32_t euc_to_jis(uint32_t code);
uint16_t euc_char_to_utf16(uint32_t code);
uint32_t utf16_to_euc_char(uint16_t unit);

// Shift-JIS byte classes.
inline bool is_shift_jis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_shift_jis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A name made fit for the console: each control character (below 0x20, and
// 0x7F) of the system-form text becomes '?', so that an archive cannot send
// escape sequences to the terminal. Bytes of multi-byte characters are left
// alone.
std::string console_safe(const std::string& system_text);

}  // namespace zark
