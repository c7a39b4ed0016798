// Adaptive binary code trees of the ZAR method. A tree is an array of
// internal nodes, each with two child numbers; a child number below the
// tree's leaf base names an internal node, any other the leaf of symbol
// (number - leaf base). The root is node 0. After every coded symbol both
// sides lift its leaf with the same semi-splaying update, so encoder and
// decoder keep identical trees without counting anything.
#pragma once

#include <cstdint>

namespace zark {

struct tree_node {
  uint16_t child[2];  // followed on a 0 bit and on a 1 bit
};

// Literal trees: byte values 0..255 and the end-of-block symbol 256.
constexpr uint32_t literal_leaf_base = 256;
constexpr uint32_t literal_symbol_count = 257;
constexpr uint32_t end_of_block = 256;
// The length tree: lengths 0..31.
constexpr uint32_t length_leaf_base = 31;
constexpr uint32_t length_symbol_count = 32;
// No leaf lies deeper than the number of internal nodes.
constexpr uint32_t max_code_length = literal_leaf_base;

// Gives a tree of `internal_count` nodes its initial shape: node i has the
// children 2i+1 and 2i+2, a complete tree in heap order.
void init_tree(tree_node* tree, uint32_t internal_count);

// Parent links for the encoder, indexed by node number (internal or leaf):
// (parent << 1) | side. The initial shape's links, node - 1 for every
// node but the root, are set for `node_count` = leaf base + symbol count.
void init_tree_links(uint16_t* links, uint32_t node_count);

// Semi-splaying update for the path path[0..n) (bits, root first) of the
// symbol just coded: pairs of steps counted from the leaf upwards each lift
// the lower node into the place of its uncle, so the leaf ends at about half
// its former depth. Touches only the nodes on the path.
inline void semi_splay(tree_node* tree, const uint8_t* path, uint32_t n) {
  uint32_t k = n & 1;
  uint32_t q = k ? tree[0].child[path[0]] : 0;
  while (k < n) {
    const uint32_t a = path[k];
    const uint32_t b = path[k + 1];
    k += 2;
    const uint32_t r = tree[q].child[a];
    const uint32_t g = tree[r].child[b];
    tree[r].child[b] = tree[q].child[a ^ 1];
    tree[q].child[a ^ 1] = static_cast<uint16_t>(g);
    q = g;
  }
}

// The same update, also moving the parent links of the exchanged nodes.
inline void semi_splay_linked(tree_node* tree, uint16_t* links, const uint8_t* path, uint32_t n) {
  uint32_t k = n & 1;
  uint32_t q = k ? tree[0].child[path[0]] : 0;
  while (k < n) {
    const uint32_t a = path[k];
    const uint32_t b = path[k + 1];
    k += 2;
    const uint32_t r = tree[q].child[a];
    const uint32_t g = tree[r].child[b];
    const uint32_t s = tree[q].child[a ^ 1];
    tree[r].child[b] = static_cast<uint16_t>(s);
    tree[q].child[a ^ 1] = static_cast<uint16_t>(g);
    links[s] = static_cast<uint16_t>(r << 1 | b);
    links[g] = static_cast<uint16_t>(q << 1 | (a ^ 1));
    q = g;
  }
}

// Padding that must follow the bytes a bit_reader reads: a walk may look
// at most max_code_length bits plus one 8-byte load past the last byte.
constexpr uint32_t bit_reader_padding = max_code_length / 8 + 16;

// Bits of a block, most significant first. Only the count of bits taken is
// kept: a byte counts as fetched once its first bit is taken, which is the
// fetch-on-demand rule the end-of-block test depends on. The bytes must be
// followed by bit_reader_padding readable bytes.
struct bit_reader {
  const uint8_t* data;
  uint32_t position;  // bits taken
  uint32_t limit;     // 8 * number of bytes

  // Bytes whose first bit has been taken.
  uint32_t bytes_fetched() const { return (position + 7) >> 3; }
};

inline uint64_t load_be64(const uint8_t* p) {
  return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
         static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
         static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
         static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

// Walks `tree` from the root one bit per step to a leaf, applies the update
// and returns the symbol. Returns -1, leaving tree and reader unchanged,
// when the code runs past the last byte.
template <uint32_t LeafBase>
inline int decode_symbol(tree_node* tree, bit_reader& bits) {
  uint8_t path[max_code_length];
  const uint32_t start = bits.position;
  uint64_t window = load_be64(bits.data + (start >> 3)) << (start & 7);
  uint32_t available = 64 - (start & 7);  // at least 57 bits
  uint32_t n = 0;
  uint32_t node = 0;
  do {
    // Only a literal code can outgrow one window.
    if (LeafBase > 57 && n == available) {
      const uint32_t at = start + n;
      window = load_be64(bits.data + (at >> 3)) << (at & 7);
      available = n + 64 - (at & 7);
    }
    const uint32_t bit = static_cast<uint32_t>(window >> 63);
    window <<= 1;
    path[n++] = static_cast<uint8_t>(bit);
    node = tree[node].child[bit];
  } while (node < LeafBase);
  if (start + n > bits.limit) return -1;
  bits.position = start + n;
  semi_splay(tree, path, n);
  return static_cast<int>(node - LeafBase);
}

}  // namespace zark
