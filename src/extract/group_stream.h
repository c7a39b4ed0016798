// A solid group's stream decoded in steps that depend on nothing but the
// group. Each step is one call of the decoder: its output room reaches the
// next 64 KiB boundary of the group's bytes (one byte past their end once
// they are all made, which tells an overlong stream), and the stored bytes
// come in 64 KiB pieces from the group's start. Where a damaged stream
// breaks, how many bytes liblzma makes before it reports the fault depends
// on the room and the input it was given; decoding in the same steps,
// every route (a group decoded ahead, or as its entries are written) meets
// the fault at the same byte, and so fails the same entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/lzma_decoder.h"
#include "support/errors.h"

namespace zark {

class group_stream {
 public:
  static constexpr size_t step_size = 64 * 1024;

  // Reads `count` stored bytes at the archive offset `offset` into
  // `buffer`: the count read, 0 or less on failure.
  using read_function = int (*)(void* context, int64_t offset, uint8_t* buffer, int count);

  // Starts the group whose `stored_size` stored bytes (the stream's header
  // included) lie at `group_data` and decode to `size` bytes. ok,
  // archive_corrupted, out_of_memory.
  error_code start(read_function read, void* context, int64_t group_data, uint64_t stored_size, uint64_t size);

  // The output room of the next step.
  size_t room() const {
    if (made_ >= size_) return 1;
    const uint64_t to_boundary = step_size - made_ % step_size;
    const uint64_t left = size_ - made_;
    return static_cast<size_t>(to_boundary < left ? to_boundary : left);
  }

  // One step into `out`, which has room() bytes: ok with `got` bytes made
  // (possibly none; ended() once the end marker was read), else the fault.
  // Bytes made in the step that found a fault count: the fault is answered
  // by the next step, at made().
  error_code step(uint8_t* out, size_t& got);

  // Once the group's bytes are all made: decodes on behind them. ok when
  // the stream ends there, unknown_error when it holds more (a byte more
  // counts before a fault behind it), else the fault.
  error_code check_end();

  uint64_t made() const { return made_; }
  bool ended() const { return ended_; }

 private:
  lzma_decoder decoder_;
  read_function read_ = nullptr;
  void* context_ = nullptr;
  int64_t group_data_ = 0;
  uint64_t stored_size_ = 0;
  uint64_t stored_read_ = 0;
  uint64_t size_ = 0;
  uint64_t made_ = 0;
  bool ended_ = false;
  error_code pending_ = ok;  // the fault found behind the bytes last made
  const uint8_t* next_ = nullptr;
  size_t in_left_ = 0;
  uint8_t in_[step_size];
};

}  // namespace zark
