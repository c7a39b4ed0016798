/*
 * Judges single path components by the rules of Windows names and words the parts of messages
 * about encodings. windows_name_problem returns the first reason it finds, as text that follows
 * the name in a sentence. windows_case_key gives a key for comparing names, not a name to store.
 */
#include "pack/name_rules.h"

#include <cstdio>

#include "support/names.h"
#include "support/windows_names.h"

namespace zark {

namespace {

char16_t fold_unit(char16_t u) {
  if (u >= u'a' && u <= u'z') return static_cast<char16_t>(u - 0x20);
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7)) return static_cast<char16_t>(u - 0x20);  // Latin-1
  // The codes left out do not follow the pairing of neighbours used below.
  if (u >= 0x0100 && u <= 0x017F && u != 0x0130 && u != 0x0131 && u != 0x0138 && u != 0x0149 && u != 0x017F) {
    // Latin Extended-A pairs capital/small on even/odd codes, shifted by
    // one between U+0139 and U+0148 and from U+0179 on.
    const bool shifted = (u >= 0x0139 && u <= 0x0148) || u >= 0x0179;
    // U+0101 is odd and folds to U+0100; in the shifted part, U+013A is even and folds to U+0139.
    const bool small = shifted ? (u % 2 == 0) : (u % 2 == 1);
    return small ? static_cast<char16_t>(u - 1) : u;
  }
  // U+03C2, the final sigma, has no capital 0x20 below it.
  if (u >= 0x03B1 && u <= 0x03C9 && u != 0x03C2) return static_cast<char16_t>(u - 0x20);  // Greek
  if (u >= 0x0430 && u <= 0x044F) return static_cast<char16_t>(u - 0x20);                  // Cyrillic
  if (u >= 0x0450 && u <= 0x045F) return static_cast<char16_t>(u - 0x50);
  if (u >= 0xFF41 && u <= 0xFF5A) return static_cast<char16_t>(u - 0x20);  // full-width Latin
  return u;
}

}  // namespace

std::string windows_name_problem(const std::string& component) {
  for (const char c : component) {
    // Without the cast, bytes of multi-byte UTF-8 characters could be negative and pass for
    // control characters.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20) return "holds a control character, which Windows does not allow in a name";
    if (is_windows_reserved_character(b))
      return std::string("holds the character ") + c + ", which Windows does not allow in a name (" +
             windows_reserved_characters + ")";
  }
  if (!component.empty() && is_windows_dropped_at_end(static_cast<unsigned char>(component.back())))
    return std::string("ends in a ") + (component.back() == '.' ? "dot" : "space") + ", which Windows drops";
  if (is_windows_device_name(component)) return "is a device name on Windows, which cannot be a file or folder";
  return std::string();
}

std::string windows_case_key(const std::string& component) {
  utf16_string units = utf8_to_utf16(component);
  // Surrogates lie outside the ranges folded, so characters past U+FFFF stay as they are.
  for (char16_t& u : units) u = fold_unit(u);
  return utf16_to_utf8(units);
}

const char* encoding_title(int name_encoding) {
  switch (name_encoding) {
    case utf8: return "UTF-8";
    case ucs4_be: return "UCS-4";
    case shift_jis: return "Shift-JIS";
    case euc_jp: return "EUC-JP";
    default: return "this encoding";
  }
}

std::string code_point_name(uint32_t code) {
  // Room for "U+", up to eight hexadecimal digits and the final NUL.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace zark
