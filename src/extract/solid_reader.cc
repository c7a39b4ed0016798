#include "extract/solid_reader.h"

#include <new>

namespace zark {

namespace {

constexpr size_t piece_size = 64 * 1024;

}  // namespace

solid_reader::solid_reader() = default;
solid_reader::~solid_reader() = default;

error_code solid_reader::restart(archive_handle& archive, const archive_entry& entry) {
  group_data_ = entry.group_data;
  stored_size_ = entry.group_stored_size;
  stored_read_ = 0;
  position_ = 0;
  ended_ = false;
  in_ = nullptr;
  in_left_ = 0;
  failed_ = ok;
  if (!out_) {
    out_.reset(new (std::nothrow) uint8_t[piece_size]);
    if (!out_) return failed_ = out_of_memory;
  }
  uint8_t header[lzma_stream_header_size];
  byte_reader& reader = *archive.data_reader;
  reader.seek(group_data_);
  if (stored_size_ < sizeof header || reader.read(header, sizeof header) != sizeof header)
    return failed_ = archive_corrupted;
  stored_read_ = sizeof header;
  return failed_ = decoder_.start(header, entry.group_size);
}

error_code solid_reader::decode_some(archive_handle& archive, size_t room, size_t& got) {
  got = 0;
  uint8_t* out = out_.get();
  size_t out_left = room;
  while (out_left == room && !ended_) {
    if (in_left_ == 0 && stored_read_ < stored_size_) {
      // The data reader may have been moved for other entries meanwhile.
      byte_reader& reader = *archive.data_reader;
      reader.seek(group_data_ + static_cast<int64_t>(stored_read_));
      const uint64_t left = stored_size_ - stored_read_;
      in_left_ = reader.read_in_place(in_, left < piece_size ? static_cast<size_t>(left) : piece_size);
      if (in_left_ == 0) return archive_corrupted;
      stored_read_ += in_left_;
    }
    const size_t before = in_left_;
    const error_code code = decoder_.decode(in_, in_left_, out, out_left, ended_);
    if (code != ok) return code;
    // No byte taken and none made: the stored bytes ended inside the stream.
    if (in_left_ == before && out_left == room && !ended_) return archive_corrupted;
  }
  got = room - out_left;
  return ok;
}

error_code solid_reader::produce(archive_handle& archive, uint64_t count, write_callback write, void* context) {
  uint64_t made = 0;
  while (made < count) {
    const uint64_t want = count - made;
    size_t got = 0;
    const error_code code = decode_some(archive, want < piece_size ? static_cast<size_t>(want) : piece_size, got);
    if (code != ok) return failed_ = code;
    // The stream ended before its entries did.
    if (got == 0) return failed_ = archive_corrupted;
    position_ += got;
    made += got;
    if (write != nullptr && write(out_.get(), static_cast<uint32_t>(got), static_cast<uint32_t>(made), context) == 0)
      return output_no_space;
  }
  return ok;
}

error_code solid_reader::check_end(archive_handle& archive) {
  size_t got = 0;
  const error_code code = decode_some(archive, 1, got);
  if (code != ok) return failed_ = code;
  return got == 0 ? ok : unknown_error;
}

error_code solid_reader::run(archive_handle& archive, const archive_entry& entry, write_callback write,
                             void* context) {
  if (!archive.data_reader) archive.data_reader = std::make_unique<byte_reader>(archive.file);
  const bool same_group = entry.group_data == group_data_;
  // Past the point where the group's stream broke, nothing can be read.
  if (same_group && failed_ != ok && entry.group_offset + entry.original_size > position_) return failed_;
  if (!same_group || failed_ != ok || entry.group_offset < position_) {
    const error_code code = restart(archive, entry);
    if (code != ok) return code;
  }
  error_code code = produce(archive, entry.group_offset - position_, nullptr, nullptr);
  if (code == ok) code = produce(archive, entry.original_size, write, context);
  if (code == ok && entry.group_offset + entry.original_size == entry.group_size) code = check_end(archive);
  return code;
}

}  // namespace zark
