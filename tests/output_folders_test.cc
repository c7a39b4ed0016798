#include "extract/output_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "test_util.h"

namespace zark {
namespace {

using testing::internal;
using testing::temp_dir;

// A target that cannot be opened fails every entry with the reason of the
// open, whatever the system left in errno since; an entry with directory
// levels, and a directory entry, with cannot_write.
TEST(output_folders, a_target_not_opened_fails_each_place_with_its_reason) {
  temp_dir dir;
  const std::string file = dir.path() + "/file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  const struct {
    const char* target;  // below the temporary folder
    const char* directory;
    bool is_directory;
    error_code failure;
    bool failed_in_directory;
  } cases[] = {
      {"missing", "", false, not_found, false},       {"file", "", false, not_found, false},
      {"missing", "d", false, cannot_write, true},    {"missing", "", true, cannot_write, false},
  };
  for (const auto& c : cases) {
    output_folders folders;
    EXPECT_FALSE(folders.open(internal(dir.path() + "/" + c.target))) << c.target;
    errno = EACCES;
    const entry_place place = folders.place(c.directory, "n", c.is_directory);
    EXPECT_EQ(place.folder, nullptr) << c.target;
    EXPECT_EQ(place.failure, c.failure) << c.target << " " << c.directory << " " << c.is_directory;
    EXPECT_EQ(place.failed_in_directory, c.failed_in_directory) << c.target;
  }
}

}  // namespace
}  // namespace zark
