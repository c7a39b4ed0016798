/*
 * Converts text between UTF-8, UTF-16 and code points, dropping U+FEFF on the way. Input in UTF-8
 * goes through read_utf8 with the lenient rule, so malformed bytes become a marker value instead
 * of stopping the conversion. Code points are reached through UTF-16, and both ways back share one
 * template that writes through append_utf8.
 */
#include "support/utf8.h"

namespace zark {

namespace {

constexpr uint32_t byte_order_mark = 0xFEFF;
constexpr uint32_t largest_utf8_value = 0x7FFFFFFF;

// Shared by utf16_to_utf8 and ucs4_to_utf8.
template <typename Units>
std::string units_to_utf8(const Units& text) {
  std::string out;
  // Three bytes cover any single UTF-16 unit, and a pair needs only four for its two units.
  out.reserve(text.size() * 3);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = text[i];
    if (v >= 0xD800 && v <= 0xDFFF) {
      if (i + 1 >= n) break;
      const uint32_t w = text[++i];
      v = (((v & 0x3FF) << 10) | (w & 0x3FF)) + 0x10000;
    }
    if (v == byte_order_mark) continue;
    append_utf8(out, v);
  }
  return out;
}

}  // namespace

void append_utf8(std::string& out, uint32_t v) {
  if (v > largest_utf8_value) return;
  // A lead byte with n continuation bytes keeps 6 - n bits of the value
  // (all 7 of a single byte).
  static constexpr uint8_t lead_bits[] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Starts at the longest form and shortens it while the value is too small: 0x20AC stops at two
  // continuation bytes and gives E2 82 AC. The zero in least_value[1] ends the loop.
  int continuation = 5;
  while (v < utf8_detail::least_value[continuation + 1]) --continuation;
  out += static_cast<char>(lead_bits[continuation] | (v >> (6 * continuation)));
  for (int shift = 6 * (continuation - 1); shift >= 0; shift -= 6)
    out += static_cast<char>(0x80 | ((v >> shift) & 0x3F));
}

bool has_overlong_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const utf8_char c = read_utf8(text, i, utf8_rule::lenient);
    if (c.overlong) return true;
    i += c.length;
  }
  return false;
}

utf16_string utf8_to_utf16(const std::string& text) {
  utf16_string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const utf8_char c = read_utf8(text, i, utf8_rule::lenient);
    i += c.length;
    const uint32_t v = c.value;
    if (v == byte_order_mark) continue;
    if (v <= 0xFFFF) {
      out += static_cast<char16_t>(v);
    } else {
      // 0x1F600 gives D83D here and DE00 below; the low half needs no subtraction, as 0x10000 has
      // its low ten bits clear.
      out += static_cast<char16_t>(((v - 0x10000) >> 10) | 0xD800);
      out += static_cast<char16_t>((v & 0x3FF) | 0xDC00);
    }
  }
  return out;
}

ucs4_string utf8_to_ucs4(const std::string& text) {
  const utf16_string units = utf8_to_utf16(text);
  ucs4_string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(code);
  }
  return out;
}

std::string utf16_to_utf8(const utf16_string& text) { return units_to_utf8(text); }

std::string ucs4_to_utf8(const ucs4_string& text) { return units_to_utf8(text); }

}  // namespace zark
