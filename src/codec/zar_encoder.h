// The ZAR method's encoder: the mirror of the decoder's model (the same code
// trees and updates, prediction table, slot rules and block limits), turning
// input into blocks that zar_method decodes back.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "codec/code_tree.h"
#include "codec/zar_decoder.h"

namespace zark {

// The most bytes one encoded block takes, header included.
constexpr uint32_t zar_max_encoded_block = zar_header_size + zar_block_size;

// The encoder's half of the code trees, with parent links so that a
// symbol's code can be read from its leaf upwards, and the bit output of
// one compressed block. About 260 KiB: allocate it on the heap. A literal
// tree is given its initial shape when a block first uses it, as in the
// decoder, so that a small block does not pay for all 128.
class zar_symbol_writer {
 public:
  zar_symbol_writer();

  // Starts a block: fresh trees, bits going to out[0..capacity).
  void begin(uint8_t* out, uint32_t capacity);
  // A literal (0..255, or end_of_block) with the tree of `context` (0..127).
  void put_literal(uint32_t context, uint32_t symbol);
  // A length 0..31 with the length tree.
  void put_length(uint32_t length);
  // True once the bits no longer fit in the capacity.
  bool overflowed() const { return bits_.overflowed(); }
  // Whole bytes written so far.
  uint32_t size() const { return bits_.size(); }
  // Pads the last byte with zero bits. The number of bytes written, or 0
  // when they did not fit.
  uint32_t finish() { return finish_bits(bits_); }

 private:
  // The encoder codes with the trees directly, the bit output held in a
  // local of its loop, which the compiler can keep in registers.
  friend class zar_encoder;

  // Gives the literal tree of `context` its initial shape if this block
  // has not used it yet.
  void ready_literal_tree(uint32_t context) {
    if (tree_block_[context] != block_number_) {
      std::memcpy(literal_trees_[context], fresh_literal_tree_, sizeof fresh_literal_tree_);
      std::memcpy(literal_links_[context], fresh_literal_links_, sizeof fresh_literal_links_);
      tree_block_[context] = block_number_;
    }
  }

  uint16_t literal_trees_[zar_literal_tree_count][literal_tree_slots];
  uint16_t literal_links_[zar_literal_tree_count][literal_leaf_base + literal_symbol_count];
  uint16_t fresh_literal_tree_[literal_tree_slots];
  uint16_t fresh_literal_links_[literal_leaf_base + literal_symbol_count];
  uint32_t tree_block_[zar_literal_tree_count] = {};  // the block that last used each tree
  uint32_t block_number_ = 0;
  uint16_t length_tree_[length_tree_slots];
  uint16_t length_links_[length_leaf_base + length_symbol_count];
  bit_writer bits_;
};

// One encoder serves any number of blocks and entries; it allocates its
// state once.
class zar_encoder {
 public:
  zar_encoder();
  ~zar_encoder();
  zar_encoder(const zar_encoder&) = delete;
  zar_encoder& operator=(const zar_encoder&) = delete;

  // Encodes one block of 1..32,768 input bytes: writes the 2-byte header and
  // the block bytes to out (room for zar_max_encoded_block bytes) and
  // returns the number written; 0 for an empty input. A block that would
  // not shrink (always so for one byte) is written stored.
  uint32_t encode_block(const uint8_t* in, uint32_t size, uint8_t* out);

  // Codes 2..32,768 input bytes as the bytes of a compressed block (no
  // header), giving up once more than `capacity` bytes are needed. The
  // number of bytes written, or 0 when they did not fit.
  // With `give_up_early`, a large block whose first quarter has not shrunk
  // is given up there too.
  uint32_t encode_compressed(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity,
                             bool give_up_early = false);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The ZAR stream of `data`: 32,768-byte blocks, the last one shorter.
std::string zar_encode(const std::string& data);

}  // namespace zark
