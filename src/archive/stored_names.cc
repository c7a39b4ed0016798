/*
 * Converts names and texts between the internal UTF-8 form and the stored encodings. Paths are
 * encoded component by component through join_components, which puts the encoding's separator
 * between the converted parts. Decoding works on the whole text and turns separators back into
 * backslashes, at a point that depends on the encoding.
 */
#include "archive/stored_names.h"

#include <algorithm>
#include <vector>

#include "archive/layout.h"
#include "support/byte_order.h"
#include "support/names.h"
#include "support/paths.h"

namespace zark {

namespace {

// Each component of an internal path converted on its own, so that the
// separator can never merge with a multi-byte character.
template <typename convert>
std::string join_components(const std::string& internal, const std::string& separator, convert convert_one) {
  std::string out;
  each_path_component(internal, internal_separator, [&](size_t start, size_t end) {
    if (start > 0) out += separator;
    out += convert_one(internal.substr(start, end - start));
    return true;
  });
  return out;
}

std::string to_ucs4_be(const std::string& utf8_text) {
  std::string out;
  for (const uint32_t code : utf8_to_ucs4(utf8_text)) append_be32(out, code);
  return out;
}

std::string to_shift_jis(const std::string& utf8_text) { return utf16_to_shift_jis(utf8_to_utf16(utf8_text)); }

}  // namespace

std::string encode_stored_path(const std::string& internal, int name_encoding) {
  const std::string separator(1, stored_separator);
  switch (name_encoding) {
    case utf8:
      return join_components(internal, separator, [](const std::string& c) { return c; });
    case ucs4_be:
      // The separator is a whole unit of zeros, so a one-letter directory and a one-letter name
      // take 4 + 4 + 4 bytes.
      return join_components(internal, std::string(ucs4_unit_size, stored_separator), to_ucs4_be);
    case shift_jis:
      return join_components(internal, separator, to_shift_jis);
    case euc_jp:
      return join_components(internal, separator,
                             [](const std::string& c) { return utf16_to_euc_jp(utf8_to_utf16(c)); });
    default:
      return std::string();
  }
}

std::string decode_stored_text(std::string bytes, int name_encoding) {
  // UCS-4 is handled by units: the bytewise replacement below would also hit the zero bytes inside
  // a unit, such as the first three of 00 00 00 41.
  if (name_encoding == ucs4_be) {
    ucs4_string units(bytes.size() / ucs4_unit_size);
    for (size_t i = 0; i < units.size(); ++i) {
      const uint32_t unit = load_be32(reinterpret_cast<const uint8_t*>(bytes.data()) + ucs4_unit_size * i);
      units[i] = unit == 0 ? static_cast<uint32_t>(internal_separator) : unit;
    }
    return ucs4_to_utf8(units);
  }
  // The separator is replaced before the character conversion.
  std::replace(bytes.begin(), bytes.end(), stored_separator, internal_separator);
  return decode_stored_name(bytes, name_encoding);
}

// The NUL carries meaning in a name record: read_signature_entry takes a name without it for a
// directory.
std::string encode_signature_text(const std::string& internal, bool nul_terminated) {
  std::string out = to_shift_jis(internal);
  if (nul_terminated) out += '\0';
  return out;
}

std::string decode_signature_text(const std::string& bytes) { return utf16_to_utf8(shift_jis_to_utf16(bytes)); }

std::string encode_signature_directory(const std::string& internal) {
  return join_components(internal, std::string(1, signature_separator), to_shift_jis) + '\0';
}

// Here the separator is replaced after the conversion; in UTF-8 the bytes of a multi-byte
// character are all 0x80 or above, so none is mistaken for it.
std::string decode_signature_directory(const std::string& bytes) {
  std::string text = decode_signature_text(bytes);
  std::replace(text.begin(), text.end(), signature_separator, internal_separator);
  return text;
}

}  // namespace zark
