/*
 * Converts names between the internal UTF-8 form and the byte encodings of the system, the console
 * and archives, and judges which names may be created or shown. Shift-JIS and EUC-JP text passes
 * through UTF-16 one unit at a time, and EUC-JP characters go on through JIS and Shift-JIS codes,
 * so both meet the same code page 932 conversion. Border operations without an encoding argument
 * read one shared pointer, which name_context switches and puts back. The path checks and
 * console_safe judge the converted form, so a change to a conversion must be matched there.
 */
#include "support/names.h"

#include "support/path_components.h"
#include "support/platform.h"
#include "support/windows_names.h"

namespace zark {

namespace {
constexpr name_encodings default_name_encodings = {shift_jis, shift_jis};
// A plain pointer without a lock: it may change only while no other thread converts names.
const name_encodings* current_encodings = &default_name_encodings;
}  // namespace

const name_encodings& current_name_encodings() { return *current_encodings; }

// previous_ takes the old pointer before the body replaces it. The shared pointer then refers to
// this object's own member, so nested contexts must end in the reverse order of their making.
name_context::name_context(const name_encodings& encodings) : encodings_(encodings), previous_(current_encodings) {
  current_encodings = &encodings_;
}

name_context::~name_context() { current_encodings = previous_; }

// --- Border operations -----------------------------------------------------

std::string to_system_name(const std::string& internal, name_encoding encoding) {
  switch (encoding) {
    case utf8:
      return internal;
    case shift_jis:
      return utf16_to_shift_jis(utf8_to_utf16(internal));
    case euc_jp:
      return utf16_to_euc_jp(utf8_to_utf16(internal));
    case ansi_code_page: {
      std::string out;
      for (const char16_t unit : utf8_to_utf16(internal)) {
        const uint32_t code = platform::utf16_to_output_char(unit);
        // A code above 0xFF is a two-byte character and goes out high byte first; any other is one
        // byte.
        if (code > 0xFF) out += static_cast<char>(code >> 8);
        out += static_cast<char>(code);
      }
      return out;
    }
    default:
      return std::string();
  }
}

std::string from_system_name(const std::string& system, name_encoding encoding) {
  switch (encoding) {
    case utf8:
      return system;
    case shift_jis:
      return utf16_to_utf8(shift_jis_to_utf16(system));
    case euc_jp:
      return utf16_to_utf8(euc_jp_to_utf16(system));
    // ansi_code_page ends here too: it is a form for output only and is not decoded.
    default:
      return std::string();
  }
}

std::string to_system_name(const std::string& internal) {
  return to_system_name(internal, current_encodings->system);
}

std::string from_system_name(const std::string& system) {
  return from_system_name(system, current_encodings->system);
}

std::string to_console_bytes(const std::string& internal) {
  // One byte of 0x80 or more sends the whole text through the conversion. Pure ASCII skips it, and
  // so survives even an encoding for which to_system_name gives the empty string.
  for (const char c : internal)
    if (static_cast<uint8_t>(c) >= 0x80) return to_system_name(internal, current_encodings->console);
  return internal;  // ASCII is the same in every form
}

// Replacing single bytes is sound on UTF-8, where each byte of a multi-byte character is 0x80 or
// more and so cannot equal the backslash.
std::string with_system_separators(const std::string& internal) {
  std::string path = internal;
  for (char& c : path)
    if (c == '\\') c = platform::path_separator;
  return path;
}

std::string to_system_path(const std::string& internal) { return to_system_name(with_system_separators(internal)); }

std::string from_system_path(const std::string& system) {
  std::string path = from_system_name(system);
  // Windows takes '/' as a separator too.
  for (char& c : path)
    if (c == platform::path_separator || c == '/') c = '\\';
  return path;
}

// Stored names of codes 1, 17 and 18 decode exactly as system names of the
// same encodings.
std::string decode_stored_name(const std::string& bytes, name_encoding encoding) {
  return from_system_name(bytes, encoding);
}

// --- String steps ----------------------------------------------------------

utf16_string shift_jis_to_utf16(const std::string& text) {
  utf16_string out;
  // Each unit uses up at least one byte, so this reservation is enough.
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(text[i++]);
    if (!is_shift_jis_lead(b)) {
      out += static_cast<char16_t>(system_char_to_utf16(b));
      continue;
    }
    if (i >= n) break;  // a lead byte at the end is dropped
    const uint8_t t = static_cast<uint8_t>(text[i]);
    if (!is_shift_jis_trail(t)) continue;  // lead dropped; t starts the next character
    ++i;
    out += static_cast<char16_t>(system_char_to_utf16(b * 256u + t));
  }
  return out;
}

