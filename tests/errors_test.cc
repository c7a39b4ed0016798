#include "support/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/report.h"
#include "support/names.h"

namespace zark {
namespace {

TEST(error_message, every_code_of_the_table) {
  const char* const expected[18] = {
      "Success.",
      "Permission denied.",
      "Archive corrupted !",
      "No space on the Strage.",
      "Buffer too small.",
      "Can't write to strage.",
      "CRC error detected.",
      "No space on the Strage.",
      "Invalid handle.",
      "No such file or directory.",
      "Invalid parameter.",
      "No more files.",
      "Out of memory.",
      "Not Supported.",
      "Unknown error.",
      "The self-extraction file is made from only a zar-archive.",
      "Can't replace a directory with a file.",
      "Something wrong with executable parts.",
  };
  for (error_code code = 0; code < 18; ++code) {
    const char* text = nullptr;
    EXPECT_EQ(error_message(code, &text), ok) << code;
    ASSERT_NE(text, nullptr) << code;
    EXPECT_STREQ(text, expected[code]) << code;
    EXPECT_STREQ(error_message(code), expected[code]) << code;
  }
  // The two "no space" codes share their text.
  EXPECT_STREQ(error_message(no_space), error_message(output_no_space));
}

TEST(error_message, codes_outside_the_table_are_unknown) {
  for (error_code code : {18, 100, -1, INT32_MIN, INT32_MAX}) {
    const char* text = nullptr;
    EXPECT_EQ(error_message(code, &text), ok) << code;
    EXPECT_STREQ(text, "Unknown error.") << code;
  }
}

TEST(error_message, no_place_for_the_text_is_invalid_parameter) {
  EXPECT_EQ(error_message(ok, nullptr), invalid_parameter);
  EXPECT_EQ(error_message(bad_executable, nullptr), invalid_parameter);
  EXPECT_EQ(error_message(-1, nullptr), invalid_parameter);
}

TEST(error_from_errno, maps_open_failures) {
  const struct {
    int err;
    error_code code;
  } cases[] = {
      {ENOENT, not_found},       {EACCES, permission_denied}, {EINVAL, invalid_parameter},
      {EMFILE, cannot_write},    {ENOSPC, output_no_space},   {EFBIG, output_no_space},
      {EEXIST, permission_denied}, {ENOTDIR, not_found},      {ETXTBSY, permission_denied},
      {ELOOP, permission_denied}, {EISDIR, permission_denied}, {EXDEV, unknown_error},
      {0, unknown_error},
  };
  for (const auto& c : cases) EXPECT_EQ(error_from_errno(c.err), c.code) << c.err;
}

// Runs report_error with the console encoding `encoding` and returns what
// it wrote to standard error; standard output must stay untouched.
std::string report(error_code code, const std::string& text, name_encoding encoding = utf8) {
  const name_context names({current_name_encodings().system, encoding});
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  report_error(code, text);
  std::string err = ::testing::internal::GetCapturedStderr();
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "") << "report_error wrote to standard output";
  return err;
}

TEST(report_error, lines_on_standard_error) {
  const struct {
    error_code code;
    std::string text;
    std::string expected;
  } cases[] = {
      {ok, "Archive has no entries.", "Archive has no entries.\n"},
      {ok, "", "\n"},
      {not_found, "C:\\out\\a.txt", "C:\\out\\a.txt: No such file or directory.\n"},
      {archive_corrupted, "", ": Archive corrupted !\n"},
      {18, "x", "x: Unknown error.\n"},
      {-1, "x", "x: Unknown error.\n"},
      {no_space, "a", "a: No space on the Strage.\n"},
      // A percent sign in a name is text, not a format.
      {crc_error, "100%s.txt", "100%s.txt: CRC error detected.\n"},
      // Control characters cannot reach the console.
      {crc_error, std::string("a\x1b[2J\tb\x7f", 8), "a?[2J?b?: CRC error detected.\n"},
      {ok, std::string("line\nbreak", 10), "line?break\n"},
      // So cannot C1 controls (U+009B is a terminal's CSI).
      {crc_error, "a\xC2\x9B" "2Jb\xC2\xA0", "a?2Jb\xC2\xA0: CRC error detected.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(report(c.code, c.text), c.expected) << c.text;
}

TEST(report_error, non_ascii_name_is_printed_in_the_system_form) {
  // あ表ｱ\x.txt in UTF-8; 表 has 0x5C as its second Shift-JIS byte, which
  // must come out as is, not as a separator or '?'.
  const std::string internal = "\xE3\x81\x82\xE8\xA1\xA8\xEF\xBD\xB1\\x.txt";
  const std::string shift_jis_form = "\x82\xA0\x95\x5C\xB1\\x.txt";
  EXPECT_EQ(report(cannot_write, internal, shift_jis), shift_jis_form + ": Can't write to strage.\n");
  EXPECT_EQ(report(ok, internal, shift_jis), shift_jis_form + "\n");
  // Under a UTF-8 system the name passes unchanged.
  EXPECT_EQ(report(cannot_write, internal, utf8), internal + ": Can't write to strage.\n");
}

}  // namespace
}  // namespace zark
