// Each load and store pinned to its exact bytes, and each store read back
// by its load.
#include "support/byte_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zark {
namespace {

// One row for any width: the value is widened to 64 bits, `what` selects the load and store pair,
// and the length of `bytes` is the width under test.
struct byte_order_case {
  const char* what;
  uint64_t value;
  std::vector<uint8_t> bytes;
};

TEST(byte_order, loads_and_stores_put_each_byte_in_its_place) {
  // Values with the top bit set, such as 0xFE000081, catch a load that sign-extends: it would
  // compare as 0xFFFFFFFFFE000081.
  const byte_order_case cases[] = {
      {"be16", 0x1234, {0x12, 0x34}},
      {"be16", 0xFF01, {0xFF, 0x01}},
      {"be32", 0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {"be32", 0xFE000081, {0xFE, 0x00, 0x00, 0x81}},
      {"be64", 0x0123456789ABCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"be64", 0xFF000000000000FE, {0xFF, 0, 0, 0, 0, 0, 0, 0xFE}},
      {"le16", 0x1234, {0x34, 0x12}},
      {"le32", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {"le32", 0xFE000081, {0x81, 0x00, 0x00, 0xFE}},
  };
  for (const byte_order_case& c : cases) {
    const std::string kind = c.what;
    SCOPED_TRACE(kind + " " + std::to_string(c.value));
    // A guard byte on each side catches a store that writes too much.
    std::vector<uint8_t> stored(c.bytes.size() + 2, 0xAA);
    // Starting one byte in also gives the store an odd address, so it cannot depend on alignment.
    uint8_t* at = stored.data() + 1;
    uint64_t loaded = 0;
    if (kind == "be16") {
      store_be16(at, static_cast<uint16_t>(c.value));
      // Loads read the table's bytes, not the stored ones, so matching mistakes in a load and its
      // store cannot cancel out.
      loaded = load_be16(c.bytes.data());
    } else if (kind == "be32") {
      store_be32(at, static_cast<uint32_t>(c.value));
      loaded = load_be32(c.bytes.data());
    } else if (kind == "be64") {
      store_be64(at, c.value);
      loaded = load_be64(c.bytes.data());
    } else if (kind == "le16") {
      store_le16(at, static_cast<uint16_t>(c.value));
      loaded = load_le16(c.bytes.data());
    } else {
      // Any kind not named above ends up here as le32, so a new kind needs its own branch.
      store_le32(at, static_cast<uint32_t>(c.value));
      loaded = load_le32(c.bytes.data());
    }
    EXPECT_EQ(loaded, c.value);
    EXPECT_EQ(std::vector<uint8_t>(at, at + c.bytes.size()), c.bytes);
    EXPECT_EQ(stored.front(), 0xAA);
    EXPECT_EQ(stored.back(), 0xAA);
  }
}

TEST(byte_order, appends_grow_the_string_big_endian) {
  std::string out = "x";
  append_be16(out, 0xABCD);
  append_be32(out, 0x01020304);
  // One byte kept, two and four appended: seven in all.
  EXPECT_EQ(out, std::string("x\xAB\xCD\x01\x02\x03\x04", 7));
}

}  // namespace
}  // namespace zark