std::string utf16_to_shift_jis(const utf16_string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const uint32_t r = utf16_to_system_char(unit);
    const uint8_t s1 = static_cast<uint8_t>(r >> 8);
    const uint8_t s2 = static_cast<uint8_t>(r);
    // The high byte is written only when both bytes form a valid pair. Otherwise the low byte goes
    // out alone, which is_safe_in_bytes has to allow for.
    if (is_shift_jis_lead(s1) && is_shift_jis_trail(s2)) out += static_cast<char>(s1);
    out += static_cast<char>(s2);
  }
  return out;
}

utf16_string euc_jp_to_utf16(const std::string& text) {
  utf16_string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t c = static_cast<uint8_t>(text[i++]);
    if (c >= 0x80) {
      // A first byte with nothing after it is dropped, as in the Shift-JIS decoder.
      if (i >= n) break;
      c = c * 256 + static_cast<uint8_t>(text[i++]);
      // The third byte must be consumed here, or it would be taken for the start of the next
      // character and shift all that follows.
      if (c >= 0x8FA0 && c <= 0x8FFF) {  // three-byte form (JIS X 0212)
        if (i >= n) break;
        c = c * 256 + static_cast<uint8_t>(text[i++]);
      }
    }
    out += static_cast<char16_t>(euc_char_to_utf16(c));
  }
  return out;
}

std::string utf16_to_euc_jp(const utf16_string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    const uint32_t r = utf16_to_euc_char(unit);
    // Two-byte codes, half-width katakana such as 0x8EB1 included, start at 0x8080. Below that
    // only the low byte is written.
    if (r >= 0x8080) out += static_cast<char>(r >> 8);
    out += static_cast<char>(r & 0xFF);
  }
  return out;
}

// --- Character steps -------------------------------------------------------

uint32_t utf16_to_system_char(uint16_t unit) { return platform::utf16_to_cp932_char(unit); }

uint16_t system_char_to_utf16(uint32_t code) {
  if (code < 0x80) return static_cast<uint16_t>(code);
  return platform::cp932_char_to_utf16(code);
}

// Each lead byte covers two JIS rows, and the trail byte tells which: 0x82A0 gives row 0x24 and,
// from t = 0x9F, cell 0x22, so 0x2422. For 0x8340 the row starts as 0x26, is lowered to 0x25, and
// the cell is 0x21, so 0x2521.
uint32_t shift_jis_to_jis(uint32_t code) {
  if (code < 0x100) return code;
  const uint32_t s1 = code >> 8;
  if (s1 >= 0xF0) return code;  // user-defined area and beyond: no JIS code
  const uint8_t s2 = static_cast<uint8_t>(code);
  uint8_t j1 = static_cast<uint8_t>(s1 < 0xA0 ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0));
  // Trail bytes leave out 0x7F, so those above it move down by one to make the range continuous.
  const uint8_t t = static_cast<uint8_t>(s2 >= 0x80 ? s2 - 1 : s2);
  uint8_t j2;
  if (t >= 0x9E) {
    j2 = static_cast<uint8_t>(t - 0x7D);
  } else {
    --j1;
    j2 = static_cast<uint8_t>(t - 0x1F);
  }
  return j1 * 256u + j2;
}

