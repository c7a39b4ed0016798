// The ZAR method's decoder. A ZAR stream is a sequence of blocks of at most
// 32,768 output bytes, each behind a 2-byte big-endian header (bit 15 set for
// a stored block, bits 0-14 the number of block bytes, 0 meaning 32,768).
// A compressed block codes literals with 128 adaptive code trees chosen by
// the low seven bits of the previous byte, and predictions: a hash of the
// last three bytes names the position that last followed them; when the two
// bytes before it match, a length says how many bytes to copy from there.
// Every compressed block starts from a fresh model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "codec/code_tree.h"
#include "codec/method.h"
#include "support/errors.h"

namespace zark {

constexpr uint32_t zar_block_size = 32768;
constexpr uint32_t zar_header_size = 2;
constexpr uint16_t zar_stored_flag = 0x8000;
constexpr uint16_t zar_size_mask = 0x7FFF;
constexpr uint32_t zar_literal_tree_count = 128;
constexpr uint32_t zar_prediction_slots = 8192;
// Slot values: empty, disabled for the rest of the block, else a position.
constexpr uint16_t zar_slot_empty = 0;
constexpr uint16_t zar_slot_disabled = 1;
// Lengths of this value are followed by another length.
constexpr uint32_t zar_length_continues = 31;
// Slack behind the output buffer for copies done eight bytes at a time, and
// bytes in front of it that a prediction test may read.
constexpr uint32_t zar_output_padding = 16;
constexpr uint32_t zar_output_lead = 8;

// The prediction slot of the context b3 b2 b1 (b1 the latest byte): 13 bits.
inline uint32_t zar_prediction_slot(uint32_t b3, uint32_t b2, uint32_t b1) {
  return (((b2 & 0xF8) ^ b3) << 5) ^ ((b2 & 0x07) << 3) ^ b1;
}

// The block size a header announces.
inline uint32_t zar_header_block_size(uint16_t header) {
  const uint32_t n = header & zar_size_mask;
  return n == 0 ? zar_block_size : n;
}

// The model one thread decodes blocks with. A literal tree is given its
// initial shape when a block first uses it (tree_block says in which block
// it last was), so a small block does not pay for all 128; and nothing that
// every block sets before use is cleared at creation, so a small entry does
// not pay for clearing the whole model either.
struct zar_model {
  uint16_t literal_trees[zar_literal_tree_count][literal_tree_slots];
  uint16_t fresh_literal_tree[literal_tree_slots];
  uint32_t tree_block[zar_literal_tree_count];
  uint32_t block_number;
  uint16_t length_tree[length_tree_slots];
  uint16_t predictions[zar_prediction_slots];
  // Maps a stored block's bytes to output bytes; the identity.
  uint8_t substitution[256];
};

// Gives a default-initialised model what a block reads before writing.
void zar_init_model(zar_model& model);

// One block's bytes and its output.
struct zar_block_buffers {
  uint8_t input[zar_block_size + bit_reader_padding];
  // A block's output starts at output_area + zar_output_lead; the lead
  // bytes must be zero (zar_init_buffers).
  uint8_t output_area[zar_output_lead + zar_block_size + zar_output_padding];

  uint8_t* output() { return output_area + zar_output_lead; }
};

void zar_init_buffers(zar_block_buffers& buffers);

// Decodes the `input_size` (1..32,768) bytes in buffers.input into
// buffers.output(). True with the output length (1..32,768), false when the
// block is malformed.
bool zar_decode_block(zar_model& model, zar_block_buffers& buffers, uint32_t input_size, bool is_stored,
                      uint32_t* output_size);

// The models and buffers of the worker threads beyond the decoder's own,
// for up to `threads` threads.
struct zar_parallel_memory {
  unsigned threads = 0;
  std::unique_ptr<zar_model[]> models;
  std::unique_ptr<zar_block_buffers[]> buffers;
};

// The working state of one entry, made by create: the block buffers live
// here so that run allocates nothing for an entry of one or two blocks.
// The workers' memory is made by the first entry decoded on worker threads
// and kept for the next ones the state decodes.
struct zar_decoder {
  zar_model model;
  zar_block_buffers buffers;
  std::unique_ptr<zar_parallel_memory> parallel;
  worker_context* workers = nullptr;  // null: the calling thread alone
  bool ran_on_workers = false;        // the last run decoded blocks on the workers
};

// The threads the method decodes an entry with: the context's, capped so
// that the blocks in flight and the workers' models stay within its memory
// budget whatever the count asked for.
unsigned zar_decode_threads(const worker_context& workers);

// Decodes the rest of a stream on `threads` threads, the calling thread one
// of them, starting with the block whose header `header` was just read,
// `position` stored bytes into the stream. Blocks are read ahead and decoded
// in any order, and written in stream order with the results of one thread:
// the first block that cannot be read or decoded, or whose write fails,
// decides the result, and nothing behind it is written. The other threads
// are the pool of the decoder's worker context (worker_lease), started once
// and kept between entries. `threads` is at least 2 and at most
// zar_decode_threads. False, having read nothing, when the threads or their
// memory could not be had, or another user holds them: the caller goes on
// alone.
bool zar_run_parallel(zar_decoder& decoder, unsigned threads, uint16_t header, uint64_t position,
                      read_callback read, write_callback write, void* context, error_code* result);

// The operations of the zar_method table.
error_code zar_create(method_handle* handle, worker_context* workers);
error_code zar_destroy(method_handle handle);
error_code zar_run(method_handle handle, read_callback read, write_callback write, void* context);
bool zar_ran_on_workers(method_handle handle);

// Decodes a whole ZAR stream held in memory with a fresh decoder into
// *output (what was written before a failure stays there): the code
// zar_run gives, or out_of_memory. `workers` as for zar_create. The mirror
// of zar_encode.
error_code zar_decode(const std::string& stream, std::string* output, worker_context* workers = nullptr);

}  // namespace zark
