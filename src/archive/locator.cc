#include "archive/locator.h"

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

}  // namespace

archive_location locate_archive(byte_reader& reader, int64_t file_size) {
  if (magic_at(reader, 0)) return {0, magic_format};
  if (signature_at(reader, 0)) return {0, signature_format};

  if (file_size < trailer_length) throw zark_error{archive_corrupted};
  uint8_t trailer_bytes[trailer_length];
  reader.seek(file_size - trailer_length);
  read_exact(reader, trailer_bytes, trailer_length);
  const uint32_t trailer = load_be32(trailer_bytes);
  if (magic_at(reader, trailer)) return {trailer, magic_format};
  if (signature_at(reader, trailer)) return {trailer, signature_format};

  // Prefix block, big-endian: bytes not there count as 0.
  uint8_t length_bytes[prefix_length_size] = {};
  reader.seek(trailer);
  reader.read(length_bytes, sizeof length_bytes);
  const int64_t start_be = int64_t{trailer} + load_be16(length_bytes) + prefix_block_bias;
  if (signature_at(reader, start_be)) return {start_be, signature_format};

  // Prefix block, little-endian trailer and length.
  const uint32_t trailer_le = load_le32(trailer_bytes);
  reader.seek(trailer_le);
  read_exact(reader, length_bytes, sizeof length_bytes);
  const int64_t start_le = int64_t{trailer_le} + load_le16(length_bytes) + prefix_block_bias;
  if (signature_at(reader, start_le)) return {start_le, signature_format};

  throw zark_error{archive_corrupted};
}

bool check_executable_crc(byte_reader& reader, int64_t archive_start) {
  const uint32_t start = static_cast<uint32_t>(archive_start);
  if (start < stored_crc_length) throw zark_error{archive_corrupted};
  uint32_t crc;
  crc32_init(crc);
  // Folded where the reader holds them: no second buffer to fill.
  reader.seek(0);
  uint32_t left = start - stored_crc_length;
  while (left > 0) {
    const uint8_t* bytes = nullptr;
    const size_t got = reader.read_in_place(bytes, left);
    if (got == 0) throw zark_error{archive_corrupted};
    crc32_update(crc, bytes, static_cast<uint32_t>(got));
    left -= static_cast<uint32_t>(got);
  }
  uint32_t stored = 0;
  read_be32(reader, stored);
  return stored == ~crc;
}

}  // namespace zark
