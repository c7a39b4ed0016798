#include "writer/archive_layout.h"

#include "support/names.h"

namespace zark {

namespace {

constexpr uint32_t max_length = 0xFFFF;
constexpr char internal_separator = '\\';

uint32_t record_length(const raw_record& record) {
  return record.length ? *record.length : static_cast<uint32_t>(record.body.size()) + record_frame_length;
}

// Fixed text fields are written at their exact width, cut or NUL-padded.
void put_fixed(std::string& out, const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  out += field;
}

// The first record length and every record after it. False when a length
// does not fit.
bool put_records(std::string& out, const std::vector<raw_record>& records, uint32_t& total) {
  bool fits = true;
  for (const raw_record& record : records) {
    const uint32_t length = record_length(record);
    fits = fits && length <= max_length;
    total += length;
  }
  put_be16(out, records.empty() ? 0 : static_cast<uint16_t>(record_length(records[0])));
  for (size_t i = 0; i < records.size(); ++i) {
    out += static_cast<char>(records[i].type);
    out += records[i].body;
    put_be16(out, i + 1 < records.size() ? static_cast<uint16_t>(record_length(records[i + 1])) : 0);
  }
  return fits;
}

// Each component of an internal path converted on its own, so that the
// separator can never merge with a multi-byte character.
template <typename convert>
std::string join_components(const std::string& internal, const std::string& separator, convert convert_one) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t end = internal.find(internal_separator, start);
    out += convert_one(internal.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    out += separator;
    start = end + 1;
  }
  return out;
}

std::string to_ucs4_be(const std::string& utf8_text) {
  const utf16_string units = utf8_to_utf16(utf8_text);
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t code = units[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    put_be32(out, code);
  }
  return out;
}

}  // namespace

void put_be16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void put_be32(std::string& out, uint32_t value) {
  put_be16(out, static_cast<uint16_t>(value >> 16));
  put_be16(out, static_cast<uint16_t>(value));
}

bool encode_header(const magic_archive_header& header, std::string& out) {
  std::string records;
  uint32_t total = archive_header_fixed_length;
  bool fits = put_records(records, header.records, total);
  fits = fits && (header.header_length || total <= max_length);
  out.clear();
  put_be16(out, header.header_length ? *header.header_length : static_cast<uint16_t>(total));
  put_fixed(out, header.magic, 4);
  out += '\0';
  out += static_cast<char>(header.name_encoding);
  put_be16(out, 0);
  put_be16(out, 0);
  out += records;
  return fits;
}

bool encode_header(const magic_entry_header& header, std::string& out) {
  const uint32_t name_length = header.name_length ? *header.name_length : static_cast<uint32_t>(header.name.size());
  std::string records;
  uint32_t total = magic_entry_fixed_length + name_length;
  bool fits = put_records(records, header.records, total) && name_length <= max_length;
  fits = fits && (header.header_length || total <= max_length);
  out.clear();
  put_be16(out, header.header_length ? *header.header_length : static_cast<uint16_t>(total));
  out += static_cast<char>(header.method);
  put_be32(out, header.original_size);
  put_be32(out, header.compressed_size);
  put_be32(out, header.crc32);
  out += '\0';
  put_be32(out, header.write_time);
  put_be16(out, static_cast<uint16_t>(name_length));
  out += header.name;
  out += records;
  return fits;
}

bool encode_header(const signature_entry_header& header, std::string& out) {
  std::string records;
  uint32_t total = signature_entry_fixed_length;
  bool fits = put_records(records, header.records, total);
  fits = fits && (header.header_length || total <= max_length);
  out.clear();
  out += static_cast<char>(header.method_letter);
  out += '\0';
  put_be16(out, header.header_length ? *header.header_length : static_cast<uint16_t>(total));
  out += '\0';
  put_fixed(out, header.signature, 7);
  out += '\0';
  put_be32(out, header.compressed_size);
  put_be32(out, header.original_size);
  put_be32(out, header.write_time);
  out += '\0';
  put_be32(out, header.crc32);
  out += '\0';
  out += records;
  return fits;
}

std::string encode_stored_path(const std::string& internal, int name_encoding) {
  switch (name_encoding) {
    case utf8:
      return join_components(internal, std::string(1, '\0'), [](const std::string& c) { return c; });
    case ucs4_be:
      return join_components(internal, std::string(4, '\0'), to_ucs4_be);
    case shift_jis:
      return join_components(internal, std::string(1, '\0'),
                             [](const std::string& c) { return utf16_to_shift_jis(utf8_to_utf16(c)); });
    case euc_jp:
      return join_components(internal, std::string(1, '\0'),
                             [](const std::string& c) { return utf16_to_euc_jp(utf8_to_utf16(c)); });
    default:
      return std::string();
  }
}

std::string encode_signature_text(const std::string& internal, bool nul_terminated) {
  std::string out = utf16_to_shift_jis(utf8_to_utf16(internal));
  if (nul_terminated) out += '\0';
  return out;
}

std::string encode_signature_directory(const std::string& internal) {
  return join_components(internal, std::string(1, signature_separator),
                         [](const std::string& c) { return encode_signature_text(c, false); }) +
         '\0';
}

uint8_t signature_method_letter(uint8_t method) {
  for (const method_letter& m : method_letters)
    if (m.method == method) return static_cast<uint8_t>(m.letter);
  return method;
}

}  // namespace zark
