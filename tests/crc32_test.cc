#include "support/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace zark {
namespace {

// One bit at a time, straight from the polynomial.
uint32_t reference_crc(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return ~r;
}

uint32_t crc_of(const void* p, uint32_t n) {
  uint32_t r;
  crc32_init(r);
  crc32_update(r, p, n);
  return ~r;
}

uint32_t portable_crc_of(const void* p, uint32_t n) {
  uint32_t r;
  crc32_init(r);
  crc32_update_portable(r, p, n);
  return ~r;
}

std::vector<uint8_t> random_data(size_t n, uint32_t seed) {
  const std::string bytes = testing::random_bytes(n, seed);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(crc32, known_values) {
  uint32_t r = 0;
  crc32_init(r);
  EXPECT_EQ(r, 0xFFFFFFFFu);
  crc32_update(r, "", 0);
  EXPECT_EQ(r, 0xFFFFFFFFu);
  EXPECT_EQ(~r, 0u);
  crc32_update(r, nullptr, 0);
  EXPECT_EQ(r, 0xFFFFFFFFu);

  const struct {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"123456789", 0xCBF43926u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(crc_of(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.crc) << c.bytes;
}

TEST(crc32, matches_the_bitwise_reference) {
  // Lengths from 0 to 800 cover the table version's 16-byte steps and
  // tails, and the folding versions' first 64 or 256 bytes, their 256-,
  // 64- and 16-byte steps and the tail left to the tables; each starts at
  // every alignment within 16 bytes. Both versions, whichever one this processor
  // runs by default.
  const std::vector<uint8_t> data = random_data(70000 + 16, 1);
  for (size_t start = 0; start < 16; ++start)
    for (uint32_t n = 0; n <= 800; ++n) {
      const uint32_t expected = reference_crc(data.data() + start, n);
      EXPECT_EQ(crc_of(data.data() + start, n), expected) << "start " << start << " length " << n;
      EXPECT_EQ(portable_crc_of(data.data() + start, n), expected) << "start " << start << " length " << n;
    }
  const uint32_t large = reference_crc(data.data() + 3, 70000);
  EXPECT_EQ(crc_of(data.data() + 3, 70000), large);
  EXPECT_EQ(portable_crc_of(data.data() + 3, 70000), large);
}

TEST(crc32, pieces_give_the_same_crc_as_one_update) {
  const std::vector<uint8_t> data = random_data(5000, 2);
  uint32_t whole;
  crc32_init(whole);
  crc32_update(whole, data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_EQ(~whole, reference_crc(data.data(), data.size()));

  // Fixed piece sizes around the 16- and 64-byte steps, then random ones,
  // so that pieces start at every offset and end in every tail length.
  for (uint32_t piece : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 100u, 127u, 128u, 129u, 1000u}) {
    uint32_t r;
    crc32_init(r);
    for (size_t at = 0; at < data.size(); at += piece)
      crc32_update(r, data.data() + at, static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at)));
    EXPECT_EQ(r, whole) << "pieces of " << piece;
  }
  std::mt19937 gen(3);
  for (int round = 0; round < 20; ++round) {
    uint32_t r;
    crc32_init(r);
    size_t at = 0;
    while (at < data.size()) {
      const size_t n = std::min<size_t>(gen() % 300, data.size() - at);  // empty pieces included
      crc32_update(r, data.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
    EXPECT_EQ(r, whole) << "round " << round;
  }
}

}  // namespace
TEST(crc32, combine_joins_pieces_folded_apart) {
  const std::vector<uint8_t> data = random_data(5000, 4);
  uint32_t whole;
  crc32_init(whole);
  crc32_update(whole, data.data(), static_cast<uint32_t>(data.size()));
  // Splits at the ends, around byte and bit boundaries of the length, and
  // into several pieces, each folded from a register of 0.
  for (uint32_t piece : {1u, 7u, 8u, 255u, 256u, 1000u, 4999u, 5000u}) {
    uint32_t r;
    crc32_init(r);
    for (size_t at = 0; at < data.size(); at += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, data.size() - at));
      uint32_t part = 0;
      crc32_update(part, data.data() + at, n);
      r = crc32_combine(r, part, n);
    }
    EXPECT_EQ(r, whole) << "pieces of " << piece;
  }
  // An empty piece changes nothing; the register of 0 is what an empty
  // piece leaves.
  EXPECT_EQ(crc32_combine(whole, 0, 0), whole);
}

}  // namespace zark
