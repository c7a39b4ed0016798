/*
 * Turns the archive header and the two kinds of entry header into their stored bytes. The
 * encode_header functions chain the records into a separate string first, because that pass also
 * gives the total that the header length field near the front needs. They then fill a zeroed fixed
 * part and join the pieces into `out`, replacing what was there. A length that does not fit makes
 * the result false but does not stop the encoding, so `out` then holds cut lengths and must not be
 * used.
 */
#include "writer/archive_layout.h"

#include <algorithm>
#include <cstring>

#include "support/byte_order.h"

namespace zark {

namespace {

uint32_t record_length(const raw_record& record) {
  return record.length ? *record.length : static_cast<uint32_t>(record.body.size()) + record_frame_length;
}

// The fixed part of a header, filled at the fields' offsets; bytes not
// interpreted stay 0.
template <uint32_t length>
struct fixed_part {
  uint8_t bytes[length] = {};

  void put8(uint32_t offset, uint8_t value) { bytes[offset] = value; }
  void put16(uint32_t offset, uint16_t value) { store_be16(bytes + offset, value); }
  void put32(uint32_t offset, uint32_t value) { store_be32(bytes + offset, value); }
  // Fixed text fields are written at their exact width, cut or NUL-padded.
  void put_text(uint32_t offset, const std::string& text, size_t width) {
    // The NUL padding is the zeros that `bytes` starts with; the copy itself ends with the shorter
    // of text and field.
    std::memcpy(bytes + offset, text.data(), std::min(text.size(), width));
  }
  void append_to(std::string& out) const { out.append(reinterpret_cast<const char*>(bytes), length); }
};

// The first record length and every record after it. False when a length
// does not fit.
bool put_records(std::string& out, const std::vector<raw_record>& records, uint32_t& total) {
  bool fits = true;
  for (const raw_record& record : records) {
    const uint32_t length = record_length(record);
    fits = fits && length <= largest_header_length;
    // `total` comes in holding the fixed length, which already counts the first length field, so
    // just the records are added here.
    total += length;
  }
  // A record's length stands in front of it, at the end of the record before, so the first one
  // needs a field of its own. Bodies of 3 and 5 bytes give 6, the first record, 8, the second
  // record, 0. An empty chain is a lone 0.
  append_be16(out, records.empty() ? 0 : static_cast<uint16_t>(record_length(records[0])));
  for (size_t i = 0; i < records.size(); ++i) {
    out += static_cast<char>(records[i].type);
    out += records[i].body;
    append_be16(out, i + 1 < records.size() ? static_cast<uint16_t>(record_length(records[i + 1])) : 0);
  }
  return fits;
}

// A given length is written even when it disagrees with the bytes. The cast can cut a computed
// total, which the callers report through `fits`.
uint16_t header_length(const std::optional<uint16_t>& given, uint32_t total) {
  return given ? *given : static_cast<uint16_t>(total);
}

}  // namespace

bool encode_header(const magic_archive_header& header, std::string& out) {
  std::string records;
  uint32_t total = archive_header_fixed_length;
  bool fits = put_records(records, header.records, total);
  // A header length that is set lifts the check on the total, but not the checks on single
  // records, whose lengths must still fit.
  fits = fits && (header.header_length || total <= largest_header_length);
  fixed_part<archive_first_record_offset> fixed;
  fixed.put16(archive_header_length_offset, header_length(header.header_length, total));
  fixed.put_text(archive_magic_offset, header.magic, archive_magic_length);
  fixed.put8(archive_name_encoding_offset, header.name_encoding);
  out.clear();
  fixed.append_to(out);
  out += records;
  return fits;
}

bool encode_header(const magic_entry_header& header, std::string& out) {
  const uint32_t name_length = header.name_length ? *header.name_length : static_cast<uint32_t>(header.name.size());
  std::string records;
  // A name length that is set counts here instead of the name's real size, so a computed header
  // length agrees with the name length field. The name is still written whole.
  uint32_t total = magic_entry_fixed_length + name_length;
  bool fits = put_records(records, header.records, total) && name_length <= largest_header_length;
  fits = fits && (header.header_length || total <= largest_header_length);
  fixed_part<magic_name_offset> fixed;
  fixed.put16(magic_header_length_offset, header_length(header.header_length, total));
  fixed.put8(magic_method_offset, header.method);
  fixed.put32(magic_original_size_offset, header.original_size);
  fixed.put32(magic_compressed_size_offset, header.compressed_size);
  fixed.put32(magic_crc32_offset, header.crc32);
  fixed.put32(magic_write_time_offset, header.write_time);
  fixed.put16(magic_name_length_offset, static_cast<uint16_t>(name_length));
  out.clear();
  fixed.append_to(out);
  out += header.name;
  out += records;
  return fits;
}

bool encode_header(const signature_entry_header& header, std::string& out) {
  std::string records;
  uint32_t total = signature_entry_fixed_length;
  bool fits = put_records(records, header.records, total);
  fits = fits && (header.header_length || total <= largest_header_length);
  fixed_part<signature_first_record_offset> fixed;
  fixed.put8(signature_method_offset, header.method_letter);
  fixed.put16(signature_header_length_offset, header_length(header.header_length, total));
  fixed.put_text(maker_signature_offset, header.signature, maker_signature_length);
  fixed.put32(signature_compressed_size_offset, header.compressed_size);
  fixed.put32(signature_original_size_offset, header.original_size);
  fixed.put32(signature_write_time_offset, header.write_time);
  fixed.put32(signature_crc32_offset, header.crc32);
  out.clear();
  fixed.append_to(out);
  out += records;
  return fits;
}

uint8_t signature_method_letter(uint8_t method) {
  // A code without an entry in the table comes back unchanged, and the header then carries the raw
  // code.
  for (const method_letter& m : method_letters)
    if (m.method == method) return static_cast<uint8_t>(m.letter);
  return method;
}

}  // namespace zark
