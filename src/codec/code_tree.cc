#include "codec/code_tree.h"

namespace zark {

void init_tree(tree_node* tree, uint32_t internal_count) {
  for (uint32_t i = 0; i < internal_count; ++i) {
    tree[i].child[0] = static_cast<uint16_t>(2 * i + 1);
    tree[i].child[1] = static_cast<uint16_t>(2 * i + 2);
  }
}

void init_tree_links(uint16_t* links, uint32_t node_count) {
  // Node j = 2i + 1 + side hangs below node i: the link (i << 1) | side is j - 1.
  links[0] = 0;
  for (uint32_t j = 1; j < node_count; ++j) links[j] = static_cast<uint16_t>(j - 1);
}

}  // namespace zark
