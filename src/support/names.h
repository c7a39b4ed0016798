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

#include "support/utf8.h"

namespace zark {

// Codes with which an archive records the encoding of its stored names.
using name_encoding = int;
constexpr name_encoding utf8 = 1;
constexpr name_encoding ucs4_be = 2;
constexpr name_encoding shift_jis = 17;
constexpr name_encoding euc_jp = 18;

// Bytes of the Windows ANSI code page, whatever it is: a form of console
// output only, never of stored names.
constexpr name_encoding ansi_code_page = 0x100;

// The forms of names at the system's borders for one run of a program.
// `system`: the form in which the platform layer takes and gives names
// (paths, the program's own path, its arguments, folder listings): on
// Windows UTF-8, which the platform layer turns into UTF-16 for the
// wide-character services; on POSIX the locale's code set. `console`: the
// form of the bytes written to standard output and error when they are not
// a console (a console takes the characters themselves): on Windows the
// ANSI code page, on POSIX the same as `system`.
struct name_encodings {
  name_encoding system;
  name_encoding console;
};

// The encodings of the innermost live name_context; Shift-JIS for both
// where none lives.
const name_encodings& current_name_encodings();

// Made by each program's entry with the system's encodings (start_program
// gives them), and by tests, fuzzers and tools with those they need: while
// it lives, the border operations below use its encodings, and the context
// it replaced comes back when it ends. Made before any worker starts and
// ended after they all stop; not copied.
class name_context {
 public:
  explicit name_context(const name_encodings& encodings);
  ~name_context();
  name_context(const name_context&) = delete;
  name_context& operator=(const name_context&) = delete;

 private:
  name_encodings encodings_;
  const name_encodings* previous_;
};

// Border operations, by the current system encoding or by an explicit one:
// 1 copies, 17 goes through Shift-JIS, 18 through EUC-JP, any other value
// gives the empty string; to_system_name also takes ansi_code_page.
std::string to_system_name(const std::string& internal);
std::string from_system_name(const std::string& system);
std::string to_system_name(const std::string& internal, name_encoding encoding);
std::string from_system_name(const std::string& system, name_encoding encoding);

// Text for standard output or error in the current console encoding.
std::string to_console_bytes(const std::string& internal);

// The internal form with the system's own separator in place of the
// backslash, still UTF-8: how messages show a path the user gave.
std::string with_system_separators(const std::string& internal);

// A path for a file-system call: to_system_name of with_system_separators. The change is
// made on the internal form, since in Shift-JIS the byte 0x5C is also the
// second byte of many characters.
std::string to_system_path(const std::string& internal);

// The reverse: the internal form of a path the system gave or the user
// typed. from_system_name, then each separator of the system (on Windows
// also '/') becomes the backslash (again on the internal form).
std::string from_system_path(const std::string& system);

// Decodes stored name bytes of an archive's encoding (1, 17 or 18) into the
// internal form; any other encoding gives the empty string. Encoding 2 is
// held as code points: use ucs4_to_utf8.
std::string decode_stored_name(const std::string& bytes, name_encoding encoding);

// String steps.
// (utf8_to_utf16, utf16_to_utf8 and ucs4_to_utf8 are in utf8.h.)
utf16_string shift_jis_to_utf16(const std::string& text);
std::string utf16_to_shift_jis(const utf16_string& text);
utf16_string euc_jp_to_utf16(const std::string& text);
std::string utf16_to_euc_jp(const utf16_string& text);

// Character steps. The Shift-JIS and EUC-JP steps convert by code page 932
// itself, so that an archive decodes alike on every system.
uint32_t utf16_to_system_char(uint16_t unit);
uint16_t system_char_to_utf16(uint32_t code);
uint32_t shift_jis_to_jis(uint32_t code);
uint32_t jis_to_shift_jis(uint32_t code);
uint32_t jis_to_euc(uint32_t code);
uint32_t euc_to_jis(uint32_t code);
uint16_t euc_char_to_utf16(uint32_t code);
uint32_t utf16_to_euc_char(uint16_t unit);

// Whether a relative path (internal form) may be created below a target
// folder. It is judged on the form the system will receive as well as on
// the internal form, since a conversion can bring in what the internal
// form was checked for. Refused: any overlong UTF-8 form (no honest writer
// makes one) or NUL; and, on the internal form (either slash separates)
// and again on the final one, an empty, "." or ".." component, hence also
// a separator at the start. A colon (drive or stream) is refused on the
// internal form, and on Windows on the final form too, where device names
// and components ending in a dot or a space are refused as well.
bool is_safe_relative_path(const std::string& relative);

// The parts of that check (with has_overlong_utf8 of utf8.h). The final-form checks, for a relative path as
// Windows receives it (UTF-16, '\' and '/' separate) and as POSIX
// receives it (bytes in `encoding`, '/' separates).
bool is_safe_windows_relative_path(const utf16_string& relative);
bool is_safe_posix_relative_path(const std::string& relative, name_encoding encoding);

// Splits a relative path (internal form) into the components the system
// will see: at each backslash and slash, and at each character whose
// system form is a separator the system recognises ('/' on POSIX, '\\' and
// '/' on Windows), as a locale's conversion can make one. Each component
// is a piece of the internal form whose system form holds no separator.
// False, with nothing to use, when a character's system form holds a
// separator beside other bytes, or when a component is empty, "." or "..".
bool split_system_components(const std::string& relative, std::vector<std::string>& components);

// Shift-JIS byte classes.
inline bool is_shift_jis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool is_shift_jis_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// An internal name made fit for the console: each character that would
// reach the terminal as a control is shown as '?', judged on the form the
// terminal receives after the last conversion. `takes_units`: a console
// that takes UTF-16 (Windows), judged on the units; otherwise bytes in
// `encoding` (utf8, shift_jis, euc_jp or ansi_code_page). Controls: C0,
// DEL, C1 (U+0080-U+009F, and raw bytes 0x80-0x9F outside a two-byte
// character of a byte encoding), and the bidirectional controls U+061C,
// U+200E, U+200F, U+202A-U+202E and U+2066-U+2069. In UTF-8, which reaches
// the terminal as it is, a byte 0x80-0x9F outside a well-formed form is a
// raw C1 control; in the other encodings a character that the conversion
// turns into a lone byte of a multi-byte form is shown as '?' too. Every
// other character keeps its bytes, so the rest of the text converts as it
// did.
std::string console_safe(const std::string& internal, bool takes_units, name_encoding encoding);

// Whether a UTF-16 unit is a control for a terminal, as console_safe
// judges it.
bool is_console_control(uint32_t unit);

}  // namespace zark
