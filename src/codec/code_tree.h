// Adaptive binary code trees of the ZAR method. Internal node i has two
// children, followed on a 0 and on a 1 bit; a child number below the tree's
// leaf base names an internal node, any other the leaf of symbol
// (number - leaf base). The root is node 0. After every coded symbol both
// sides lift its leaf with the same semi-splaying update, so encoder and
// decoder keep identical trees without counting anything.
#pragma once

#include <cstdint>

#include "codec/bit_stream.h"

namespace zark {

// A tree is stored as its child slots: slot 2i + b holds the child of
// node i on bit b, as a reference, four times the child's number. For an
// internal child that is the byte offset of its first slot, so a walk steps
// with one load from the tree's address plus the reference, unscaled (see
// decode_symbol).
constexpr uint32_t tree_ref_shift = 2;
inline uint32_t tree_ref(uint32_t node) { return node << tree_ref_shift; }
inline uint32_t tree_ref_node(uint32_t ref) { return ref >> tree_ref_shift; }
inline uint32_t tree_child(const uint16_t* tree, uint32_t node, uint32_t bit) {
  return tree_ref_node(tree[2 * node + bit]);
}

// The slot at byte offset `offset` of a tree.
ZARK_ALWAYS_INLINE uint16_t& tree_slot_at(uint16_t* tree, uint32_t offset) {
  return *reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(tree) + offset);
}

// Literal trees: byte values 0..255 and the end-of-block symbol 256.
constexpr uint32_t literal_leaf_base = 256;
constexpr uint32_t literal_symbol_count = 257;
constexpr uint32_t end_of_block = 256;
// The length tree: lengths 0..31.
constexpr uint32_t length_leaf_base = 31;
constexpr uint32_t length_symbol_count = 32;
// Child slots of a tree: two per internal node.
constexpr uint32_t literal_tree_slots = 2 * literal_leaf_base;
constexpr uint32_t length_tree_slots = 2 * length_leaf_base;
// No leaf lies deeper than the number of internal nodes.
constexpr uint32_t max_code_length = literal_leaf_base;

// Gives a tree of `internal_count` nodes its initial shape: node i has the
// children 2i+1 and 2i+2, a complete tree in heap order.
void init_tree(uint16_t* tree, uint32_t internal_count);

// Parent links for the encoder, indexed by node number (internal or leaf):
// the index of the slot that refers to the node. In the initial shape node j
// sits in slot j - 1. Sets `node_count` = leaf base + symbol count links.
void init_tree_links(uint16_t* links, uint32_t node_count);

// Semi-splaying update after coding a symbol whose path passed the slots
// at the byte offsets path[0..n) (root first). Pairs of steps, counted from
// the leaf upwards, each exchange the lower node (the grandchild g) with its
// uncle s, so the leaf ends at about half its former depth. The slots of the
// path stay valid while the exchanges run from the root down, because each
// exchange writes only slots that lie off the rest of the path.
ZARK_ALWAYS_INLINE void semi_splay(uint16_t* tree, const uint16_t* path, uint32_t n) {
  const uint16_t* const end = path + n;
  for (const uint16_t* pair = path + (n & 1); pair != end; pair += 2) {
    uint16_t& to_g = tree_slot_at(tree, pair[1]);       // in r, towards the path
    uint16_t& to_s = tree_slot_at(tree, pair[0] ^ 2u);  // in q, off the path
    const uint16_t g = to_g;
    to_g = to_s;
    to_s = g;
  }
}

// Padding that must follow the bytes a bit_reader reads: a walk that runs
// past the end looks at most max_code_length bits, or one 8-byte load, past
// the last byte before it is found out.
constexpr uint32_t bit_reader_padding = max_code_length / 8 + 16;

// The walk of decode_symbol for codes that may be longer than one window:
// the leaf's reference, and the length of the path in the upper 16 bits.
uint32_t walk_long_code(const uint16_t* tree, uint32_t leaf_base, const uint8_t* data,
                        uint32_t start, uint16_t* path);

// Walks `tree` from the root one bit per step to a leaf, applies the update
// and returns the symbol. Returns -1, leaving tree and reader unchanged,
// when the code runs past the last byte.
template <uint32_t LeafBase>
ZARK_ALWAYS_INLINE int decode_symbol(uint16_t* tree, bit_reader& bits) {
  uint16_t path[max_code_length];
  const uint32_t start = bits.position;
  uint64_t window = bits.window(start);
  uint16_t* step = path;
  uint32_t ref = 0;  // the root's first slot
  // Past the window's valid bits the walk reads zeros, but it still ends
  // within max_code_length steps; a walk that went that far is redone.
  do {
    const uint32_t bit = static_cast<uint32_t>(window >> 63);
    window <<= 1;
    *step++ = static_cast<uint16_t>(ref + 2 * bit);
    // The side pointer does not depend on the previous load, which leaves
    // a single load per step on the chain from node to node, its address
    // the side plus the reference. The empty asm keeps the compiler from
    // folding the bit back into the index, which would put an addition on
    // that chain.
    const char* side = reinterpret_cast<const char*>(tree) + 2 * bit;
#if defined(__GNUC__)
    asm("" : "+r"(side));
#endif
    ref = *reinterpret_cast<const uint16_t*>(side + ref);
  } while (ref < tree_ref(LeafBase));
  auto n = static_cast<uint32_t>(step - path);
  if (LeafBase * 2 > window_bits && n > window_bits) {
    ref = walk_long_code(tree, LeafBase, bits.data, start, path);
    n = static_cast<uint32_t>(ref >> 16);
    ref &= 0xFFFF;
  }
  if (start + n > bits.limit) return -1;
  bits.position = start + n;
  semi_splay(tree, path, n);
  return static_cast<int>(tree_ref_node(ref) - LeafBase);
}

}  // namespace zark
