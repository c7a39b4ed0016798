// The decoder of a solid group's stream (method_lzma): the filter byte and
// the LZMA2 dictionary byte, then LZMA2 chunks up to their end marker,
// through liblzma's raw decoder, behind the x86 branch filter when the
// filter byte asks for it. It knows nothing of entries; extract/solid_reader
// cuts its output into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/errors.h"

namespace zark {

class lzma_decoder {
 public:
  lzma_decoder();
  ~lzma_decoder();
  lzma_decoder(const lzma_decoder&) = delete;
  lzma_decoder& operator=(const lzma_decoder&) = delete;

  // Starts a stream from its two header bytes. The dictionary is held to
  // the stream's decoded size `stream_size` (at least 4 KiB), whatever the
  // header asks: a stream never reaches further back than its own start,
  // so a larger one would only cost memory. ok, archive_corrupted for a
  // header not known, out_of_memory.
  error_code start(const uint8_t* header, uint64_t stream_size);

  // Decodes from `in` (advanced past what was taken) into `out` (advanced
  // past what was made). ok while the stream goes on, with `ended` set once
  // its end marker was read; archive_corrupted for a damaged stream,
  // out_of_memory.
  error_code decode(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool& ended);

  // The memory a stream of `stream_size` decoded bytes takes at most.
  static uint64_t memory_for(uint64_t stream_size);

 private:
  void* stream_;  // lzma_stream, kept out of this header
  bool started_ = false;
};

// The LZMA2 dictionary size a dictionary byte stands for; 0 for a byte
// above 40, which is not one.
uint64_t lzma2_dictionary_size(uint8_t byte);

}  // namespace zark
