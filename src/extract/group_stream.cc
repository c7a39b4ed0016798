/*
 * Decodes a solid group's LZMA stream through one input buffer. A call to start resets the
 * counters and reads the header; each step then refills the buffer only once it is drained and
 * runs the decoder once. A fault is kept in pending_, which ends decoding until the next start.
 */
#include "extract/group_stream.h"

#include "archive/layout.h"

namespace zark {

error_code group_stream::start(read_function read, void* context, int64_t group_data, uint64_t stored_size,
                               uint64_t size) {
  read_ = read;
  context_ = context;
  group_data_ = group_data;
  stored_size_ = stored_size;
  size_ = size;
  made_ = 0;
  ended_ = false;
  pending_ = ok;
  next_ = in_;
  in_left_ = 0;
  uint8_t header[lzma_stream_header_size];
  // The size test also keeps stored_size_ - stored_read_ in step from wrapping below zero.
  if (stored_size < sizeof header || read(context, group_data, header, sizeof header) != static_cast<int>(sizeof header))
    return archive_corrupted;
  stored_read_ = sizeof header;
  return decoder_.start(header, size);
}

error_code group_stream::step(uint8_t* out, size_t& got) {
  got = 0;
  if (pending_ != ok) return pending_;
  if (ended_) return ok;
  if (in_left_ == 0 && stored_read_ < stored_size_) {
    const uint64_t left = stored_size_ - stored_read_;
    const int count = static_cast<int>(left < step_size ? left : step_size);
    if (read_(context_, group_data_ + static_cast<int64_t>(stored_read_), in_, count) != count)
      return pending_ = archive_corrupted;
    stored_read_ += static_cast<uint64_t>(count);
    next_ = in_;
    in_left_ = static_cast<size_t>(count);
  }
  // Taken before made_ grows, since got is measured from it: with 65536 of 100000 bytes made, the
  // room is 34464.
  const size_t room_before = room();
  size_t out_left = room_before;
  const size_t in_before = in_left_;
  error_code code = decoder_.decode(next_, in_left_, out, out_left, ended_);
  got = room_before - out_left;
  made_ += got;
  // No byte taken and none made: the stored bytes ended inside the stream.
  if (code == ok && got == 0 && in_left_ == in_before && !ended_) code = archive_corrupted;
  if (code != ok) {
    pending_ = code;
    if (got == 0) return code;
  }
  return ok;
}

error_code group_stream::check_end() {
  // Below size_, room() could exceed the single byte of spare, so step must not run.
  if (made_ < size_) return archive_corrupted;
  uint8_t spare[1];
  while (!ended_) {
    size_t got = 0;
    const error_code code = step(spare, got);
    if (got != 0) return unknown_error;
    if (code != ok) return code;
  }
  return ok;
}

}  // namespace zark