// The reverse of shift_jis_to_jis for two-byte codes: an odd row takes the lower trail bytes and
// an even row the upper ones. 0x2521 gives 0x8340, and 0x2422 gives 0x82A0.
uint32_t jis_to_shift_jis(uint32_t code) {
  code &= 0xFFFF;
  if (code < 0x100) return code;
  const int j1 = static_cast<int>(code >> 8);
  const uint8_t j2 = static_cast<uint8_t>(code);
  uint8_t s2;
  if (j1 & 1) {
    s2 = static_cast<uint8_t>(j2 + 0x1F);
    // For example, 0x2560 first gives 0x7F and ends as trail byte 0x80.
    if (s2 >= 0x7F) ++s2;  // trail bytes skip 0x7F
  } else {
    s2 = static_cast<uint8_t>(j2 + 0x7E);
  }
  uint8_t s1 = static_cast<uint8_t>((j1 - 0x21) / 2 + 0x81);
  // Row 0x5F first gives 0xA0 and ends as lead byte 0xE0.
  if (s1 >= 0xA0) s1 = static_cast<uint8_t>(s1 + 0x40);  // lead bytes skip 0xA0-0xDF
  return s1 * 256u + s2;
}

uint32_t jis_to_euc(uint32_t code) {
  if (code < 0x80) return code;
  if (code <= 0xFF) return (code + 0x8E00) & 0xFFFF;  // half-width katakana after SS2
  // Setting the high bit of both bytes turns 0x2422 into 0xA4A2. The mask matters for a
  // user-defined code such as 0xF040, which shift_jis_to_jis left unchanged: the sum 0x170C0 is
  // cut to 0x70C0.
  return (code + 0x8080) & 0xFFFF;
}

uint32_t euc_to_jis(uint32_t code) {
  if ((code & 0xFFFF) < 0x80) return code;
  if (((code >> 8) & 0xFF) == 0x8E) return code & 0xFF;  // SS2: half-width katakana
  return code - 0x8080;
}

// For example, 0xA4A2 becomes JIS 0x2422, then Shift-JIS 0x82A0, then U+3042. utf16_to_euc_char
// takes the same steps backwards.
uint16_t euc_char_to_utf16(uint32_t code) {
  return system_char_to_utf16(jis_to_shift_jis(euc_to_jis(code)) & 0xFFFF);
}

uint32_t utf16_to_euc_char(uint16_t unit) {
  return jis_to_euc(shift_jis_to_jis(utf16_to_system_char(unit))) & 0xFFFF;
}

// --- Names that may be created below a target -------------------------------

namespace {

// Calls `component` with each part of `path` between separators (`is_separator`
// tells them apart) and gives false as soon as one call does.
template <typename Text, typename Separator, typename Component>
bool each_component(const Text& path, Separator is_separator, Component component) {
  return each_path_component(
      path, [&](size_t i) { return is_separator(path, i); },
      [&](size_t start, size_t end) { return component(path.substr(start, end - start)); });
}

template <typename Text>
bool is_dot_or_dot_dot(const Text& part) {
  return (part.size() == 1 && part[0] == '.') || (part.size() == 2 && part[0] == '.' && part[1] == '.');
}

}  // namespace

bool is_safe_windows_relative_path(const utf16_string& relative) {
  if (relative.empty()) return false;
  auto separator = [](const utf16_string& path, size_t i) { return path[i] == u'\\' || path[i] == u'/'; };
  return each_component(relative, separator, [](const utf16_string& part) {
    if (part.empty() || is_dot_or_dot_dot(part)) return false;
    if (part.find(u':') != utf16_string::npos || part.find(u'\0') != utf16_string::npos) return false;
    // back() needs a part that is not empty, which the first test of this lambda ensures.
    if (is_windows_dropped_at_end(part.back())) return false;
    return !is_windows_device_name(part);
  });
}

