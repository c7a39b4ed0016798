// The list command's exact output in both layouts, and its text helpers.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "archive/archive_handle.h"
#include "frontend/commands.h"
#include "frontend/list_format.h"
#include "frontend/report.h"
#include "support/byte_order.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

constexpr int32_t archive_time = 1700000000;  // 2023/11/14 22:13:20 UTC

class list_command_test : public testing::archive_test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    archive_test::SetUp();
  }

  // An entry header with the given sizes and CRC, followed by
  // `compressed` bytes of data when they are few.
  void add(const std::string& name, const std::string& directory, bool is_directory, uint32_t compressed,
           uint32_t original, uint32_t crc, int32_t time) {
    std::string bytes = testing::raw_entry_header(testing::named_at(time, name, directory), is_directory, 6,
                                                  compressed, original, crc);
    if (compressed < 100) bytes.append(compressed, 'd');
    ASSERT_EQ(writer_.write_raw(bytes), write_status::ok);
  }

  // Opens the archive written so far, with the archive file's own time set,
  // and returns what list_command prints.
  testing::command_run list(bool verbose) {
    testing::archive_ptr archive = open(open_read_only | open_share_read);
    if (!archive) return {};
    file_handle file;
    EXPECT_TRUE(file.open(archive_path(), file_handle::read_write | file_handle::binary,
                          file_handle::deny_read_write, 0));
    file.set_times(archive_time, nullptr, nullptr);
    file.close();
    command_options options;
    options.verbose = verbose;
    const testing::command_run run = testing::run_captured(list_command, *archive, options);
    EXPECT_TRUE(run.result);
    return run;
  }

  // A file whose entry ratio rounds up and total ratio truncates, a
  // directory, a file of size 0 with its own date.
  void add_three_entries() {
    add("readme.txt", "", false, 2, 3, 0x1A2B, 1577934245);
    add("docs", "", true, 0, 0, 0, 0);
    add("a.bin", "docs", false, 0, 0, 0, 1000000000);
  }
};

TEST_F(list_command_test, short_layout) {
  add_three_entries();
  EXPECT_EQ(list(false).out,
            "       compressed    original       date  filename\n"
            "============================================================================\n"
            "                2           3 2020/01/02  readme.txt\n"
            "             ---         ---  1970/01/01  docs\\\n"
            "                0           0 2001/09/09  docs\\a.bin\n"
            "============================================================================\n"
            "Total:          2           3 2023/11/14      3 files\n");
}

TEST_F(list_command_test, verbose_layout) {
  add_three_entries();
  EXPECT_EQ(list(true).out,
            "  filename\n"
            "      compressed    original    rate   crc-32  method       date     time\n"
            "============================================================================\n"
            "  readme.txt\n"
            "               2           3  66.7 % 00001A2B   ZAR 2020/01/02 03:04:05\n"
            "---------------------------------------------------------------------------\n"
            "  docs\\\n"
            "            ---         ---    --- %   ---       ---  1970/01/01 00:00:00\n"
            "---------------------------------------------------------------------------\n"
            "  docs\\a.bin\n"
            "               0           0 100.0 % 00000000   ZAR 2001/09/09 01:46:40\n"
            "============================================================================\n"
            "Total    3 files\n"
            "               2           3  66.6 %                  2023/11/14 22:13:20\n");
}

// Sizes past ten digits widen their column, and only theirs, for every
// line; a date past 2038 shows its year. The entry's data (1,200,000
// bytes) can give its size: at most a block for every 3 bytes.
TEST_F(list_command_test, columns_widen_for_sizes_past_ten_digits) {
  add("readme.txt", "", false, 2, 3, 0x1A2B, 1577934245);
  entry_info big = testing::named("big.bin");
  big.write_time = 4115505600;  // 2100/06/01 04:00:00
  std::string body;
  append_be32(body, 2);  // 12,345,678,901 as 8 bytes
  append_be32(body, 0xDFDC1C35);
  append_be32(body, 0);
  append_be32(body, 1200000);
  big.extra_records.push_back({size_record, body, {}});
  ASSERT_EQ(writer_.write_raw(testing::raw_entry_header(big, false, 6, 1200000, 0, 0xABCD) + std::string(1200000, 'd')),
            write_status::ok);
  add("docs", "", true, 0, 0, 0, 0);
  EXPECT_EQ(list(false).out,
            "       compressed    original       date  filename\n"
            "============================================================================\n"
            "                2            3 2020/01/02  readme.txt\n"
            "          1200000  12345678901 2100/06/01  big.bin\n"
            "             ---          ---  1970/01/01  docs\\\n"
            "============================================================================\n"
            "Total:    1200002  12345678904 2023/11/14      3 files\n");
  EXPECT_EQ(list(true).out,
            "  filename\n"
            "      compressed    original    rate   crc-32  method       date     time\n"
            "============================================================================\n"
            "  readme.txt\n"
            "               2            3  66.7 % 00001A2B   ZAR 2020/01/02 03:04:05\n"
            "---------------------------------------------------------------------------\n"
            "  big.bin\n"
            "         1200000  12345678901   0.0 % 0000ABCD   ZAR 2100/06/01 04:00:00\n"
            "---------------------------------------------------------------------------\n"
            "  docs\\\n"
            "            ---          ---    --- %   ---       ---  1970/01/01 00:00:00\n"
            "============================================================================\n"
            "Total    3 files\n"
            "         1200002  12345678904   0.0 %                  2023/11/14 22:13:20\n");
}

