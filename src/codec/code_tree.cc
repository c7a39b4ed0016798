/*
 * Builds the starting shape of the code trees and their parent links, and walks codes too long for
 * one window bit by bit.
 */
#include "codec/code_tree.h"

namespace zark {

// In the length tree the last slot, 61, holds node 62, the leaf of length 31.
void init_tree(uint16_t* tree, uint32_t internal_count) {
  // Slot j holds node j + 1.
  for (uint32_t j = 0; j < 2 * internal_count; ++j) tree[j] = static_cast<uint16_t>(tree_ref(j + 1));
}

void init_tree_links(uint16_t* links, uint32_t node_count) {
  links[0] = 0;
  for (uint32_t j = 1; j < node_count; ++j) links[j] = static_cast<uint16_t>(j - 1);
}

uint32_t walk_long_code(const uint16_t* tree, uint32_t leaf_base, const uint8_t* data,
                        uint32_t start, uint16_t* path) {
  uint32_t n = 0;
  uint32_t ref = 0;
  do {
    const uint32_t at = start + n;
    const uint32_t bit = data[at >> 3] >> (7 - (at & 7)) & 1;
    const uint32_t offset = ref + bit * sizeof(uint16_t);
    path[n++] = static_cast<uint16_t>(offset);
    ref = tree[offset / sizeof(uint16_t)];
  } while (ref < tree_ref(leaf_base));
  // References reach at most 4 * 512 = 2048, so the lower 16 bits hold them.
  return n << 16 | ref;
}

}  // namespace zark
