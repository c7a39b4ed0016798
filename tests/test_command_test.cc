// The test command: its progress lines, and when a failure ends the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "archive/archive_handle.h"
#include "support/crc32.h"
#include "frontend/commands.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "writer/zar_entry_encoder.h"

namespace zark {
namespace {

using testing::archive_ptr;
using testing::named;
using testing::temp_dir;

struct run_result {
  bool result;
  std::string out;
  std::string err;
};

class test_command_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(writer_.begin(), write_status::ok); }

  void add(const std::string& name, const std::string& directory, const std::string& data) {
    ASSERT_EQ(writer_.add_file(named(name, directory), data), write_status::ok);
  }

  // An entry whose header carries `method` and `crc` over stored bytes "data".
  void add_raw(const std::string& name, const std::string& directory, uint8_t method, uint32_t crc) {
    magic_entry_header header = build_magic_header(named(name, directory), false, utf8, method);
    header.original_size = header.compressed_size = 4;
    header.crc32 = crc;
    std::string bytes;
    ASSERT_TRUE(encode_header(header, bytes));
    ASSERT_EQ(writer_.write_raw(bytes + "data"), write_status::ok);
  }

  void add_bad_crc(const std::string& name, const std::string& directory = "") { add_raw(name, directory, 0, 1); }

  run_result run(bool quiet, bool force) {
    testing::write_whole_file(archive_path(), sink_.bytes);
    archive_handle* handle = nullptr;
    EXPECT_EQ(open_archive(&handle, archive_path(), open_read_only), ok);
    archive_ptr archive(handle);
    if (!archive) return {false, "", ""};
    command_options options;
    options.quiet = quiet;
    options.force = force;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool result = test_command(*archive, options);
    std::fflush(stdout);
    return {result, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  }

  std::string archive_path() const { return dir_.file("archive.bin"); }

  temp_dir dir_;
  memory_sink sink_;
  archive_writer writer_{sink_, magic_format, utf8};
};

TEST_F(test_command_test, empty_catalogue) {
  const run_result r = run(false, false);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(test_command_test, one_line_per_entry) {
  add("a.txt", "", "abc");
  add("a_name_longer_than_15.bin", "dir", std::string(100000, 'q'));
  ASSERT_EQ(writer_.add_directory(named("sub", "dir")), write_status::ok);
  memory_source source("packed, packed, packed");
  zar_entry_encoder encoder;
  ASSERT_EQ(writer_.add_file(named("z"), source, encoder), write_status::ok);
  const run_result r = run(false, false);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\rTesting           a.txt    0 %\rTesting           a.txt  100 %\n"
            "\rTesting dir\\a_name_longer_than_15.bin    0 %"
            "\rTesting dir\\a_name_longer_than_15.bin   65 %"
            "\rTesting dir\\a_name_longer_than_15.bin  100 %\n"
            "\rTesting         dir\\sub    0 %\rTesting         dir\\sub  100 %\n"
            "\rTesting               z    0 %\rTesting               z  100 %\n");
  EXPECT_EQ(run(true, false).out, "");
}

TEST_F(test_command_test, crc_failure_stops_unless_forced) {
  add("1", "", "one");
  add_bad_crc("2", "d");
  add("3", "", "three");
  const std::string lines[] = {
      "\rTesting               1    0 %\rTesting               1  100 %\n",
      "\rTesting             d\\2    0 %\rTesting             d\\2  100 %\n",
      "\rTesting               3    0 %\rTesting               3  100 %\n",
  };
  for (const bool quiet : {false, true}) {
    // A line ends even after a failure, so that the report starts afresh.
    run_result r = run(quiet, false);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err, "d\\2: CRC error detected.\n");
    EXPECT_EQ(r.out, quiet ? "" : lines[0] + lines[1]);

    r = run(quiet, true);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err, "d\\2: CRC error detected.\n");
    EXPECT_EQ(r.out, quiet ? "" : lines[0] + lines[1] + lines[2]);
  }
}

// A fault that is not the entry's own: the report names the archive file
// and no later entry is tested, force or not.
TEST_F(test_command_test, other_codes_name_the_archive_and_stop) {
  add("1", "", "one");
  uint32_t crc;
  crc32_init(crc);
  crc32_update(crc, "data", 4);
  add_raw("2", "", 3, ~crc);
  add_bad_crc("3");
  const run_result r = run(false, true);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, archive_path() + ": Not Supported.\n");
  EXPECT_EQ(r.out, "\rTesting               1    0 %\rTesting               1  100 %\n\n");
}

}  // namespace
}  // namespace zark