TEST_F(list_command_test, large_sizes_are_unsigned_and_names_console_safe) {
  add("bad\x1b[2Jname", "", false, 5, 3221225472u, 0, 1577934245);
  // Data that runs past the end of the file ends the walk.
  add("big", "", false, 3221225472u, 3221225472u, 0, 1577934245);
  EXPECT_EQ(list(false).out,
            "       compressed    original       date  filename\n"
            "============================================================================\n"
            "                5  3221225472 2020/01/02  bad?[2Jname\n"
            "       3221225472  3221225472 2020/01/02  big\n"
            "============================================================================\n"
            "Total: 3221225477  6442450944 2023/11/14      2 files\n");
}

TEST_F(list_command_test, empty_catalogue_is_reported_on_standard_error) {
  const testing::command_run run = list(false);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "\nCould not find file in " + dir_.file("archive.bin") + "\n");
}

TEST(format_text, conversions_flags_and_widths) {
  EXPECT_EQ(format_text("%d|%5d|%-5d|%05d|%i", -42, 42, -7, -7, 0), "-42|   42|-7   |-0007|0");
  EXPECT_EQ(format_text("%u|%3u %%|%08X|%x", 4294967295u, 5u, 0xBEEFu, 255u), "4294967295|  5 %|0000BEEF|ff");
  EXPECT_EQ(format_text("%" PRIu64 "|%" PRId64 "|%zu", UINT64_MAX, INT64_MIN, size_t{7}),
            "18446744073709551615|-9223372036854775808|7");
  EXPECT_EQ(format_text("%lu|%ld", 3ul, -3l), "3|-3");
  EXPECT_EQ(format_text("[%7s][%-3s][%c]", "ab", "abcd", 'z'), "[     ab][abcd][z]");
  // A width given as an argument; a negative one counts as none.
  EXPECT_EQ(format_text("[%*s][%*" PRIu64 "][%*d]", 4, "ab", 3, uint64_t{12345}, -2, 7), "[  ab][12345][7]");
}

TEST(list_format, ratio_decimal_and_date) {
  EXPECT_EQ(format_ratio(2, 3), "  66.6");
  EXPECT_EQ(format_ratio(0, 0), " 100.0");
  EXPECT_EQ(format_ratio(5, 0), " 100.0");
  EXPECT_EQ(format_ratio(3, 2), " 150.0");
  EXPECT_EQ(format_ratio(UINT64_MAX / 2, UINT64_MAX / 4), " 200.0");
  // Rounded from the double's exact value, ties to even.
  EXPECT_EQ(format_entry_ratio(2, 3), "  66.7");
  EXPECT_EQ(format_entry_ratio(1, 16), "   6.2");
  EXPECT_EQ(format_entry_ratio(3, 16), "  18.8");
  EXPECT_EQ(format_entry_ratio(1, 2000), "   0.1");
  EXPECT_EQ(format_entry_ratio(1, 4000000000u), "   0.0");
  EXPECT_EQ(format_entry_ratio(7, 0), " 100.0");
  EXPECT_EQ(format_entry_ratio(4000000000u, 1), "400000000000.0");
  // 64-bit sizes: a per cent figure without a fraction, and one past 10^18.
  EXPECT_EQ(format_entry_ratio(uint64_t{1} << 56, 1), "7205759403792793600.0");
  EXPECT_EQ(format_entry_ratio(uint64_t{1} << 62, 1), "18446744073709551615.0");
  EXPECT_EQ(format_entry_ratio(uint64_t{1} << 50, uint64_t{1} << 40), "102400.0");
  EXPECT_EQ(format_decimal(0), "0");
  EXPECT_EQ(format_decimal(UINT64_MAX), "18446744073709551615");
  // Times the local-time conversion cannot break down.
  EXPECT_EQ(format_entry_date(INT64_MAX, true), "----/--/--");
  EXPECT_EQ(format_entry_date(INT64_MIN, false), "----/--/-- --:--:--");
}

}  // namespace
}  // namespace zark
