// Header blocks: the headers of entries without stored data (folders,
// links, empty files, the later entries of a solid group), packed into one
// compressed stream that stands in their place in the catalogue.
#include <algorithm>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "codec/lzma_decoder.h"
#include "support/crc32.h"

namespace zark {

namespace {

// Decodes the block's stream, which the reader is at the start of, into
// exactly `size` bytes; the stream must end with the block's stored data.
std::unique_ptr<uint8_t[]> decode_block(byte_reader& reader, uint64_t stored, uint64_t size) {
  uint8_t head[lzma_stream_header_size];
  if (stored < sizeof head) throw zark_error{archive_corrupted};
  read_exact(reader, head, sizeof head);
  std::unique_ptr<uint8_t[]> decoded(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
  lzma_decoder decoder;
  if (!decoded) throw zark_error{out_of_memory};
  if (const error_code started = decoder.start(head, size); started != ok) throw zark_error{started};
  uint64_t stored_left = stored - sizeof head;
  uint8_t* out = decoded.get();
  size_t out_left = static_cast<size_t>(size);
  bool ended = false;
  while (!ended) {
    const uint8_t* in = nullptr;
    size_t in_left = stored_left == 0 ? 0 : reader.read_in_place(in, static_cast<size_t>(std::min<uint64_t>(stored_left, 1u << 16)));
    if (in_left == 0 && stored_left != 0) throw zark_error{archive_corrupted};
    const size_t given = in_left;
    const size_t room = out_left;
    if (const error_code got = decoder.decode(in, in_left, out, out_left, ended); got != ok) throw zark_error{got};
    // Input not taken goes back to the reader; a stream that makes no
    // progress, or ends early or late, is damaged.
    reader.seek(reader.tell() - static_cast<int64_t>(in_left));
    stored_left -= given - in_left;
    if (!ended && given == in_left && room == out_left) throw zark_error{archive_corrupted};
  }
  if (out_left != 0 || stored_left != 0) throw zark_error{archive_corrupted};
  return decoded;
}

}  // namespace

void read_header_block(archive_handle& archive, byte_reader& reader, const archive_entry& block) {
  // A stored size of header_block_largest or more allows any decoded size
  // up to that (and keeps the product below from overflowing).
  if (block.is_directory || block.original_size == 0 || block.original_size > header_block_largest ||
      (block.compressed_size < header_block_largest &&
       block.original_size > block.compressed_size * header_block_ratio + header_block_slack))
    throw zark_error{archive_corrupted};
  const int64_t data_end = reader.tell() + static_cast<int64_t>(block.compressed_size);
  const size_t size = static_cast<size_t>(block.original_size);
  std::unique_ptr<uint8_t[]> decoded = decode_block(reader, block.compressed_size, block.original_size);
  uint32_t crc;
  crc32_init(crc);
  crc32_update(crc, decoded.get(), static_cast<uint32_t>(size));
  if (~crc != block.crc32) throw zark_error{archive_corrupted};

  byte_reader headers(std::move(decoded), size);
  archive_entry entry;
  while (headers.tell() < static_cast<int64_t>(size)) {
    if (archive.format == signature_format)
      read_signature_entry(headers, entry);
    else
      read_magic_entry(archive.name_encoding, headers, entry);
    // Only entries without stored data stand in a block; their (empty)
    // data is placed where the block's ends.
    if (entry.compressed_size != 0 || entry.method == method_headers) throw zark_error{archive_corrupted};
    entry.header_offset = data_end;
    entry.header_length = 0;
    link_solid_entry(archive.entries, entry);
    archive.entries.push_back(entry);
    ++archive.entry_count;
  }
}

}  // namespace zark
