#include "support/names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/platform.h"
#include "windows_name_cases.h"

namespace zark {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

utf16_string units(std::initializer_list<int> values) {
  utf16_string out;
  for (int v : values) out += static_cast<char16_t>(v);
  return out;
}

// The name あ表ｱ: hiragana A, a kanji whose Shift-JIS trail byte is 0x5C,
// and half-width katakana A.
const std::string kana_internal = bytes({0xE3, 0x81, 0x82, 0xE8, 0xA1, 0xA8, 0xEF, 0xBD, 0xB1});
const std::string kana_shift_jis = bytes({0x82, 0xA0, 0x95, 0x5C, 0xB1});
const std::string kana_euc_jp = bytes({0xA4, 0xA2, 0xC9, 0xBD, 0x8E, 0xB1});

// Each test runs with the system encoding of its parameter.
class system_encoding_test : public ::testing::TestWithParam<name_encoding> {
 private:
  const name_context names_{{GetParam(), current_name_encodings().console}};
};

TEST(names, utf8_to_utf16_cases) {
  struct test_case {
    std::string in;
    utf16_string out;
  };
  const test_case cases[] = {
      {"", u""},
      {bytes({0xEF, 0xBB, 0xBF, 0x41}), units({0x41})},            // byte-order mark dropped
      {bytes({0xF0, 0x8F, 0xBB, 0xBF}), u""},                      // overlong mark dropped too
      {bytes({0xC3, 0x41}), units({0xF8FF, 0x41})},                // bad continuation re-read
      {bytes({0xFF}), units({0xF8FF})},
      {bytes({0xFE, 0x41}), units({0xF8FF, 0x41})},
      {bytes({0xE3, 0x81}), units({0xF8FF})},                      // cut off at the end
      {bytes({0x85, 0x81}), units({0x141})},                       // continuation byte as lead
      {bytes({0xC0, 0x80}), units({0x0})},                         // overlong accepted
      {bytes({0xF0, 0x9F, 0x98, 0x80}), units({0xD83D, 0xDE00})},  // surrogate pair
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), units({0xDBFF, 0xDFFF})},
      {bytes({0xE3, 0x81, 0x82}), units({0x3042})},
      {bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF}), units({0xFFBF, 0xDFFF})},  // 0x3FFFFFF: high bits cut
      {bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF}), units({0xF8FF})},
      {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), units({0xDFC0, 0xDC00})},  // 0x200000
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_utf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(names, utf16_to_utf8_cases) {
  struct test_case {
    utf16_string in;
    std::string out;
  };
  const test_case cases[] = {
      {u"", ""},
      {units({0xD83D, 0xDE00}), bytes({0xF0, 0x9F, 0x98, 0x80})},
      {units({0xDC00, 0x41}), bytes({0xF0, 0x90, 0x81, 0x81})},  // lone low half takes the next unit
      {units({0x41, 0xD800}), "A"},                              // lone half at the end ends it
      {units({0xFEFF, 0x41, 0xFEFF}), "A"},
      {units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}),
       bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
      {units({0x0}), std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.in), c.out);
}