bool is_safe_posix_relative_path(const std::string& relative, name_encoding encoding) {
  if (relative.empty()) return false;
  // In Shift-JIS a '/' is never a trail byte, but a trail byte must not be
  // read as the start of a character either: walk the characters.
  std::vector<bool> is_trail(relative.size(), false);
  // A pair is marked and stepped over together, so its second byte is not tested as a lead. A lead
  // byte at the very end stays unmarked.
  if (encoding == shift_jis)
    for (size_t i = 0; i + 1 < relative.size(); ++i)
      if (is_shift_jis_lead(static_cast<uint8_t>(relative[i])) && is_shift_jis_trail(static_cast<uint8_t>(relative[i + 1])))
        is_trail[++i] = true;
  auto separator = [&is_trail](const std::string& path, size_t i) { return path[i] == '/' && !is_trail[i]; };
  return each_component(relative, separator, [](const std::string& part) {
    return !part.empty() && !is_dot_or_dot_dot(part) && part.find('\0') == std::string::npos;
  });
}

bool is_safe_relative_path(const std::string& relative) {
  // An overlong form would slip past the byte comparisons below: 0xC0 0xAF spells a slash without
  // containing the byte 0x2F.
  if (relative.empty() || has_overlong_utf8(relative)) return false;
  // The internal form: either slash separates; no colon anywhere.
  auto separator = [](const std::string& path, size_t i) { return path[i] == '\\' || path[i] == '/'; };
  const bool internal_safe = each_component(relative, separator, [](const std::string& part) {
    return !part.empty() && !is_dot_or_dot_dot(part) && part.find(':') == std::string::npos &&
           part.find('\0') == std::string::npos;
  });
  if (!internal_safe) return false;
  // The form the system receives.
  if (platform::path_separator == '\\') return is_safe_windows_relative_path(utf8_to_utf16(relative));
  // Conversion and check must use the same encoding. An encoding that to_system_name doesn't know
  // gives an empty path, which is refused.
  return is_safe_posix_relative_path(to_system_path(relative), current_encodings->system);
}

namespace {

// Whether a character (its internal bytes) reaches the system as a
// separator: 1 when its system form is exactly one, -1 when that form holds
// one beside other bytes or units, 0 when it holds none.
int system_separator_kind(const std::string& character) {
  if (character.size() == 1 && (character[0] == '\\' || character[0] == '/')) return 1;
  if (static_cast<uint8_t>(character[0]) < 0x80) return 0;  // ASCII is the same in every form
  if (platform::path_separator == '\\') {
    const utf16_string units = utf8_to_utf16(character);
    const size_t found = units.find_first_of(u"\\/");
    if (found == utf16_string::npos) return 0;
    return units.size() == 1 ? 1 : -1;
  }
  const std::string bytes = to_system_name(character);
  if (bytes.find('/') == std::string::npos) return 0;
  return bytes == "/" ? 1 : -1;
}

}  // namespace

bool split_system_components(const std::string& relative, std::vector<std::string>& components) {
  components.clear();
  std::string part;
  // Closes the component collected so far, or refuses it and leaves the list for the caller to
  // clear.
  auto end_part = [&part, &components]() {
    if (part.empty() || part == "." || part == "..") return false;
    components.push_back(part);
    part.clear();
    return true;
  };
  for (size_t i = 0; i < relative.size();) {
    const size_t start = i;
    // The loop moves on only by this length, so it relies on a lenient read covering at least one
    // byte.
    i += read_utf8(relative, i, utf8_rule::lenient).length;
    const std::string character = relative.substr(start, i - start);
    const int kind = system_separator_kind(character);
    if (kind < 0 || (kind == 1 && !end_part())) {
      components.clear();
      return false;
    }
    if (kind == 0) part += character;
  }
  // The last component has no separator after it and is closed here. This also refuses an empty
  // path and one with a trailing separator, such as "a\".
  if (!end_part()) {
    components.clear();
    return false;
  }
  return true;
}

// --- Console ---------------------------------------------------------------

