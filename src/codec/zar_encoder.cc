#include "codec/zar_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "support/byte_order.h"

namespace zark {

zar_symbol_writer::zar_symbol_writer() {
  init_tree(fresh_literal_tree_, literal_leaf_base);
  init_tree_links(fresh_literal_links_, literal_leaf_base + literal_symbol_count);
}

void zar_symbol_writer::begin(uint8_t* out, uint32_t capacity) {
  if (++block_number_ == 0) {
    // After 2^32 blocks the numbers come round: start the marks afresh.
    std::memset(tree_block_, 0, sizeof tree_block_);
    block_number_ = 1;
  }
  init_tree(length_tree_, length_leaf_base);
  init_tree_links(length_links_, length_leaf_base + length_symbol_count);
  bits_ = bit_writer();
  bits_.out = out;
  bits_.capacity = capacity;
}

namespace {

#if defined(__GNUC__)
#define ZARK_LAMBDA_INLINE __attribute__((always_inline))
#else
#define ZARK_LAMBDA_INLINE
#endif

// Codes the leaf's symbol and applies the decoder's update. The code is the
// path from the root, read here from the leaf upwards through the parent
// links; the update's exchanges (semi_splay's, moving the parent links
// too) are done on the way, pair by pair from the leaf. That gives the same
// tree as semi_splay's order from the root: each exchange touches only the
// two nodes of its own pair, and the code is taken from the slots as they
// were before.
ZARK_ALWAYS_INLINE void put_symbol(uint16_t* tree, uint16_t* links, uint32_t leaf, bit_writer& bits) {
  uint16_t path[max_code_length];  // the slots passed, leaf first
  uint64_t code = 0;               // their bits, the leaf's lowest (while n <= 64)
  uint32_t n = 0;
  for (uint32_t node = leaf;;) {
    const uint32_t to_g = links[node];  // the slot in r that holds g
    assert(n < max_code_length);        // no code is longer
    path[n] = static_cast<uint16_t>(to_g);
    code |= static_cast<uint64_t>(to_g & 1) << (n & 63);
    ++n;
    const uint32_t r = to_g >> 1;
    if (r == 0) break;
    const uint32_t to_r = links[r];  // the slot in q that holds r
    assert(n < max_code_length);
    path[n] = static_cast<uint16_t>(to_r);
    code |= static_cast<uint64_t>(to_r & 1) << (n & 63);
    ++n;
    // g changes places with its uncle s, the other child of q.
    const uint16_t g = tree[to_g];
    const uint16_t s = tree[to_r ^ 1];
    tree[to_g] = s;
    tree[to_r ^ 1] = g;
    links[tree_ref_node(s)] = static_cast<uint16_t>(to_g);
    links[tree_ref_node(g)] = static_cast<uint16_t>(to_r ^ 1);
    node = to_r >> 1;
    if (node == 0) break;
  }
  if (n <= 32) {
    put_bits(bits, code, n);
    return;
  }
  // Codes this long come only from trees that grew lopsided: take the bits
  // from the path, root first, 32 at a time.
  for (uint32_t i = n; i > 0;) {
    const uint32_t take = i < 32 ? i : 32;
    uint64_t part = 0;
    for (uint32_t k = 0; k < take; ++k) part = part << 1 | (path[i - 1 - k] & 1);
    put_bits(bits, part, take);
    i -= take;
  }
}

}  // namespace

void zar_symbol_writer::put_literal(uint32_t context, uint32_t symbol) {
  ready_literal_tree(context);
  put_symbol(literal_trees_[context], literal_links_[context], literal_leaf_base + symbol, bits_);
}

void zar_symbol_writer::put_length(uint32_t length) {
  put_symbol(length_tree_, length_links_, length_leaf_base + length, bits_);
}

// Blocks shorter than four times this are always coded whole.
constexpr uint32_t early_check_size = 2048;

struct zar_encoder::state {
  zar_symbol_writer writer;
  uint16_t predictions[zar_prediction_slots];
};

zar_encoder::zar_encoder() : state_(new state()) {}

zar_encoder::~zar_encoder() = default;

uint32_t zar_encoder::encode_compressed(const uint8_t* in, uint32_t size, uint8_t* out,
                                        uint32_t capacity, bool give_up_early) {
  if (size < 2 || size > zar_block_size) return 0;
  zar_symbol_writer& writer = state_->writer;
  uint16_t* const predictions = state_->predictions;
  std::memset(predictions, 0, sizeof state_->predictions);
  writer.begin(out, capacity);
  // A copy of the bit output that the loop can keep in registers.
  bit_writer bits = writer.bits_;
  auto put_literal = [&](uint32_t context, uint32_t symbol) ZARK_LAMBDA_INLINE {
    writer.ready_literal_tree(context);
    put_symbol(writer.literal_trees_[context], writer.literal_links_[context], literal_leaf_base + symbol, bits);
  };
  auto put_length = [&](uint32_t length) ZARK_LAMBDA_INLINE {
    put_symbol(writer.length_tree_, writer.length_links_, length_leaf_base + length, bits);
  };

  put_literal(0, in[0]);
  put_literal(in[0] & 0x7F, in[1]);
  uint32_t pos = 2;
  // Bytes that have not shrunk by the first quarter of a large block are
  // taken for incompressible: the block is then stored without coding the
  // rest, which would cost as much as coding a compressible block.
  uint32_t checkpoint = give_up_early && size >= 4 * early_check_size ? size / 4 : UINT32_MAX;
  while (pos < size) {
    put_literal(in[pos - 1] & 0x7F, in[pos]);
    ++pos;
    if (bits.overflowed()) return 0;
    if (pos >= checkpoint) {
      if (bits.size() >= pos) return 0;
      checkpoint = UINT32_MAX;
    }

    // The decoder's prediction step, with the match chosen here.
    const uint32_t b1 = in[pos - 1];
    const uint32_t b2 = in[pos - 2];
    uint16_t& slot = predictions[zar_prediction_slot(in[pos - 3], b2, b1)];
    const uint32_t from = slot;
    if (from == zar_slot_disabled) continue;
    if (from == zar_slot_empty || in[from - 1] != b1 || in[from - 2] != b2) {
      slot = static_cast<uint16_t>(pos);
      continue;
    }
    // Longest match, the source allowed to run into the bytes it produces;
    // eight bytes compared at a time while eight are left.
    const uint32_t room = size - pos;
    uint32_t match = 0;
    for (;;) {
      if (match + 8 > room) {
        while (match < room && in[from + match] == in[pos + match]) ++match;
        break;
      }
      uint64_t a, b;
      std::memcpy(&a, in + from + match, 8);
      std::memcpy(&b, in + pos + match, 8);
      if (a != b) {
        // The first differing byte is the lowest one.
        static_assert(host_is_little_endian, "the first byte in memory is the word's lowest");
        match += static_cast<uint32_t>(__builtin_ctzll(a ^ b)) / 8;
        break;
      }
      match += 8;
    }
    slot = (match == 0 && b2 != b1) ? zar_slot_disabled : static_cast<uint16_t>(pos);
    uint32_t rest = match;
    for (; rest >= zar_length_continues; rest -= zar_length_continues)
      put_length(zar_length_continues);
    put_length(rest);
    pos += match;
  }
  put_literal(in[pos - 1] & 0x7F, end_of_block);
  return finish_bits(bits);
}

uint32_t zar_encoder::encode_block(const uint8_t* in, uint32_t size, uint8_t* out) {
  if (size == 0 || size > zar_block_size) return 0;
  // Worth it only when strictly shorter than the input.
  const uint32_t packed =
      size >= 2 ? encode_compressed(in, size, out + zar_header_size, size - 1, true) : 0;
  if (packed != 0) {
    store_be16(out, static_cast<uint16_t>(packed));
    return zar_header_size + packed;
  }
  const uint32_t header = zar_stored_flag | (size & zar_size_mask);
  store_be16(out, static_cast<uint16_t>(header));
  // Stored bytes go through the inverse of the decoder's substitution,
  // which is the identity.
  std::memcpy(out + zar_header_size, in, size);
  return zar_header_size + size;
}

std::string zar_encode(const std::string& data) {
  zar_encoder encoder;
  std::string stream;
  uint8_t block[zar_max_encoded_block];
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t at = 0; at < data.size(); at += zar_block_size) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(zar_block_size, data.size() - at));
    const uint32_t written = encoder.encode_block(in + at, size, block);
    stream.append(reinterpret_cast<const char*>(block), written);
  }
  return stream;
}

}  // namespace zark
