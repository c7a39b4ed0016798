/*
 * Checks the adaptive code trees by writing each symbol's code as text and comparing it before and
 * after decoding. Bit strings are packed into bytes and decoded through a bit_reader; a successful
 * decode also reshapes the tree, so each expected code depends on the symbols decoded before it.
 * The remaining tests cover the reader's position, its count of fetched bytes, input that ends too
 * early and codes longer than one load.
 */
#include "codec/code_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zark {
namespace {

// The code of `symbol` in a tree, as a string of '0' and '1'; empty when the
// symbol has no leaf.
std::string code_of(const uint16_t* tree, uint32_t leaf_base, uint32_t symbol,
                    uint32_t node = 0, const std::string& prefix = "") {
  // Depth-first search from the root, node 0. Child values from leaf_base up are leaves, and
  // subtracting leaf_base gives the symbol.
  for (uint32_t bit = 0; bit < 2; ++bit) {
    const uint32_t child = tree_child(tree, node, bit);
    const std::string code = prefix + static_cast<char>('0' + bit);
    if (child >= leaf_base) {
      if (child - leaf_base == symbol) return code;
    } else {
      std::string found = code_of(tree, leaf_base, symbol, child, code);
      if (!found.empty()) return found;
    }
  }
  // Empty can stand for "not found" because each leaf lies at least one bit below the root.
  return "";
}

// Bytes of a bit string, most significant first, zero-padded, followed by
// the padding a bit_reader needs.
std::vector<uint8_t> pack_bits(const std::string& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8 + bit_reader_padding, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') bytes[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return bytes;
}

// The reader is told only the bytes that hold bits, not the padding. Success must consume exactly
// the given bits, and failure must leave the position at 0.
template <uint32_t LeafBase>
int decode_bits(uint16_t* tree, const std::string& bits) {
  std::vector<uint8_t> bytes = pack_bits(bits);
  bit_reader reader(bytes.data(), static_cast<uint32_t>((bits.size() + 7) / 8));
  const int symbol = decode_symbol<LeafBase>(tree, reader);
  EXPECT_EQ(reader.position, symbol < 0 ? 0u : bits.size());
  return symbol;
}

struct literal_tree_fixture : ::testing::Test {
  uint16_t tree[literal_tree_slots];
  void SetUp() override { init_tree(tree, literal_leaf_base); }
  std::string code(uint32_t symbol) const { return code_of(tree, literal_leaf_base, symbol); }
};

// Counting nodes from 1 in heap order, symbol s sits at 257 + s, and its code is that number in
// binary without the leading 1. 0x61 gives 354, or 101100010, hence 01100010. Symbols 255 and 256
// land on 512 and 513, so they need nine bits.
TEST_F(literal_tree_fixture, InitialCodes) {
  EXPECT_EQ(code(0), "00000001");
  EXPECT_EQ(code(0x61), "01100010");
  EXPECT_EQ(code(254), "11111111");
  EXPECT_EQ(code(255), "000000000");
  EXPECT_EQ(code(256), "000000001");
}

// Each decode halves the symbol's depth, from 8 bits to 4, 2 and 1, and moves other symbols' codes
// as well.
TEST_F(literal_tree_fixture, RepeatedSymbolClimbsToTheRoot) {
  ASSERT_EQ(decode_bits<literal_leaf_base>(tree, "00000001"), 0);
  EXPECT_EQ(code(0), "1111");
  EXPECT_EQ(code(1), "111010");
  EXPECT_EQ(code(2), "111011");
  EXPECT_EQ(code(255), "111000");
  EXPECT_EQ(code(256), "111001");

  ASSERT_EQ(decode_bits<literal_leaf_base>(tree, "1111"), 0);
  EXPECT_EQ(code(0), "00");
  ASSERT_EQ(decode_bits<literal_leaf_base>(tree, "00"), 0);
  EXPECT_EQ(code(0), "1");

  // At one bit there is nothing left to climb, so the whole tree must stay the same.
  std::vector<uint16_t> before(tree, tree + literal_tree_slots);
  ASSERT_EQ(decode_bits<literal_leaf_base>(tree, "1"), 0);
  EXPECT_EQ(code(0), "1");
  EXPECT_EQ(0, std::memcmp(before.data(), tree, sizeof tree));
}

TEST_F(literal_tree_fixture, EndSymbolUpdate) {
  ASSERT_EQ(decode_bits<literal_leaf_base>(tree, "000000001"), 256);
  EXPECT_EQ(code(256), "01111");
  // Symbol 255 was the sibling of 256 and is carried up with it, from nine bits to six.
  EXPECT_EQ(code(255), "011100");
}

TEST_F(literal_tree_fixture, CodeRunningPastTheBytesFailsAndChangesNothing) {
  // Symbol 255 needs nine bits; one byte holds eight.
  std::vector<uint8_t> bytes = pack_bits("00000000");
  bit_reader reader(bytes.data(), 1);
  std::vector<uint16_t> before(tree, tree + literal_tree_slots);
  EXPECT_EQ(decode_symbol<literal_leaf_base>(tree, reader), -1);
  EXPECT_EQ(reader.position, 0u);
  EXPECT_EQ(0, std::memcmp(before.data(), tree, sizeof tree));
}

TEST(length_tree, InitialCodesAndUpdate) {
  uint16_t tree[length_tree_slots];
  init_tree(tree, length_leaf_base);
  EXPECT_EQ(code_of(tree, length_leaf_base, 0), "00000");
  EXPECT_EQ(code_of(tree, length_leaf_base, 6), "00110");
  EXPECT_EQ(code_of(tree, length_leaf_base, 31), "11111");

  // Symbol 31 climbs from five bits to three and its neighbour 30 to four, while symbol 0 in the
  // other half keeps its code.
  ASSERT_EQ(decode_bits<length_leaf_base>(tree, "11111"), 31);
  EXPECT_EQ(code_of(tree, length_leaf_base, 31), "100");
  EXPECT_EQ(code_of(tree, length_leaf_base, 30), "1010");
  EXPECT_EQ(code_of(tree, length_leaf_base, 0), "00000");
}

TEST(bit_reader_test, FetchesBytesOnlyWhenTheirFirstBitIsTaken) {
  uint16_t tree[length_tree_slots];
  init_tree(tree, length_leaf_base);
  // A second tree rehearses the first decode, because the code for length 6 must be taken from the
  // tree as it stands after that update.
  uint16_t after_first[length_tree_slots];
  init_tree(after_first, length_leaf_base);
  ASSERT_EQ(decode_bits<length_leaf_base>(after_first, "00000"), 0);
  // Length 0, then length 6 in the updated tree: the second code starts in
  // the first byte and ends in the second.
  const std::string second = code_of(after_first, length_leaf_base, 6);
  std::vector<uint8_t> bytes = pack_bits("00000" + second);
  bit_reader reader(bytes.data(), 2);
  ASSERT_EQ(decode_symbol<length_leaf_base>(tree, reader), 0);
  EXPECT_EQ(reader.position, 5u);
  EXPECT_EQ(reader.bytes_fetched(), 1u);
  ASSERT_EQ(decode_symbol<length_leaf_base>(tree, reader), 6);
  EXPECT_EQ(reader.position, 5 + second.size());
  // Holds only while the second code has more than three bits; with fewer, both codes would fit in
  // the first byte.
  EXPECT_EQ(reader.bytes_fetched(), 2u);
}

TEST(bit_reader_test, LongCodesCrossTheReaderWindow) {
  // A degenerate tree: the 0 branch is a chain to the deepest node, so the
  // symbol there has a code longer than one 64-bit load.
  uint16_t tree[literal_tree_slots];
  // Node i leads to node i + 1 on a 0 and to the leaf of symbol i + 1 on a 1. The last node's 0
  // branch is symbol 0, so each symbol has exactly one leaf.
  for (uint32_t i = 0; i < literal_leaf_base; ++i) {
    tree[2 * i] = static_cast<uint16_t>(tree_ref(i + 1 < literal_leaf_base ? i + 1 : literal_leaf_base));
    tree[2 * i + 1] = static_cast<uint16_t>(tree_ref(literal_leaf_base + 1 + i));
  }
  const std::string deepest(256, '0');
  EXPECT_EQ(code_of(tree, literal_leaf_base, 0), deepest);
  // Start at bit 3 so the walk reloads at an odd offset.
  const std::string bits = "101" + deepest;
  std::vector<uint8_t> bytes = pack_bits(bits);
  bit_reader reader(bytes.data(), static_cast<uint32_t>((bits.size() + 7) / 8), 3);
  EXPECT_EQ(decode_symbol<literal_leaf_base>(tree, reader), 0);
  EXPECT_EQ(reader.position, bits.size());
  // Even at this depth the update halves the code, from 256 bits to 128.
  EXPECT_EQ(code_of(tree, literal_leaf_base, 0).size(), 128u);
}

}  // namespace
}  // namespace zark