bool is_console_control(uint32_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E || unit == 0x200F ||
         (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

namespace {

// Whether one UTF-16 unit reaches a terminal of a byte encoding as a
// character that is no control and no lone piece of a multi-byte form.
bool is_safe_in_bytes(char16_t unit, name_encoding encoding) {
  switch (encoding) {
    case shift_jis: {
      const uint32_t r = utf16_to_system_char(unit);
      // A valid pair is accepted as a whole, so a trail byte of 0x80-0x9F inside it does not count
      // as a control.
      if (is_shift_jis_lead(static_cast<uint8_t>(r >> 8)) && is_shift_jis_trail(static_cast<uint8_t>(r))) return true;
      const uint8_t b = static_cast<uint8_t>(r);
      return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
    }
    case euc_jp: {
      const uint32_t r = utf16_to_euc_char(unit);
      const uint8_t first = static_cast<uint8_t>(r >> 8), second = static_cast<uint8_t>(r);
      // The same bound as in utf16_to_euc_jp, so the bytes judged are the ones written. U+F8FF or
      // any other unit whose code falls below it is judged by its low byte alone.
      if (r >= 0x8080)
        return (first >= 0xA1 && first <= 0xFE && second >= 0xA1 && second <= 0xFE) ||
               (first == 0x8E && second >= 0xA1 && second <= 0xDF);
      return second >= 0x20 && second <= 0x7E;
    }
    case ansi_code_page: {
      const uint32_t r = platform::utf16_to_output_char(unit);
      const uint8_t b = static_cast<uint8_t>(r);
      if (r > 0xFF) return b >= 0x40 && b != 0x7F;  // a trail byte
      // A single byte of 0x80-0x9F is refused even where the code page has a printable character
      // there.
      return (b >= 0x20 && b <= 0x7E) || b >= 0xA0;
    }
    default:
      return unit >= 0x20 && unit <= 0x7E;
  }
}

}  // namespace

std::string console_safe(const std::string& internal, bool takes_units, name_encoding encoding) {
  std::string out;
  out.reserve(internal.size());
  const size_t n = internal.size();
  if (!takes_units && encoding == utf8) {
    // The bytes reach the terminal as they are.
    for (size_t i = 0; i < n;) {
      // A length of 0 marks a malformed sequence, of which one byte is then taken. In 0xC3 0x28
      // the 0xC3 is copied, and reading resumes at the "(".
      const utf8_char c = read_utf8(internal, i, utf8_rule::strict);
      const size_t length = c.length;
      if (length == 0) {
        // A byte of no well-formed form reaches the terminal raw: one of
        // 0x80-0x9F is a C1 control wherever the terminal is not UTF-8.
        const uint8_t b = static_cast<uint8_t>(internal[i++]);
        out += b >= 0x80 && b <= 0x9F ? '?' : static_cast<char>(b);
      } else if (is_console_control(c.value)) {
        out += '?';
        i += length;
      } else {
        out.append(internal, i, length);
        i += length;
      }
    }
    return out;
  }
  // The conversion is only tried out here: what is returned is still the internal form, which the
  // caller has yet to convert.
  for (size_t i = 0; i < n;) {
    const size_t start = i;
    const uint8_t b = static_cast<uint8_t>(internal[i]);
    if (b < 0x80) {  // ASCII is the same in every form
      out += is_console_control(b) ? '?' : static_cast<char>(b);
      ++i;
      continue;
    }
    i += read_utf8(internal, i, utf8_rule::lenient).length;
    bool safe = true;
    // A character outside the basic plane has two units, each judged by itself. One refused unit
    // replaces the whole character with a single '?'.
    for (const char16_t unit : utf8_to_utf16(internal.substr(start, i - start)))
      if (is_console_control(unit) || (!takes_units && !is_safe_in_bytes(unit, encoding))) safe = false;
    if (safe)
      out.append(internal, start, i - start);
    else
      out += '?';
  }
  return out;
}

}  // namespace zark
