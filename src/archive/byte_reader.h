// Buffered reading of archive headers and entry data. Headers are read a
// field at a time and small entries lie side by side; going through one
// buffer of our own keeps that to one system call per 64 KiB, seeks that
// stay inside the buffer cost none, and the file is positioned only when it
// is not where the next read begins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/file_handle.h"

namespace zark {

class byte_reader {
 public:
  static constexpr size_t buffer_size = 65536;

  explicit byte_reader(file_handle& file);
  // Reads the `size` bytes of `bytes` instead of a file: headers decoded
  // from a header block are read as those in the file are.
  byte_reader(std::unique_ptr<uint8_t[]> bytes, size_t size);

  // Copies up to `count` bytes from the current position and advances past
  // them. Fewer bytes than asked only at the end of the file or on a read
  // error.
  size_t read(void* out, size_t count);

  // Points `data` at up to `count` bytes from the current position, held in
  // the reader's own buffer, and advances past them: long runs of bytes are
  // looked at where they were read, not copied out. For a `count` above 0,
  // 0 only at the end of the file or on a read error. The bytes stay valid
  // until the next call on the reader.
  size_t read_in_place(const uint8_t*& data, size_t count);

  // Moves to an absolute offset; the file is touched only by the next read.
  // Offsets past the end are allowed (reads there come up empty).
  void seek(int64_t position) { position_ = position; }

  int64_t tell() const { return position_; }

  // True when the last read of the file failed (as opposed to ending).
  bool failed() const { return failed_; }

 private:
  // Bytes the buffer holds from the current position on; 0 when the
  // position lies outside it.
  size_t buffered() const {
    if (position_ < buffer_start_ || position_ >= buffer_start_ + static_cast<int64_t>(buffer_length_)) return 0;
    return buffer_length_ - static_cast<size_t>(position_ - buffer_start_);
  }
  // Reads straight from the file at the current position into `out`.
  size_t read_direct(uint8_t* out, size_t count);
  // Fills the buffer from the current position; false when nothing came.
  bool refill();
  // Positions the file at the current position, unless it is there.
  bool seek_file();
  // One read of the file at its position, kept track of.
  int read_file(uint8_t* out, int count);

  file_handle* file_;  // null when reading bytes in memory
  // Left uninitialised: only the buffer_length_ bytes a read placed are used,
  // and a small archive touches few of its pages.
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t buffer_start_ = 0;  // file offset of buffer_[0]
  size_t buffer_length_ = 0;  // valid bytes in buffer_
  int64_t position_ = 0;
  int64_t file_position_ = -1;  // where the file is positioned; -1 unknown
  bool failed_ = false;
};

// Reads exactly `count` bytes; throws zark_error archive_corrupted when
// fewer are there.
void read_exact(byte_reader& reader, void* out, size_t count);
uint8_t read_byte(byte_reader& reader);

// Big-endian unsigned integers of 2 and 4 bytes at the current position;
// a short read throws zark_error archive_corrupted. They return the reader so
// that reads can be chained.
byte_reader& read_be16(byte_reader& reader, uint16_t& value);
byte_reader& read_be32(byte_reader& reader, uint32_t& value);

}  // namespace zark
