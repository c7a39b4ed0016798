#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zark {
namespace {

// One reader, three rules: each case is the first character of `text` read
// by each rule, as {value, length, valid}.
TEST(utf8, one_reader_three_rules) {
  struct reading {
    uint32_t value;
    uint32_t length;
    bool valid;
  };
  const struct {
    const char* text;
    reading lenient, strict, by_lead;
  } cases[] = {
      {"A", {0x41, 1, true}, {0x41, 1, true}, {0x41, 1, true}},
      {"\xC3\xA9", {0xE9, 2, true}, {0xE9, 2, true}, {0xE9, 2, true}},
      {"\xE8\xA1\xA8", {0x8868, 3, true}, {0x8868, 3, true}, {0x8868, 3, true}},
      {"\xF0\x9F\x98\x80", {0x1F600, 4, true}, {0x1F600, 4, true}, {0x1F600, 4, true}},
      // Overlong '/': its value when lenient, refused when strict.
      {"\xC0\xAF", {0x2F, 2, true}, {0xC0, 0, false}, {0x2F, 2, true}},
      {"\xE0\x80\xAE", {0x2E, 3, true}, {0xE0, 0, false}, {0x2E, 3, true}},
      // A surrogate and a value above U+10FFFF.
      {"\xED\xA0\x80", {0xD800, 3, true}, {0xED, 0, false}, {0xD800, 3, true}},
      {"\xF4\x90\x80\x80", {0x110000, 4, true}, {0xF4, 0, false}, {0x110000, 4, true}},
      // Cut short by a byte that continues nothing, or by the end.
      {"\xE3\x81" "A", {malformed_utf8_marker, 2, false}, {0xE3, 0, false}, {0xC1, 2, true}},
      {"\xE3", {malformed_utf8_marker, 1, false}, {0xE3, 0, false}, {0xE3, 1, true}},
      // A continuation byte in lead position.
      {"\x81\x80", {0x40, 2, true}, {0x81, 0, false}, {0x81, 1, true}},
      {"\x81" "A", {malformed_utf8_marker, 1, false}, {0x81, 0, false}, {0x81, 1, true}},
      // Five- and six-byte forms, and bytes that lead none.
      {"\xF8\x88\x80\x80\x80", {0x200000, 5, true}, {0xF8, 0, false}, {0x8000, 4, true}},
      {"\xFC\x84\x80\x80\x80\x80", {0x4000000, 6, true}, {0xFC, 0, false}, {0x104000, 4, true}},
      {"\xFE\x80", {malformed_utf8_marker, 1, false}, {0xFE, 0, false}, {0x780, 2, true}},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    const struct {
      utf8_rule rule;
      reading expected;
    } rules[] = {{utf8_rule::lenient, c.lenient}, {utf8_rule::strict, c.strict}, {utf8_rule::by_lead, c.by_lead}};
    for (const auto& r : rules) {
      const utf8_char got = read_utf8(text, 0, r.rule);
      EXPECT_EQ(got.value, r.expected.value) << text << " rule " << static_cast<int>(r.rule);
      EXPECT_EQ(got.length, r.expected.length) << text << " rule " << static_cast<int>(r.rule);
      EXPECT_EQ(got.valid, r.expected.valid) << text << " rule " << static_cast<int>(r.rule);
    }
  }
}

TEST(utf8, overlong_forms_are_found) {
  EXPECT_TRUE(has_overlong_utf8("a\xC0\xAF" "b"));
  EXPECT_TRUE(has_overlong_utf8("\xE0\x80\xAE"));
  EXPECT_FALSE(has_overlong_utf8("\xC3\xA9\xE3\x81" "A"));
}

TEST(utf8, code_points_join_surrogate_pairs_only) {
  EXPECT_EQ(utf8_to_ucs4("a\xF0\x9F\x98\x80"), (ucs4_string{0x61, 0x1F600}));
  // Two surrogates written as forms of their own join as a pair would.
  EXPECT_EQ(utf8_to_ucs4("\xED\xA0\x80\xED\xB0\x80"), (ucs4_string{0x10000}));
  EXPECT_EQ(utf8_to_ucs4("\xED\xB0\x80" "b"), (ucs4_string{0xDC00, 0x62}));
  EXPECT_EQ(utf8_to_ucs4("\xEF\xBB\xBF" "c"), (ucs4_string{0x63}));  // U+FEFF dropped
}

}  // namespace
}  // namespace zark
