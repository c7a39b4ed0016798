/*
 * Decodes raw LZMA2 streams through one liblzma stream object, made once and reused by each
 * `start`. `start` turns the two header bytes into a filter chain, and `decode` then runs it over
 * the caller's buffers as often as needed, refusing until a start has succeeded. What liblzma
 * allocates goes through the allocator pair below, which must stay matched until `lzma_end`.
 */
#include "codec/lzma_decoder.h"

#include <lzma.h>

#include <cstdlib>
#include <new>

#include "archive/layout.h"
#include "support/large_memory.h"

namespace zark {

namespace {

constexpr uint64_t smallest_dictionary = 4096;

lzma_stream* as_stream(void* p) { return static_cast<lzma_stream*>(p); }

// liblzma's memory: its dictionary, filled once for every group, comes
// from allocate_large; each block leads with its size and where it came
// from, so that the free call, which has neither, can give it back.
constexpr size_t large_from = 1u << 20;
// Sixteen bytes rather than sizeof(size_t), so that a block aligned to 16 is still so behind its
// head.
constexpr size_t block_head = 16;

void* allocate(void* /*opaque*/, size_t count, size_t size) {
  // Keeps count * size + block_head from wrapping round to a small block.
  if (size != 0 && count > (SIZE_MAX - block_head) / size) return nullptr;
  const size_t total = count * size + block_head;
  void* block = total >= large_from ? allocate_large(total) : std::malloc(total);
  if (block == nullptr) return nullptr;
  static_cast<size_t*>(block)[0] = total;
  return static_cast<uint8_t*>(block) + block_head;
}

void release(void* /*opaque*/, void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<uint8_t*>(pointer) - block_head;
  // The recorded total includes the head, so this test picks the same source as `allocate` did.
  const size_t total = static_cast<size_t*>(block)[0];
  if (total >= large_from)
    release_large(block, total);
  else
    std::free(block);
}

const lzma_allocator dictionary_allocator = {allocate, release, nullptr};

}  // namespace

// Even bytes give 2 << n and odd ones 3 << n: byte 0 is 4096, byte 1 is 6144, byte 24 is 16 MiB.
// Byte 40 needs its own case, as 2u << 31 would wrap to 0.
uint64_t lzma2_dictionary_size(uint8_t byte) {
  if (byte > 40) return 0;
  if (byte == 40) return 0xFFFFFFFFu;
  return (2u | (byte & 1u)) << (byte / 2 + 11);
}

uint64_t lzma_decoder::memory_for(uint64_t stream_size) {
  // The dictionary and liblzma's state beside it.
  return (stream_size < smallest_dictionary ? smallest_dictionary : stream_size) + (64u << 10);
}

lzma_decoder::lzma_decoder() : stream_(new (std::nothrow) lzma_stream(LZMA_STREAM_INIT)) {
  if (stream_ != nullptr) as_stream(stream_)->allocator = &dictionary_allocator;
}

lzma_decoder::~lzma_decoder() {
  if (stream_ != nullptr) lzma_end(as_stream(stream_));
  delete as_stream(stream_);
}

error_code lzma_decoder::start(const uint8_t* header, uint64_t stream_size) {
  // Cleared first, so that after a failed start `decode` refuses instead of going on with the
  // earlier stream.
  started_ = false;
  if (stream_ == nullptr) return out_of_memory;
  const uint8_t filter = header[0];
  uint64_t dictionary = lzma2_dictionary_size(header[1]);
  if ((filter != lzma_filter_none && filter != lzma_filter_x86) || dictionary == 0) return archive_corrupted;
  if (dictionary > stream_size) dictionary = stream_size;
  // The floor comes after the cap: for a stream of 1000 bytes, 16 MiB drops to 1000, then rises to
  // 4096.
  if (dictionary < smallest_dictionary) dictionary = smallest_dictionary;
  lzma_options_lzma options{};
  options.dict_size = static_cast<uint32_t>(dictionary);
  // Room for the x86 filter, LZMA2 and the terminator, in the encoder's order.
  lzma_filter filters[3];
  int n = 0;
  if (filter == lzma_filter_x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  const lzma_ret made = lzma_raw_decoder(as_stream(stream_), filters);
  if (made == LZMA_MEM_ERROR) return out_of_memory;
  if (made != LZMA_OK) return archive_corrupted;
  started_ = true;
  return ok;
}

error_code lzma_decoder::decode(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool& ended) {
  ended = false;
  if (!started_) return archive_corrupted;
  lzma_stream& s = *as_stream(stream_);
  s.next_in = in;
  s.avail_in = in_left;
  s.next_out = out;
  s.avail_out = out_left;
  // The stream ends by its own marker, so input that stops early still gives ok, with `ended` left
  // false.
  const lzma_ret got = lzma_code(&s, LZMA_RUN);
  in = s.next_in;
  in_left = s.avail_in;
  out = s.next_out;
  out_left = s.avail_out;
  switch (got) {
    case LZMA_OK:
    case LZMA_BUF_ERROR:  // no progress: the caller brings more input or room
      return ok;
    case LZMA_STREAM_END:
      ended = true;
      return ok;
    case LZMA_MEM_ERROR:
      return out_of_memory;
    default:
      return archive_corrupted;
  }
}

}  // namespace zark
