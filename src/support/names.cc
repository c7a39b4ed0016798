#include "support/names.h"

#include "support/platform.h"

namespace zark {

name_encoding system_name_encoding = shift_jis;

namespace {

constexpr uint32_t malformed_marker = 0xF8FF;
constexpr uint32_t byte_order_mark = 0xFEFF;

// Appends code point v in the UTF-8 forms of up to six bytes; values above
// 0x7FFFFFFF have no form and are dropped.
void append_utf8(std::string& out, uint32_t v) {
  if (v <= 0x7F) {
    out += static_cast<char>(v);
    return;
  }
  int continuation;
  uint32_t lead;
  if (v <= 0x7FF) {
    continuation = 1;
    lead = 0xC0;
  } else if (v <= 0xFFFF) {
    continuation = 2;
    lead = 0xE0;
  } else if (v <= 0x1FFFFF) {
    continuation = 3;
    lead = 0xF0;
  } else if (v <= 0x3FFFFFF) {
    continuation = 4;
    lead = 0xF8;
  } else if (v <= 0x7FFFFFFF) {
    continuation = 5;
    lead = 0xFC;
  } else {
    return;
  }
  out += static_cast<char>(lead | (v >> (6 * continuation)));
  for (int shift = 6 * (continuation - 1); shift >= 0; shift -= 6)
    out += static_cast<char>(0x80 | ((v >> shift) & 0x3F));
}

// Shared by utf16_to_utf8 and ucs4_to_utf8: a unit in the surrogate range
// takes the next unit with it whatever that is; a lone one at the end ends
// the conversion.
template <typename Units>
std::string units_to_utf8(const Units& text) {
  std::string out;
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

// --- Border operations -----------------------------------------------------

std::string to_system_name(const std::string& internal, name_encoding encoding) {
  switch (encoding) {
    case utf8:
      return internal;
    case shift_jis:
      return utf16_to_shift_jis(utf8_to_utf16(internal));
    case euc_jp:
      return utf16_to_euc_jp(utf8_to_utf16(internal));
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
    default:
      return std::string();
  }
}

std::string to_system_name(const std::string& internal) {
  return to_system_name(internal, system_name_encoding);
}

std::string from_system_name(const std::string& system) {
  return from_system_name(system, system_name_encoding);
}

std::string to_system_path(const std::string& internal) {
  std::string path = internal;
  for (char& c : path)
    if (c == '\\') c = platform::path_separator;
  return to_system_name(path);
}

std::string from_system_path(const std::string& system) {
  std::string path = from_system_name(system);
  for (char& c : path)
    if (c == platform::path_separator) c = '\\';
  return path;
}

// Stored names of codes 1, 17 and 18 decode exactly as system names of the
// same encodings.
std::string decode_stored_name(const std::string& bytes, name_encoding encoding) {
  return from_system_name(bytes, encoding);
}

// --- String steps ----------------------------------------------------------

utf16_string utf8_to_utf16(const std::string& text) {
  utf16_string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = static_cast<uint8_t>(text[i++]);
    uint32_t v;
    int continuation;
    if (b < 0x80) {
      v = b;
      continuation = 0;
    } else if (b <= 0xDF) {  // 0x80-0xBF in lead position count as two-byte leads
      v = b & 0x1F;
      continuation = 1;
    } else if (b <= 0xEF) {
      v = b & 0x0F;
      continuation = 2;
    } else if (b <= 0xF7) {
      v = b & 0x07;
      continuation = 3;
    } else if (b <= 0xFB) {
      v = b & 0x03;
      continuation = 4;
    } else if (b <= 0xFD) {
      v = b & 0x01;
      continuation = 5;
    } else {
      v = malformed_marker;
      continuation = 0;
    }
    for (; continuation > 0; --continuation) {
      if (i >= n) {
        v = malformed_marker;
        break;
      }
      const uint8_t c = static_cast<uint8_t>(text[i]);
      if (c < 0x80 || c > 0xBF) {  // not consumed: it starts the next character
        v = malformed_marker;
        break;
      }
      v = (v << 6) | (c & 0x3F);
      ++i;
    }
    if (v == byte_order_mark) continue;
    if (v <= 0xFFFF) {
      out += static_cast<char16_t>(v);
    } else {
      out += static_cast<char16_t>(((v - 0x10000) >> 10) | 0xD800);
      out += static_cast<char16_t>((v & 0x3FF) | 0xDC00);
    }
  }
  return out;
}

std::string utf16_to_utf8(const utf16_string& text) { return units_to_utf8(text); }

std::string ucs4_to_utf8(const ucs4_string& text) { return units_to_utf8(text); }

utf16_string shift_jis_to_utf16(const std::string& text) {
  utf16_string out;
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
      if (i >= n) break;
      c = c * 256 + static_cast<uint8_t>(text[i++]);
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
    if (r >= 0x8080) out += static_cast<char>(r >> 8);
    out += static_cast<char>(r & 0xFF);
  }
  return out;
}

// --- Character steps -------------------------------------------------------

uint32_t utf16_to_system_char(uint16_t unit) { return platform::utf16_to_ansi_char(unit); }

uint16_t system_char_to_utf16(uint32_t code) {
  if (code < 0x80) return static_cast<uint16_t>(code);
  return platform::ansi_char_to_utf16(code);
}

uint32_t shift_jis_to_jis(uint32_t code) {
  if (code < 0x100) return code;
  const uint32_t s1 = code >> 8;
  if (s1 >= 0xF0) return code;  // user-defined area and beyond: no JIS code
  const uint8_t s2 = static_cast<uint8_t>(code);
  uint8_t j1 = static_cast<uint8_t>(s1 < 0xA0 ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0));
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

uint32_t jis_to_shift_jis(uint32_t code) {
  code &= 0xFFFF;
  if (code < 0x100) return code;
  const int j1 = static_cast<int>(code >> 8);
  const uint8_t j2 = static_cast<uint8_t>(code);
  uint8_t s2;
  if (j1 & 1) {
    s2 = static_cast<uint8_t>(j2 + 0x1F);
    if (s2 >= 0x7F) ++s2;  // trail bytes skip 0x7F
  } else {
    s2 = static_cast<uint8_t>(j2 + 0x7E);
  }
  uint8_t s1 = static_cast<uint8_t>((j1 - 0x21) / 2 + 0x81);
  if (s1 >= 0xA0) s1 = static_cast<uint8_t>(s1 + 0x40);  // lead bytes skip 0xA0-0xDF
  return s1 * 256u + s2;
}

uint32_t jis_to_euc(uint32_t code) {
  if (code < 0x80) return code;
  if (code <= 0xFF) return (code + 0x8E00) & 0xFFFF;  // half-width katakana after SS2
  return (code + 0x8080) & 0xFFFF;
}

uint32_t euc_to_jis(uint32_t code) {
  if ((code & 0xFFFF) < 0x80) return code;
  if (((code >> 8) & 0xFF) == 0x8E) return code & 0xFF;  // SS2: half-width katakana
  return code - 0x8080;
}

uint16_t euc_char_to_utf16(uint32_t code) {
  return system_char_to_utf16(jis_to_shift_jis(euc_to_jis(code)) & 0xFFFF);
}

uint32_t utf16_to_euc_char(uint16_t unit) {
  return jis_to_euc(shift_jis_to_jis(utf16_to_system_char(unit))) & 0xFFFF;
}

// --- Console ---------------------------------------------------------------

std::string console_safe(const std::string& system_text) {
  std::string out = system_text;
  for (char& c : out) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

}  // namespace zark
