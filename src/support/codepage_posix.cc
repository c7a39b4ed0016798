// Code page 932 conversions of one character on POSIX systems, from tables
// built into the program (generated at build time by tools/cp932_table_gen
// from the build machine's iconv), so that they need no converter from the
// system they run on and give what Windows gives for code page 932.
//
// Bytes to a unit: a byte below 0x80 is its own unit; any other single
// byte, and a code whose first byte is no lead byte (it stands for two
// characters; the first unit is that byte's own), comes from
// cp932_single_units; a lead byte with a second byte from
// cp932_double_units. A lead byte alone, or with a second byte that makes no
// character (0 in the tables), gives U+30FB, the code page's default
// character.
// Unit to bytes: a unit below 0x80 is its own code; otherwise the entry of
// cp932_encode_exceptions, else the first code in the order of the two
// tables that decodes to the unit, else '?' (0x3F).
//
// The name encoding comes from the locale named by the environment (the
// code set part of LC_ALL, LC_CTYPE or LANG, the first one set), without
// loading any locale data, which a static program cannot rely on finding.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "support/platform.h"

namespace zark::platform {

namespace {

struct cp932_mapping {
  uint16_t unit;
  uint16_t code;
};

#include "cp932_table.inc"

constexpr uint16_t default_unit = 0x30FB;  // KATAKANA MIDDLE DOT
constexpr uint32_t default_char = 0x3F;    // '?'
constexpr uint32_t first_trail = 0x40;
constexpr uint32_t last_trail = 0xFC;

bool is_lead_byte(uint32_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
uint32_t lead_index(uint32_t b) { return b <= 0x9F ? b - 0x81 : b - 0xE0 + 0x1F; }

uint16_t single_byte_unit(uint32_t b) {
  if (b < 0x80) return static_cast<uint16_t>(b);
  const uint16_t unit = cp932_single_units[b - 0x80];
  return unit != 0 ? unit : default_unit;
}

// The code of each unit that some code decodes to, the first such code in
// table order; built on first use.
struct reverse_table {
  uint16_t code[0x10000] = {};
  reverse_table() {
    for (uint32_t b = 0x80; b <= 0xFF; ++b) add(cp932_single_units[b - 0x80], b);
    for (uint32_t first = 0x81; first <= 0xFC; ++first) {
      if (!is_lead_byte(first)) continue;
      for (uint32_t second = first_trail; second <= last_trail; ++second)
        add(cp932_double_units[lead_index(first)][second - first_trail], first << 8 | second);
    }
  }
  void add(uint16_t unit, uint32_t c) {
    if (unit != 0 && code[unit] == 0) code[unit] = static_cast<uint16_t>(c);
  }
};

bool same_name(const char* a, const char* a_end, const char* b) {
  // Compares code set names, ignoring case, '-' and '_'.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (;;) {
    while (a != a_end && (*a == '-' || *a == '_')) ++a;
    while (*b == '-' || *b == '_') ++b;
    if (a == a_end || *b == '\0') return a == a_end && *b == '\0';
    if (upper(*a) != upper(*b)) return false;
    ++a;
    ++b;
  }
}

}  // namespace

uint16_t cp932_char_to_utf16(uint32_t code) {
  if (code < 0x100) return single_byte_unit(code);
  const uint32_t first = (code >> 8) & 0xFF;
  const uint32_t second = code & 0xFF;
  if (!is_lead_byte(first)) return single_byte_unit(first);
  if (second < first_trail || second > last_trail) return default_unit;
  const uint16_t unit = cp932_double_units[lead_index(first)][second - first_trail];
  return unit != 0 ? unit : default_unit;
}

uint32_t utf16_to_cp932_char(uint16_t unit) {
  if (unit < 0x80) return unit;
  size_t low = 0, high = std::size(cp932_encode_exceptions);
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (cp932_encode_exceptions[middle].unit < unit) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < std::size(cp932_encode_exceptions) && cp932_encode_exceptions[low].unit == unit)
    return cp932_encode_exceptions[low].code;
  static const reverse_table reverse;
  const uint16_t code = reverse.code[unit];
  return code != 0 ? code : default_char;
}

int native_name_encoding() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(variable);
    if (locale != nullptr && *locale != '\0') break;
  }
  if (locale == nullptr) return 1;
  // language[_territory][.codeset][@modifier]
  const char* codeset = std::strchr(locale, '.');
  if (codeset == nullptr) return 1;
  ++codeset;
  const char* end = std::strchr(codeset, '@');
  if (end == nullptr) end = codeset + std::strlen(codeset);
  for (const char* name : {"EUC-JP", "ujis"})
    if (same_name(codeset, end, name)) return 18;
  for (const char* name : {"Shift_JIS", "SJIS", "CP932", "WINDOWS-31J", "MS932"})
    if (same_name(codeset, end, name)) return 17;
  return 1;
}

}  // namespace zark::platform
