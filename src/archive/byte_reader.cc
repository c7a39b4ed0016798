/*
 * Serves reads from a file, or from bytes in memory, through one buffer. The reader's position
 * moves freely and is compared with the range the buffer holds; only when that range does not
 * cover it is the file positioned and read. The file's own position is tracked apart, so reads
 * that follow on need no seek.
 */
#include "archive/byte_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "support/byte_order.h"
#include "support/errors.h"

namespace zark {

byte_reader::byte_reader(file_handle& file) : file_(&file), buffer_(new uint8_t[buffer_size]) {}

// The array stands as a buffer already filled from offset 0. With no file behind it, refill and
// seek_file fail, so its end reads as the end of a file.
byte_reader::byte_reader(std::unique_ptr<uint8_t[]> bytes, size_t size)
    : file_(nullptr), buffer_(std::move(bytes)), buffer_length_(size) {}

size_t byte_reader::read(void* out, size_t count) {
  uint8_t* target = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < count) {
    if (const size_t held = buffered(); held > 0) {
      const size_t piece = std::min(count - done, held);
      std::memcpy(target + done, buffer_.get() + (position_ - buffer_start_), piece);
      done += piece;
      position_ += static_cast<int64_t>(piece);
      continue;
    }
    // Large reads bypass the buffer rather than pass through it.
    if (count - done >= buffer_size) {
      // With 100 bytes held and 65636 asked for, the 100 are copied first and the other 65536 come
      // straight from the file. The buffer keeps its old range.
      const size_t piece = read_direct(target + done, count - done);
      done += piece;
      if (piece == 0) break;
      continue;
    }
    if (!refill()) break;
  }
  return done;
}

size_t byte_reader::read_in_place(const uint8_t*& data, size_t count) {
  if (buffered() == 0 && !refill()) return 0;
  // May give less than asked with more still to come: 10 bytes held and 100 wanted gives 10, and
  // the next call refills.
  const size_t piece = std::min(count, buffered());
  data = buffer_.get() + (position_ - buffer_start_);
  position_ += static_cast<int64_t>(piece);
  return piece;
}

bool byte_reader::seek_file() {
  if (file_ == nullptr || position_ < 0) return false;
  if (file_position_ == position_) return true;
  file_position_ = file_->seek(position_, 0);
  return file_position_ == position_;
}

int byte_reader::read_file(uint8_t* out, int count) {
  const int got = file_->read(out, count);
  failed_ = got < 0;
  if (got > 0)
    file_position_ += got;
  else
    file_position_ = -1;
  return got;
}

size_t byte_reader::read_direct(uint8_t* out, size_t count) {
  if (!seek_file()) return 0;
  size_t done = 0;
  while (done < count) {
    const int piece = static_cast<int>(std::min<size_t>(count - done, INT_MAX / 2));
    const int got = read_file(out + done, piece);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  position_ += static_cast<int64_t>(done);
  return done;
}

bool byte_reader::refill() {
  if (file_ == nullptr) return false;
  // Emptied first, so that a failed read leaves no stale bytes that pass for those at the new
  // start.
  buffer_length_ = 0;
  buffer_start_ = position_;
  if (!seek_file()) return false;
  const int got = read_file(buffer_.get(), static_cast<int>(buffer_size));
  if (got <= 0) return false;
  buffer_length_ = static_cast<size_t>(got);
  return true;
}

void read_exact(byte_reader& reader, void* out, size_t count) {
  // An end of file and a read error both become archive_corrupted here.
  if (reader.read(out, count) != count) throw zark_error{archive_corrupted};
}

uint8_t read_byte(byte_reader& reader) {
  uint8_t value = 0;
  read_exact(reader, &value, 1);
  return value;
}

byte_reader& read_be16(byte_reader& reader, uint16_t& value) {
  uint8_t bytes[2];
  read_exact(reader, bytes, sizeof bytes);
  value = load_be16(bytes);
  return reader;
}

byte_reader& read_be32(byte_reader& reader, uint32_t& value) {
  uint8_t bytes[4];
  read_exact(reader, bytes, sizeof bytes);
  value = load_be32(bytes);
  return reader;
}

}  // namespace zark
