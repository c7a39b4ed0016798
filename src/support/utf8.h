// UTF-8 read one character at a time, and the conversions between UTF-8,
// UTF-16 and code points. Below every other module of support/: it needs no
// system service, so the platform layer and the names module both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zark {

using utf16_string = std::u16string;
using ucs4_string = std::vector<uint32_t>;

// The value that a malformed form gives in the lenient reading.
constexpr uint32_t malformed_utf8_marker = 0xF8FF;

// How a reader takes UTF-8 that may be malformed.
enum class utf8_rule {
  // The form of each lead byte, of one to six bytes (bytes 0x80-0xBF lead
  // two-byte forms); a form cut short by a byte that continues nothing or by
  // the end gives malformed_utf8_marker and ends there, as does a lead byte
  // 0xFE or 0xFF alone. Overlong forms give their value. How names convert.
  lenient,
  // RFC 3629: shortest forms only, no surrogate, nothing above U+10FFFF. A
  // malformed form gives `valid` false. How console text and stored names
  // are judged.
  strict,
  // Every byte belongs to a character: the lead byte alone announces one to
  // four bytes (0x80-0xBF one), cut at a byte that continues nothing or at
  // the end; the value is the bits of the bytes taken, one byte its own
  // value. How wildcard patterns count characters.
  by_lead,
};

// One character read at text[i]: its value, its length in bytes (at least 1
// except in the strict rule, where a malformed form has length 0), whether
// it is a form the rule accepts, and whether it is a complete form of two or
// more bytes whose value a shorter form holds.
struct utf8_char {
  uint32_t value;
  uint32_t length;
  bool valid;
  bool overlong;
};

namespace utf8_detail {
// The least value of each form, by its number of bytes.
constexpr uint32_t least_value[] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
inline bool is_continuation(uint8_t b) { return b >= 0x80 && b <= 0xBF; }
}  // namespace utf8_detail

// Reads the character at text[i] (i < text.size()) by `rule`.
inline utf8_char read_utf8(const std::string& text, size_t i, utf8_rule rule) {
  const uint8_t lead = static_cast<uint8_t>(text[i]);
  if (lead < 0x80) return {lead, 1, true, false};
  uint32_t wanted;  // the bytes the lead announces; 0 for no form
  if (lead < 0xC0)
    wanted = rule == utf8_rule::lenient ? 2 : rule == utf8_rule::by_lead ? 1 : 0;
  else if (lead < 0xE0)
    wanted = 2;
  else if (lead < 0xF0)
    wanted = 3;
  else if (lead < 0xF8 || rule == utf8_rule::by_lead)
    wanted = 4;
  else if (rule == utf8_rule::strict || lead >= 0xFE)
    wanted = 0;
  else
    wanted = lead < 0xFC ? 5 : 6;
  if (wanted == 0) {
    if (rule == utf8_rule::strict) return {lead, 0, false, false};
    return {malformed_utf8_marker, 1, false, false};
  }
  uint32_t got = 1;
  while (got < wanted && i + got < text.size() && utf8_detail::is_continuation(static_cast<uint8_t>(text[i + got])))
    ++got;
  uint32_t value = got == 1 ? lead : lead & (0x3Fu >> (got - 1));
  for (uint32_t k = 1; k < got; ++k) value = (value << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  if (rule == utf8_rule::by_lead) return {value, got, true, false};
  if (got < wanted) {
    if (rule == utf8_rule::strict) return {lead, 0, false, false};
    return {malformed_utf8_marker, got, false, false};
  }
  const bool overlong = value < utf8_detail::least_value[wanted];
  if (rule == utf8_rule::strict &&
      (lead < 0xC2 || overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF))
    return {lead, 0, false, false};
  return {value, got, true, overlong};
}

// Appends code point v in its shortest UTF-8 form; values above 0x7FFFFFFF
// have none and are dropped.
void append_utf8(std::string& out, uint32_t v);

// Whether the text holds an overlong form, as the lenient reading finds
// them (C0 AF for '/', E0 80 AE for '.').
bool has_overlong_utf8(const std::string& text);

// UTF-8 by the lenient reading to UTF-16; U+FEFF is dropped.
utf16_string utf8_to_utf16(const std::string& text);

// UTF-8 to code points: utf8_to_utf16, then each well-formed surrogate
// pair joined into one value and any other unit kept as it is.
ucs4_string utf8_to_ucs4(const std::string& text);

// UTF-16 units or code points to UTF-8: a unit in the surrogate range takes
// the next unit with it whatever that is, a lone one at the end ends the
// conversion; U+FEFF is dropped.
std::string utf16_to_utf8(const utf16_string& text);
std::string ucs4_to_utf8(const ucs4_string& text);

}  // namespace zark