TEST(names, ucs4_to_utf8_cases) {
  struct test_case {
    ucs4_string in;
    std::string out;
  };
  const test_case cases[] = {
      {{}, ""},
      {{0x10FFFF}, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
      {{0x1FFFFF}, bytes({0xF7, 0xBF, 0xBF, 0xBF})},
      {{0x200000}, bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
      {{0x3FFFFFF}, bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
      {{0x4000000}, bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
      {{0x7FFFFFFF}, bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
      {{0x80000000, 0x41, 0xFFFFFFFF}, "A"},  // no form: dropped
      {{0xD83D, 0xDE00}, bytes({0xF0, 0x9F, 0x98, 0x80})},
      {{0xDC00, 0x12345}, bytes({0xF0, 0x90, 0x8D, 0x85})},  // only the low 10 bits of the partner
      {{0x41, 0xDBFF}, "A"},
      {{0xFEFF, 0x3042}, bytes({0xE3, 0x81, 0x82})},
  };
  for (const auto& c : cases) EXPECT_EQ(ucs4_to_utf8(c.in), c.out);
}

TEST(names, shift_jis_to_utf16_cases) {
  struct test_case {
    std::string in;
    utf16_string out;
  };
  const test_case cases[] = {
      {"", u""},
      {bytes({0x82, 0xA0}), units({0x3042})},
      {bytes({0x81, 0x20}), units({0x20})},         // lead without trail dropped
      {bytes({0x41, 0x81}), units({0x41})},         // lead at the end dropped
      {bytes({0x81, 0x7F, 0x42}), units({0x7F, 0x42})},
      {bytes({0x95, 0x5C}), units({0x8868})},       // trail byte 0x5C is no backslash
      {bytes({0xB1, 0xDF}), units({0xFF71, 0xFF9F})},
      {bytes({0x81, 0x5F, 0x81, 0x60}), units({0xFF3C, 0xFF5E})},
      {bytes({0x87, 0x90, 0xEE, 0xEF, 0xFA, 0x40}), units({0x2252, 0x2170, 0x2170})},
      {bytes({0xF0, 0x40, 0xF9, 0xFC}), units({0xE000, 0xE757})},  // user-defined area
      // Bytes and pairs that are no character, as code page 932 gives them.
      {bytes({0x80, 0xA0, 0xFD, 0xFE, 0xFF}), units({0x80, 0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3})},
      {bytes({0x85, 0x40, 0xEF, 0xFC}), units({0x30FB, 0x30FB})},
  };
  for (const auto& c : cases) EXPECT_EQ(shift_jis_to_utf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(names, utf16_to_shift_jis_cases) {
  struct test_case {
    utf16_string in;
    std::string out;
  };
  const test_case cases[] = {
      {u"", ""},
      {units({0x3042, 0x8868, 0xFF71}), kana_shift_jis},
      {units({0x5C, 0x7E, 0xA5}), "\\~\\"},
      {units({0xD83D, 0xDE00}), "??"},                   // each half its own substitute
      {units({0x20AC, 0xFEFF, 0xDC00}), "???"},
      {units({0xE9, 0xC5, 0xDF}), "eAs"},                // code page 932's nearest letters
      {units({0x2014, 0x2212, 0x301C}), "???"},          // not in code page 932
      {units({0x2015, 0xFF0D, 0xFF5E}), bytes({0x81, 0x5C, 0x81, 0x7C, 0x81, 0x60})},
      {units({0x2252, 0x2170}), bytes({0x81, 0xE0, 0xFA, 0x40})},
      {units({0xE000, 0xF8F0, 0x80}), bytes({0xF0, 0x40, 0xA0, 0x80})},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_shift_jis(c.in), c.out);
}

TEST(names, system_char_steps_follow_code_page_932) {
  const std::pair<uint32_t, uint16_t> to_unit[] = {
      {0x00, 0x00},     {0x41, 0x41},     {0x5C, 0x5C},     {0x80, 0x80},   {0x81, 0x30FB},
      {0x8101, 0x30FB}, {0x8100, 0x30FB}, {0x3041, 0x30},   {0xA141, 0xFF61}, {0xA0A0, 0xF8F0},
      {0x829F, 0x3041}, {0x8140, 0x3000}, {0x889F, 0x4E9C}, {0xFC4B, 0x9ED1},
  };
  for (const auto& [code, unit] : to_unit) EXPECT_EQ(system_char_to_utf16(code), unit) << std::hex << code;
  const std::pair<uint16_t, uint32_t> to_code[] = {
      {0x0000, 0x00}, {0x3042, 0x82A0}, {0xFF61, 0xA1}, {0x3094, 0x8394}, {0xD800, 0x3F},
      {0xFFFF, 0x3F}, {0x00A5, 0x5C},   {0xF8F3, 0xFF}, {0x9ED1, 0xFC4B},
  };
  for (const auto& [unit, code] : to_code) EXPECT_EQ(utf16_to_system_char(unit), code) << std::hex << unit;
}

TEST(names, jis_steps) {
  EXPECT_EQ(shift_jis_to_jis(0x8140), 0x2121u);
  EXPECT_EQ(shift_jis_to_jis(0x829F), 0x2421u);
  EXPECT_EQ(shift_jis_to_jis(0xE040), 0x5F21u);
  EXPECT_EQ(shift_jis_to_jis(0xF040), 0xF040u);  // no JIS code: unchanged
  EXPECT_EQ(jis_to_shift_jis(0x2121), 0x8140u);
  EXPECT_EQ(jis_to_shift_jis(0x2422), 0x82A0u);
  EXPECT_EQ(jis_to_shift_jis(0x5F21), 0xE040u);
  EXPECT_EQ(jis_to_shift_jis(0x12422), 0x82A0u);  // low 16 bits only
  EXPECT_EQ(jis_to_euc(0x41), 0x41u);
  EXPECT_EQ(jis_to_euc(0xB1), 0x8EB1u);
  EXPECT_EQ(jis_to_euc(0x2422), 0xA4A2u);
  EXPECT_EQ(euc_to_jis(0x8EB1), 0xB1u);
  EXPECT_EQ(euc_to_jis(0xA4A2), 0x2422u);
  EXPECT_EQ(euc_to_jis(0x8FB0A1), 0x8F3021u);
  for (uint32_t c = 0; c < 0x100; ++c) {
    EXPECT_EQ(shift_jis_to_jis(c), c);
    EXPECT_EQ(jis_to_shift_jis(c), c);
  }
  // Every valid two-byte Shift-JIS code up to lead 0xEF goes to a JIS X 0208
  // code and back, and its EUC-JP code has both bytes in 0xA1-0xFE.
  for (uint32_t s1 = 0x81; s1 <= 0xEF; ++s1) {
    if (!is_shift_jis_lead(static_cast<uint8_t>(s1))) continue;
    for (uint32_t s2 = 0x40; s2 <= 0xFC; ++s2) {
      if (!is_shift_jis_trail(static_cast<uint8_t>(s2))) continue;
      const uint32_t code = s1 * 256 + s2;
      const uint32_t jis = shift_jis_to_jis(code);
      ASSERT_EQ(jis_to_shift_jis(jis), code) << std::hex << code;
      const uint32_t euc = jis_to_euc(jis);
      ASSERT_TRUE(euc >> 8 >= 0xA1 && euc >> 8 <= 0xFE && (euc & 0xFF) >= 0xA1 && (euc & 0xFF) <= 0xFE)
          << std::hex << code;
      ASSERT_EQ(euc_to_jis(euc), jis);
    }
  }
}

TEST(names, euc_jp_to_utf16_cases) {
  struct test_case {
    std::string in;
    utf16_string out;
  };
  const test_case cases[] = {
      {"", u""},
      {"a\\b~", u"a\\b~"},
      {bytes({0xA4, 0xA2}), units({0x3042})},        // as Shift-JIS 82 A0
      {bytes({0x8E, 0xB1}), units({0xFF71})},        // as Shift-JIS B1
      {bytes({0xB0, 0xA1}), units({0x4E9C})},
      {bytes({0x8F, 0xB0, 0xA1}), units({0x4E9C})},  // JIS X 0212 read as the 0208 cell
      {kana_euc_jp, units({0x3042, 0x8868, 0xFF71})},
      {bytes({0x41, 0xA4}), units({0x41})},          // cut off: the conversion stops
      {bytes({0x8F, 0xB0}), u""},
      {bytes({0xA4, 0x00, 0x41}), units({0x3042, 0x41})},  // second byte taken whatever it is
  };
  for (const auto& c : cases) EXPECT_EQ(euc_jp_to_utf16(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(names, utf16_to_euc_jp_cases) {
  struct test_case {
    utf16_string in;
    std::string out;
  };
  const test_case cases[] = {
      {u"", ""},
      {u"a\\b~", "a\\b~"},
      {units({0x3042, 0x8868, 0xFF71}), kana_euc_jp},
      {units({0x20AC, 0xD83D, 0xE9}), "??e"},
      {units({0x3000}), bytes({0xA1, 0xA1})},
      {units({0x9ED1}), bytes({0xCB})},  // Shift-JIS FC 4B has no JIS code: only its low byte is left
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_euc_jp(c.in), c.out);
}

TEST_P(system_encoding_test, ascii_names_pass_unchanged) {
  const std::string name = "dir\\sub dir\\File-1.txt~";
  EXPECT_EQ(to_system_name(name), name);
  EXPECT_EQ(from_system_name(name), name);
  EXPECT_EQ(to_system_name(name, GetParam()), name);
  EXPECT_EQ(from_system_name(name, GetParam()), name);
}

TEST_P(system_encoding_test, japanese_name_round_trips) {
  const std::string system = GetParam() == utf8        ? kana_internal
                             : GetParam() == shift_jis ? kana_shift_jis
                                                       : kana_euc_jp;
  EXPECT_EQ(to_system_name(kana_internal), system);
  EXPECT_EQ(from_system_name(system), kana_internal);
  EXPECT_EQ(decode_stored_name(system, GetParam()), kana_internal);
}

TEST_P(system_encoding_test, path_separators_change_only_in_the_internal_form) {
  // 表 is 95 5C in Shift-JIS: its 0x5C must not become a separator, and a
  // real backslash must.
  const std::string internal = "dir\\" + kana_internal + "\\x";
  std::string expected = to_system_name(kana_internal);
  expected = std::string("dir") + platform::path_separator + expected + platform::path_separator + "x";
  EXPECT_EQ(to_system_path(internal), expected);
}

INSTANTIATE_TEST_SUITE_P(encodings, system_encoding_test, ::testing::Values(utf8, shift_jis, euc_jp));

TEST(names, unknown_encodings_give_empty_names) {
  for (name_encoding e : {0, ucs4_be, 3, 16, 19, -1}) {
    const name_context names({e, e});
    EXPECT_EQ(to_system_name("abc"), "");
    EXPECT_EQ(from_system_name("abc"), "");
    EXPECT_EQ(to_system_path("a\\b"), "");
    EXPECT_EQ(decode_stored_name("abc", e), "");
  }
}

TEST(names, default_system_encoding_is_shift_jis) { EXPECT_EQ(current_name_encodings().system, shift_jis); }

// A context holds its encodings while it lives and gives back the one it
// replaced when it ends, however they nest.
TEST(names, name_contexts_nest) {
  const name_encodings outer = current_name_encodings();
  {
    const name_context first({utf8, ansi_code_page});
    EXPECT_EQ(to_system_name("\xC3\xA9"), "\xC3\xA9");
    {
      const name_context second({euc_jp, utf8});
      EXPECT_EQ(current_name_encodings().system, euc_jp);
      EXPECT_EQ(to_console_bytes("\xC3\xA9"), "\xC3\xA9");
    }
    EXPECT_EQ(current_name_encodings().system, utf8);
    EXPECT_EQ(current_name_encodings().console, ansi_code_page);
  }
  EXPECT_EQ(current_name_encodings().system, outer.system);
  EXPECT_EQ(current_name_encodings().console, outer.console);
}

// Each character is judged on what the terminal receives after the last
// conversion: controls, bidirectional controls, raw C1 bytes and lone
// pieces of multi-byte forms become '?', everything else keeps its bytes.
TEST(names, console_safe_judges_the_form_the_terminal_receives) {
  const std::string esc_overlong = bytes({0xC0, 0x9B});      // ESC in two bytes
  const std::string c1_csi = bytes({0xC2, 0x9B});            // U+009B
  const std::string rlo = bytes({0xE2, 0x80, 0xAE});         // U+202E
  const std::string lri = bytes({0xE2, 0x81, 0xA6});         // U+2066
  const std::string alm = bytes({0xD8, 0x9C});               // U+061C
  const std::string e_acute = bytes({0xC3, 0xA9});
  const std::string pua_esc = bytes({0xEE, 0x81, 0x9A});     // U+E05A: ESC in EUC-JP
  const std::string pua_slash = bytes({0xEE, 0x81, 0xAE});   // U+E06E: '/' in EUC-JP
  constexpr bool units = true, in_bytes = false;
  const struct {
    std::string text;
    bool takes_units;
    name_encoding encoding;
    std::string shown;
  } cases[] = {
      {bytes({'a', 0x1B, '[', '2', 'J', 0x07, 0x0D, 0x0A, 0x08, 0x7F, 'z'}), in_bytes, utf8, "a?[2J?????z"},
      {esc_overlong + "[2J", in_bytes, utf8, "\xC0?[2J"},
      {bytes({0x9B}) + "31m", in_bytes, utf8, "?31m"},
      {c1_csi + rlo + lri + alm + "x", in_bytes, utf8, "????x"},
      {e_acute + kana_internal, in_bytes, utf8, e_acute + kana_internal},
      {bytes({0x80, 0xFF, 0xED, 0xA0, 0x80, 0x9F}), in_bytes, utf8, bytes({'?', 0xFF, 0xED, 0xA0, '?', '?'})},
      {esc_overlong + "[2J", units, utf8, "?[2J"},
      {bytes({0xC0, 0x8D, 0xC0, 0x8A, 0xC0, 0x88}), units, utf8, "???"},
      {c1_csi + rlo + lri + e_acute, units, utf8, "???" + e_acute},
      {pua_esc + pua_slash + kana_internal, units, utf8, pua_esc + pua_slash + kana_internal},
      {pua_esc + "x" + pua_slash + kana_internal, in_bytes, euc_jp, "?x" + pua_slash + kana_internal},
      {esc_overlong + c1_csi + bytes({0xC2, 0x80}), in_bytes, euc_jp, "???"},
      {pua_esc + kana_internal, in_bytes, shift_jis, pua_esc + kana_internal},
      {esc_overlong + bytes({0xC2, 0x80}) + rlo, in_bytes, shift_jis, "???"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(console_safe(c.text, c.takes_units, c.encoding), c.shown)
        << c.takes_units << " " << c.encoding << " " << c.shown;
}

// A relative path splits where the system will see separators: at each
// slash and backslash, and where the conversion makes one.
TEST(names, split_system_components_at_every_separator) {
  const std::string pua_slash = bytes({0xEE, 0x81, 0xAE});  // '/' in EUC-JP
  const struct {
    name_encoding system;
    std::string relative;
    std::vector<std::string> components;  // empty: refused
  } cases[] = {
      {utf8, "a\\b/c", {"a", "b", "c"}},
      {utf8, kana_internal + "/x", {kana_internal, "x"}},
      {utf8, "a" + pua_slash + "b", {"a" + pua_slash + "b"}},
      {euc_jp, "a" + pua_slash + "b", {"a", "b"}},
      {euc_jp, pua_slash + "b", {}},
      {shift_jis, "a" + pua_slash + "b\\" + kana_internal, {"a" + pua_slash + "b", kana_internal}},
      {utf8, "a//b", {}},
      {utf8, "a/./b", {}},
      {utf8, "a\\..", {}},
      {utf8, "a/", {}},
      {utf8, "", {}},
  };
  for (const auto& c : cases) {
    const name_context names({c.system, c.system});
    std::vector<std::string> got;
    EXPECT_EQ(split_system_components(c.relative, got), !c.components.empty()) << c.relative;
    EXPECT_EQ(got, c.components) << c.relative;
  }
}

// The code set part of the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty; no locale data is needed.
// The extractor refuses on Windows the shared table's device names and
// dropped ends, and of its characters the colon (a drive or a stream).
TEST(names, windows_final_form_follows_the_shared_name_table) {
  for (const auto& c : windows_name_cases) {
    const std::string name = c.name;
    const bool expected = !c.device && !c.dropped_end && name.find(':') == std::string::npos;
    EXPECT_EQ(is_safe_windows_relative_path(utf8_to_utf16(name)), expected) << name;
    EXPECT_EQ(is_safe_windows_relative_path(utf8_to_utf16("dir\\" + name)), expected) << name;
  }
}

TEST(names, native_encoding_comes_from_the_locale_the_environment_names) {
  const char* const variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  struct locale_case {
    const char* values[3];
    name_encoding expected;
  };
  const locale_case cases[] = {
      {{nullptr, nullptr, nullptr}, utf8},
      {{"C", nullptr, "ja_JP.SJIS"}, utf8},
      {{"", "ja_JP.eucJP", "C.UTF-8"}, euc_jp},
      {{nullptr, nullptr, "ja_JP.Shift_JIS"}, shift_jis},
      {{nullptr, "ja_JP.cp932", "ja_JP.eucJP"}, shift_jis},
      {{nullptr, nullptr, "ja_JP.ujis@mod"}, euc_jp},
      {{nullptr, nullptr, "ja_JP.UTF-8"}, utf8},
      {{nullptr, nullptr, "ja_JP"}, utf8},
      {{nullptr, nullptr, "ja_JP.EUC"}, utf8},
  };
  std::string saved[3];
  bool was_set[3];
  for (int i = 0; i < 3; ++i) {
    const char* value = std::getenv(variables[i]);
    was_set[i] = value != nullptr;
    if (value != nullptr) saved[i] = value;
  }
  for (const locale_case& c : cases) {
    for (int i = 0; i < 3; ++i) {
      if (c.values[i] != nullptr) {
        setenv(variables[i], c.values[i], 1);
      } else {
        unsetenv(variables[i]);
      }
    }
    EXPECT_EQ(platform::native_name_encoding(), c.expected)
        << (c.values[0] ? c.values[0] : "-") << " " << (c.values[1] ? c.values[1] : "-") << " "
        << (c.values[2] ? c.values[2] : "-");
  }
  for (int i = 0; i < 3; ++i) {
    if (was_set[i]) {
      setenv(variables[i], saved[i].c_str(), 1);
    } else {
      unsetenv(variables[i]);
    }
  }
}

// Every conversion takes any bytes: truncated and random input must neither
// crash nor read past the end (run under a sanitizer to see the latter), and
// no step makes more characters than it was given bytes or units.
TEST(names, arbitrary_input_is_absorbed) {
  std::mt19937 random(20240611);
  std::vector<std::string> inputs = {
      bytes({0xF0, 0x9F, 0x98}), bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF}), bytes({0x8F}),
      bytes({0x8F, 0xA0}), bytes({0x8E}), bytes({0xFC}), bytes({0x81, 0x00}), bytes({0xFF, 0xFE, 0x00}),
  };
  for (int i = 0; i < 2000; ++i) {
    std::string s(random() % 24, '\0');
    for (char& c : s) c = static_cast<char>(random());
    inputs.push_back(s);
  }
  for (const std::string& in : inputs) {
    EXPECT_LE(utf8_to_utf16(in).size(), in.size());
    EXPECT_LE(shift_jis_to_utf16(in).size(), in.size());
    EXPECT_LE(euc_jp_to_utf16(in).size(), in.size());
    for (name_encoding e : {utf8, shift_jis, euc_jp}) {
      from_system_name(in, e);
      to_system_name(in, e);
      decode_stored_name(in, e);
    }
    utf16_string u16;
    ucs4_string u32;
    for (size_t k = 0; k + 1 < in.size(); k += 2) {
      u16 += static_cast<char16_t>(static_cast<uint8_t>(in[k]) << 8 | static_cast<uint8_t>(in[k + 1]));
      u32.push_back(static_cast<uint32_t>(random()));
    }
    EXPECT_LE(utf16_to_utf8(u16).size(), u16.size() * 3);
    EXPECT_LE(utf16_to_shift_jis(u16).size(), u16.size() * 2);
    EXPECT_LE(utf16_to_euc_jp(u16).size(), u16.size() * 2);
    EXPECT_LE(ucs4_to_utf8(u32).size(), u32.size() * 6);
  }
}

}  // namespace
}  // namespace zark
