#include "codec/zar_decoder.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#include "support/byte_order.h"

namespace zark {
namespace {

// Copies `count` bytes from src to dst = src + distance, in increasing
// order, so that a source running into the copy repeats a pattern. May
// write up to 8 bytes past dst + count (the output buffer has padding);
// bytes past the end are overwritten before anything reads them.
inline void copy_match(uint8_t* dst, const uint8_t* src, uint32_t count) {
  if (dst - src >= 8) {
    // Most copies are short: the first chunk goes without a test.
    std::memcpy(dst, src, 8);
    for (uint32_t i = 8; i < count; i += 8) std::memcpy(dst + i, src + i, 8);
  } else {
    for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
  }
}

void decode_stored(const zar_model& d, zar_block_buffers& b, uint32_t size) {
  uint8_t* const out = b.output();
  for (uint32_t i = 0; i < size; ++i) out[i] = d.substitution[b.input[i]];
}

// A walk kept out of line, for symbols too rare to inline the walk for: the
// main loop then holds just two copies and keeps its state in registers.
template <uint32_t LeafBase>
ZARK_NOINLINE bit_reader decode_symbol_apart(uint16_t* tree, bit_reader bits, int* symbol) {
  *symbol = decode_symbol<LeafBase>(tree, bits);
  return bits;
}

// Blocks of at least this many bytes reset all literal trees at once; a
// smaller block uses few of them and resets each on first use instead.
constexpr uint32_t eager_reset_size = 4096;

// The literal tree of `context`, in its initial shape if this block has not
// used it yet.
template <bool Lazy>
ZARK_ALWAYS_INLINE uint16_t* literal_tree(zar_model& d, uint32_t context) {
  if (Lazy && d.tree_block[context] != d.block_number) {
    std::memcpy(d.literal_trees[context], d.fresh_literal_tree, sizeof d.fresh_literal_tree);
    d.tree_block[context] = d.block_number;
  }
  return d.literal_trees[context];
}

template <bool Lazy>
bool decode_compressed(zar_model& d, zar_block_buffers& b, uint32_t input_size, uint32_t* output_size) {
  std::memset(d.predictions, 0, sizeof d.predictions);
  if (++d.block_number == 0) {
    // After 2^32 blocks the numbers come round: start the marks afresh.
    std::memset(d.tree_block, 0, sizeof d.tree_block);
    d.block_number = 1;
  }
  if (!Lazy) {
    for (uint32_t c = 0; c < zar_literal_tree_count; ++c) {
      std::memcpy(d.literal_trees[c], d.fresh_literal_tree, sizeof d.fresh_literal_tree);
      d.tree_block[c] = d.block_number;
    }
  }
  init_tree(d.length_tree, length_leaf_base);
  // The walk may look at the padding behind the block's bytes before it
  // finds that it ran past them: give it defined contents.
  std::memset(b.input + input_size, 0, bit_reader_padding);

  bit_reader bits(b.input, input_size);
  uint8_t* const out = b.output();
  uint16_t* const predictions = d.predictions;

  // The first two symbols are bytes whatever they decode to.
  int symbol = 0;
  bits = decode_symbol_apart<literal_leaf_base>(literal_tree<Lazy>(d, 0), bits, &symbol);
  if (symbol < 0) return false;
  out[0] = static_cast<uint8_t>(symbol);
  bits = decode_symbol_apart<literal_leaf_base>(literal_tree<Lazy>(d, out[0] & 0x7F), bits, &symbol);
  if (symbol < 0) return false;
  out[1] = static_cast<uint8_t>(symbol);

  uint32_t produced = 2;
  uint32_t last = out[1];  // the latest output byte, whose low bits pick the tree
  uint32_t before = out[0];  // the byte in front of it
  for (;;) {
    symbol = decode_symbol<literal_leaf_base>(literal_tree<Lazy>(d, last & 0x7F), bits);
    if (symbol < 0) return false;
    if (symbol == static_cast<int>(end_of_block)) {
      // Whole bytes left unread mean the block is not what it claims.
      if (bits.bytes_fetched() != input_size) return false;
      *output_size = produced;
      return true;
    }
    if (produced == zar_block_size) return false;
    out[produced++] = static_cast<uint8_t>(symbol);
    const uint32_t b1 = static_cast<uint32_t>(symbol);
    const uint32_t b2 = last;
    const uint32_t b3 = before;
    before = last;
    last = b1;
    uint16_t& slot = predictions[zar_prediction_slot(b3, b2, b1)];
    const uint32_t from = slot;
    // Equal b1, b2 and slot imply equal b3, so two comparisons suffice. An
    // empty or disabled slot reads the lead bytes in front of the output;
    // whatever they hold, the outcome is decided by the slot value. One
    // branch instead of three keeps mispredictions down.
    const uint8_t* const next = out + from;
    const bool holds = (from > zar_slot_disabled) & (next[-1] == b1) & (next[-2] == b2);
    if (!holds) {
      slot = static_cast<uint16_t>(from == zar_slot_disabled ? from : produced);
      continue;
    }
    int length = decode_symbol<length_leaf_base>(d.length_tree, bits);
    if (length < 0) return false;
    slot = (length == 0 && b2 != b1) ? zar_slot_disabled : static_cast<uint16_t>(produced);
    uint32_t total = static_cast<uint32_t>(length);
    while (length == static_cast<int>(zar_length_continues)) {
      bits = decode_symbol_apart<length_leaf_base>(d.length_tree, bits, &length);
      if (length < 0) return false;
      total += static_cast<uint32_t>(length);
    }
    // Checking the sum once is equivalent to checking after every length:
    // the count only grows, and any failure fails the whole block.
    if (produced + total > zar_block_size) return false;
    assert(zar_output_lead + produced + total + 8 <= sizeof b.output_area);  // copy_match's overrun
    copy_match(out + produced, out + from, total);
    produced += total;
    last = out[produced - 1];
    before = out[produced - 2];
  }
}

}  // namespace

bool zar_decode_block(zar_model& model, zar_block_buffers& buffers, uint32_t input_size, bool is_stored,
                      uint32_t* output_size) {
  if (is_stored) {
    decode_stored(model, buffers, input_size);
    *output_size = input_size;
    return true;
  }
  if (input_size >= eager_reset_size) return decode_compressed<false>(model, buffers, input_size, output_size);
  return decode_compressed<true>(model, buffers, input_size, output_size);
}

void zar_init_model(zar_model& model) {
  init_tree(model.fresh_literal_tree, literal_leaf_base);
  std::memset(model.tree_block, 0, sizeof model.tree_block);
  model.block_number = 0;
  for (uint32_t b = 0; b < 256; ++b) model.substitution[b] = static_cast<uint8_t>(b);
}

void zar_init_buffers(zar_block_buffers& buffers) {
  // The bytes in front of the output, which a prediction test may read.
  std::memset(buffers.output_area, 0, zar_output_lead);
}

namespace {

// The last state given back, kept for the next entry with its workers'
// memory. Most entries are small, and a fresh state of some 200 KiB for
// each cost, with a C library that maps every large block anew and unmaps
// it when freed (musl, which the Linux stub uses), a map, an unmap and a
// page fault for each 4 KiB: testing many small files took four times as
// long.
std::atomic<zar_decoder*> spare_decoder{nullptr};

}  // namespace

error_code zar_create(method_handle* handle, worker_context* workers) {
  zar_decoder* decoder = spare_decoder.exchange(nullptr);
  // Default-initialised: only what a block reads before writing is cleared.
  if (decoder == nullptr) decoder = new (std::nothrow) zar_decoder;
  if (decoder == nullptr) return out_of_memory;
  zar_init_model(decoder->model);
  zar_init_buffers(decoder->buffers);
  decoder->workers = workers;
  *handle = decoder;
  return ok;
}

error_code zar_destroy(method_handle handle) {
  if (handle == nullptr) return invalid_handle;
  zar_decoder* const given = static_cast<zar_decoder*>(handle);
  zar_decoder* dropped = spare_decoder.exchange(given);
  // The one with the workers' memory stays, when only one has it.
  if (dropped != nullptr && dropped->parallel != nullptr && given->parallel == nullptr)
    dropped = spare_decoder.exchange(dropped);
  delete dropped;
  return ok;
}

namespace {

error_code run_blocks(zar_decoder& decoder, unsigned threads, read_callback read, write_callback write,
                      void* context) {
  uint32_t position = 0;  // stored bytes taken
  decoder.ran_on_workers = false;
  for (uint32_t block = 0;; ++block) {
    uint8_t header[zar_header_size];
    const int got = read(header, zar_header_size, context);
    if (got == 0) return ok;
    if (got != static_cast<int>(zar_header_size)) return archive_corrupted;
    const uint16_t value = load_be16(header);
    // A third block makes the entry worth the threads; one or two blocks
    // are decoded here before they could be started.
    if (block == 2 && threads > 1) {
      error_code result = ok;
      if (zar_run_parallel(decoder, threads, value, position, read, write, context, &result)) {
        decoder.ran_on_workers = true;
        return result;
      }
    }
    const uint32_t size = zar_header_block_size(value);
    if (read(decoder.buffers.input, size, context) != static_cast<int>(size)) return archive_corrupted;
    position += zar_header_size + size;
    uint32_t output_size = 0;
    if (!zar_decode_block(decoder.model, decoder.buffers, size, (value & zar_stored_flag) != 0, &output_size))
      return unknown_error;
    if (write(decoder.buffers.output(), output_size, position, context) == 0) return output_no_space;
  }
}

}  // namespace

error_code zar_run(method_handle handle, read_callback read, write_callback write, void* context) {
  if (handle == nullptr) return invalid_handle;
  auto& decoder = *static_cast<zar_decoder*>(handle);
  const unsigned threads = decoder.workers != nullptr ? zar_decode_threads(*decoder.workers) : 1;
  return run_blocks(decoder, threads, read, write, context);
}

bool zar_ran_on_workers(method_handle handle) {
  return handle != nullptr && static_cast<const zar_decoder*>(handle)->ran_on_workers;
}

error_code zar_decode(const std::string& stream, std::string* output, worker_context* workers) {
  output->clear();
  method_handle handle = nullptr;
  const error_code made = zar_create(&handle, workers);
  if (made != ok) return made;
  const error_code result = run_method(zar_method, handle, stream.data(), stream.size(), output);
  zar_destroy(handle);
  return result;
}

}  // namespace zark
