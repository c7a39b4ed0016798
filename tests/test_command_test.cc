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
#include "codec/zar_entry_encoder.h"

namespace zark {
namespace {

using testing::archive_ptr;
using run_result = testing::command_run;
using testing::named;
using testing::temp_dir;

// Checks what test_command prints and returns for small archives. A test adds its entries, if any,
// then calls run, which opens the archive afresh and captures the result, the output and the error
// text. The texts are compared whole, so a change in padding, in the percentages shown or in a
// line end makes a test fail.
class test_command_test : public testing::archive_test {
 protected:
  void add(const std::string& name, const std::string& directory, const std::string& data) {
    add_stored(named(name, directory), data);
  }

  // The CRC given is 1, which is not the CRC-32 of "data", so the data can be read to its end and
  // only the checksum fails.
  void add_bad_crc(const std::string& name, const std::string& directory = "") {
    add_raw(named(name, directory), 0, "data", 4, 1);
  }

  run_result run(bool quiet, bool force) {
    archive_ptr archive = open();
    if (!archive) return {};
    command_options options;
    options.quiet = quiet;
    options.force = force;
    return testing::run_captured(test_command, *archive, options);
  }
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
  const std::string packed = "packed, packed, packed";  // the source keeps a reference
  memory_source source(packed);
  zar_entry_encoder encoder(&testing::program_workers());
  ASSERT_EQ(writer_.add_file(named("z"), source, encoder), write_status::ok);
  const run_result r = run(false, false);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.err, "");
  // Names are right-aligned in 15 columns and a longer one is printed whole. The large entry shows
  // a step between the ends: 65536 of 100000 bytes is 65 %, rounded down.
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
    // A CRC is known only once the data has been read, so entry 2 still reaches 100 %; entry 3 is
    // absent because the run stopped.
    EXPECT_EQ(r.out, quiet ? "" : lines[0] + lines[1]);

    r = run(quiet, true);
    // Force lets entry 3 be tested, but one failure still makes the result false.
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
  // Inverting the running value finishes the CRC-32, so the checksum matches and the error comes
  // from the 3, where add_bad_crc passes 0.
  add_raw(named("2"), 3, "data", 4, ~crc);
  add_bad_crc("3");
  const run_result r = run(false, true);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, archive_path() + ": Not Supported.\n");
  // Entry 2 fails before it has a progress line, so only a bare line end follows entry 1.
  EXPECT_EQ(r.out, "\rTesting               1    0 %\rTesting               1  100 %\n\n");
}

}  // namespace
}  // namespace zark
