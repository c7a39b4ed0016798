#include "archive/locator.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "archive/layout.h"
#include "support/byte_order.h"
#include "support/crc32.h"
#include "support/errors.h"

namespace zark {

namespace {

constexpr int64_t offset_limit = static_cast<int64_t>(largest_field_value);

// Whether `text` stands at `start` + `offset`. Offsets past 32 bits fail.
bool text_at(byte_reader& reader, int64_t start, uint32_t offset, const char* text) {
  const size_t length = std::strlen(text);
  if (start < 0 || start + offset > offset_limit) return false;
  char found[8] = {};
  assert(length <= sizeof found);
  reader.seek(start + offset);
  const size_t got = reader.read(found, length);
  return got == length && std::memcmp(found, text, length) == 0;
}

bool magic_at(byte_reader& reader, int64_t start) {
  return text_at(reader, start, archive_magic_offset, archive_magic);
}

bool signature_at(byte_reader& reader, int64_t start) {
  return text_at(reader, start, maker_signature_offset, maker_signature);
}

// The candidates of the trailer at `trailer_offset`: where it points, then
// behind a prefix block there. False when none passes.
bool follow_trailer(byte_reader& reader, int64_t trailer_offset, archive_location& found) {
  uint8_t trailer_bytes[trailer_length];
  reader.seek(trailer_offset);
  if (reader.read(trailer_bytes, trailer_length) != trailer_length) return false;
  found.entries_end = trailer_offset;
  const uint32_t trailer = load_be32(trailer_bytes);
  found.archive_start = trailer;
  if (magic_at(reader, trailer)) {
    found.format = magic_format;
    return true;
  }
  found.format = signature_format;
  if (signature_at(reader, trailer)) return true;

  // Prefix block, big-endian: bytes not there count as 0.
  uint8_t length_bytes[prefix_length_size] = {};
  reader.seek(trailer);
  reader.read(length_bytes, sizeof length_bytes);
  found.archive_start = int64_t{trailer} + load_be16(length_bytes) + prefix_block_bias;
  if (signature_at(reader, found.archive_start)) return true;

  // Prefix block, little-endian trailer and length; here a length cut short
  // fails the candidate.
  const uint32_t trailer_le = load_le32(trailer_bytes);
  reader.seek(trailer_le);
  if (reader.read(length_bytes, sizeof length_bytes) != sizeof length_bytes) return false;
  found.archive_start = int64_t{trailer_le} + load_le16(length_bytes) + prefix_block_bias;
  return signature_at(reader, found.archive_start);
}

// Whether the file is a PE program whose certificate table ends it, with
// room in front of the table for the headers that point at it.
bool find_certificate_table(byte_reader& reader, int64_t file_size, pe_signing_fields& fields) {
  uint8_t dos[pe_dos_header_length];
  reader.seek(0);
  if (reader.read(dos, sizeof dos) != sizeof dos) return false;
  const uint32_t header_offset = pe_header_offset(dos);
  if (header_offset == 0) return false;
  uint8_t header[pe_fields_span];
  reader.seek(header_offset);
  const size_t got = reader.read(header, sizeof header);
  if (!read_pe_signing_fields(header, got, header_offset, fields)) return false;
  return fields.table_size != 0 && int64_t{fields.table_offset} + fields.table_size == file_size &&
         fields.table_offset >= fields.security_entry_offset + pe_security_entry_length;
}

// The CRC-32 of the first `length` bytes of the file; with `zeroed`, the
// checksum and the security entry it locates count as zeros (where they lie
// inside those bytes). Folded where the reader holds the bytes: no second
// buffer to fill.
uint32_t program_crc(byte_reader& reader, uint32_t length, const pe_signing_fields* zeroed) {
  struct byte_range {
    uint32_t offset;
    uint32_t length;
  };
  // In file order: the checksum lies before the data directory.
  byte_range ranges[2] = {};
  size_t range_count = 0;
  if (zeroed != nullptr) {
    ranges[0] = {zeroed->checksum_offset, pe_checksum_length};
    ranges[1] = {zeroed->security_entry_offset, pe_security_entry_length};
    range_count = 2;
  }
  static const uint8_t zeros[pe_security_entry_length] = {};
  uint32_t crc;
  crc32_init(crc);
  reader.seek(0);
  uint32_t position = 0;
  size_t next = 0;
  while (position < length) {
    if (next < range_count && position >= ranges[next].offset) {
      const uint32_t end = std::min(length, ranges[next].offset + ranges[next].length);
      if (end > position) crc32_update(crc, zeros, end - position);
      position = std::max(position, end);
      reader.seek(position);
      ++next;
      continue;
    }
    const uint32_t stop = next < range_count ? std::min(length, ranges[next].offset) : length;
    const uint8_t* bytes = nullptr;
    const size_t got = reader.read_in_place(bytes, stop - position);
    if (got == 0) throw zark_error{archive_corrupted};
    crc32_update(crc, bytes, static_cast<uint32_t>(got));
    position += static_cast<uint32_t>(got);
  }
  return ~crc;
}

}  // namespace

archive_location locate_archive(byte_reader& reader, int64_t file_size) {
  archive_location found;
  found.entries_end = file_size;
  if (magic_at(reader, 0)) return found;
  found.format = signature_format;
  if (signature_at(reader, 0)) return found;

  if (file_size < trailer_length) throw zark_error{archive_corrupted};
  pe_signing_fields signing;
  if (!find_certificate_table(reader, file_size, signing)) {
    if (follow_trailer(reader, file_size - trailer_length, found)) return found;
    throw zark_error{archive_corrupted};
  }
  // Signing pads the file with zeros to a multiple of 8 bytes before the
  // table. The trailer may end in zero bytes itself, so each count of zeros
  // in front of the table, up to 7, is tried in turn.
  const int64_t table = signing.table_offset;
  for (uint32_t padding = 0; padding < certificate_alignment; ++padding) {
    const int64_t trailer_offset = table - padding - trailer_length;
    if (trailer_offset < 0) break;
    if (padding > 0) {
      uint8_t byte = 1;
      reader.seek(table - padding);
      if (reader.read(&byte, 1) != 1 || byte != 0) break;
    }
    if (follow_trailer(reader, trailer_offset, found)) {
      found.is_signed = true;
      found.signing = signing;
      return found;
    }
  }
  throw zark_error{archive_corrupted};
}

bool check_executable_crc(byte_reader& reader, int64_t archive_start, const pe_signing_fields* signing) {
  const uint32_t start = static_cast<uint32_t>(archive_start);
  if (start < stored_crc_length) throw zark_error{archive_corrupted};
  const uint32_t length = start - stored_crc_length;
  const uint32_t crc = program_crc(reader, length, nullptr);
  uint32_t stored = 0;
  read_be32(reader, stored);
  if (stored == crc) return true;
  // Signing rewrote the checksum and the security entry, which the packer
  // wrote as zeros.
  return signing != nullptr && program_crc(reader, length, signing) == stored;
}

}  // namespace zark
