#include "writer/zar_encoder.h"

#include <algorithm>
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
  out_ = out;
  capacity_ = capacity;
  size_ = 0;
  bits_ = 0;
  bit_count_ = 0;
  overflowed_ = false;
}

void zar_symbol_writer::put_literal(uint32_t context, uint32_t symbol) {
  if (tree_block_[context] != block_number_) {
    std::memcpy(literal_trees_[context], fresh_literal_tree_, sizeof fresh_literal_tree_);
    std::memcpy(literal_links_[context], fresh_literal_links_, sizeof fresh_literal_links_);
    tree_block_[context] = block_number_;
  }
  put_symbol(literal_trees_[context], literal_links_[context], literal_leaf_base + symbol);
}

void zar_symbol_writer::put_length(uint32_t length) {
  put_symbol(length_tree_, length_links_, length_leaf_base + length);
}

void zar_symbol_writer::put_byte(uint32_t byte) {
  if (size_ == capacity_) {
    overflowed_ = true;
    return;
  }
  out_[size_++] = static_cast<uint8_t>(byte);
}

void zar_symbol_writer::put_symbol(uint16_t* tree, uint16_t* links, uint32_t leaf) {
  // The code is the path from the root: collect its slots from the leaf up.
  uint16_t buffer[max_code_length];
  uint16_t* const end = buffer + max_code_length;
  uint16_t* path = end;
  for (uint32_t node = leaf; node != 0;) {
    const uint32_t slot = links[node];
    *--path = static_cast<uint16_t>(slot);
    node = slot >> 1;
  }
  const uint32_t n = static_cast<uint32_t>(end - path);
  for (uint32_t i = 0; i < n; ++i) {
    bits_ = bits_ << 1 | (path[i] & 1);
    if (++bit_count_ == 8) {
      put_byte(bits_);
      bits_ = 0;
      bit_count_ = 0;
    }
  }
  semi_splay_linked(tree, links, path, n);
}

uint32_t zar_symbol_writer::finish() {
  if (bit_count_ != 0) {
    put_byte(bits_ << (8 - bit_count_));
    bits_ = 0;
    bit_count_ = 0;
  }
  return overflowed_ ? 0 : size_;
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

  writer.put_literal(0, in[0]);
  writer.put_literal(in[0] & 0x7F, in[1]);
  uint32_t pos = 2;
  // Bytes that have not shrunk by the first quarter of a large block are
  // taken for incompressible: the block is then stored without coding the
  // rest, which would cost as much as coding a compressible block.
  uint32_t checkpoint = give_up_early && size >= 4 * early_check_size ? size / 4 : UINT32_MAX;
  while (pos < size) {
    writer.put_literal(in[pos - 1] & 0x7F, in[pos]);
    ++pos;
    if (writer.overflowed()) return 0;
    if (pos >= checkpoint) {
      if (writer.size() >= pos) return 0;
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
    // Longest match, the source allowed to run into the bytes it produces.
    const uint32_t room = size - pos;
    uint32_t match = 0;
    while (match < room && in[from + match] == in[pos + match]) ++match;
    slot = (match == 0 && b2 != b1) ? zar_slot_disabled : static_cast<uint16_t>(pos);
    uint32_t rest = match;
    for (; rest >= zar_length_continues; rest -= zar_length_continues)
      writer.put_length(zar_length_continues);
    writer.put_length(rest);
    pos += match;
  }
  writer.put_literal(in[pos - 1] & 0x7F, end_of_block);
  return writer.finish();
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
