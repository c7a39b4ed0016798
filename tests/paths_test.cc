#include "support/paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "test_util.h"

namespace zark {
namespace {

namespace fs = std::filesystem;
using testing::internal;

// The internal form of a native path: backslashes for slashes.
bool is_directory(const std::string& native) { return fs::is_directory(fs::symlink_status(native)); }
bool is_file(const std::string& native) { return fs::is_regular_file(fs::symlink_status(native)); }
bool exists(const std::string& native) { return fs::exists(fs::symlink_status(native)); }


TEST(join_path, cases) {
  const struct {
    std::string a, b, joined;
  } cases[] = {
      {"C:\\out", "a\\b.txt", "C:\\out\\a\\b.txt"},
      {"C:\\out\\", "a", "C:\\out\\a"},
      {"C:\\out", "\\a", "C:\\out\\a"},
      {"C:\\out\\", "\\a", "C:\\out\\a"},
      {"", "a", "a"},
      {"d", "", "d"},
      {"", "", ""},
      {"", "\\a", "\\a"},
      {"d\\", "", "d\\"},
      {"\\", "\\", "\\"},
      // Only the seam is looked at: one separator is dropped, no more.
      {"a\\\\", "\\\\b", "a\\\\\\b"},
      {"a\\\\b", "c", "a\\\\b\\c"},
      // A slash is an ordinary character.
      {"a/", "b", "a/\\b"},
      {"a", "/b", "a\\/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.a, c.b), c.joined) << "[" << c.a << "] + [" << c.b << "]";
}

TEST(path_file_name, cases) {
  const struct {
    std::string path, name;
  } cases[] = {
      {"a\\b\\c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"a\\", ""},     {"", ""},
      {"\\", ""},               {"\\c", "c"},       {"a/b", "a/b"},  {"C:\\x\\y/z", "y/z"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(path_directory, cases) {
  const struct {
    std::string path, directory;
  } cases[] = {
      {"a\\b\\c.txt", "a\\b"}, {"\\c.txt", "\\"}, {"c.txt", ""},     {"", ""},
      {"C:\\x", "C:"},         {"\\", "\\"},      {"a\\", "a"},      {"a\\\\b", "a\\"},
      {"a/b/c", ""},           {"\\\\srv\\share", "\\\\srv"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_directory(c.path), c.directory) << c.path;
}

TEST(make_directories, creates_every_missing_level) {
  testing::temp_dir dir;
  const std::string native = dir.file("a/b/c");
  EXPECT_TRUE(make_directories(internal(native)));
  EXPECT_TRUE(is_directory(dir.file("a")));
  EXPECT_TRUE(is_directory(dir.file("a/b")));
  EXPECT_TRUE(is_directory(native));
  // A trailing separator names the same directory.
  EXPECT_TRUE(make_directories(internal(dir.file("a/b/d/"))));
  EXPECT_TRUE(is_directory(dir.file("a/b/d")));
}

TEST(make_directories, existing_directory_is_true_and_untouched) {
  testing::temp_dir dir;
  ASSERT_TRUE(fs::create_directories(dir.file("x/y")));
  testing::write_whole_file(dir.file("x/y/keep"), "data");
  EXPECT_TRUE(make_directories(internal(dir.file("x/y"))));
  EXPECT_TRUE(make_directories(internal(dir.path())));
  EXPECT_EQ(testing::read_whole_file(dir.file("x/y/keep")), "data");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("x/y")), fs::directory_iterator()), 1);
}

TEST(make_directories, file_in_the_way_is_false_and_nothing_below) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("f"), "file");
  EXPECT_FALSE(make_directories(internal(dir.file("f"))));
  EXPECT_FALSE(make_directories(internal(dir.file("f/g/h"))));
  EXPECT_TRUE(is_file(dir.file("f")));
  EXPECT_EQ(testing::read_whole_file(dir.file("f")), "file");
  EXPECT_FALSE(exists(dir.file("f/g")));
}

TEST(make_directories, stops_at_the_failing_level_and_keeps_its_parents) {
  testing::temp_dir dir;
  // A name longer than any file system allows cannot be created.
  const std::string too_long(300, 'n');
  EXPECT_FALSE(make_directories(internal(dir.file("p/" + too_long + "/q"))));
  EXPECT_TRUE(is_directory(dir.file("p")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("p")), fs::directory_iterator()), 0);
}

TEST(make_directories, roots_are_taken_to_exist) {
  testing::temp_dir dir;
  testing::working_directory in(dir.path());
  // A server name that cannot exist here, so that any disk access would
  // fail or leave a trace.
  const std::string server = "zark-no-server-" + std::to_string(getpid());
  for (const std::string& root : {std::string(), std::string("C:"), std::string("z:"), "\\\\" + server,
                                  "\\\\" + server + "\\share", "\\\\" + server + "\\"})
    EXPECT_TRUE(make_directories(root)) << root;
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 0);
  EXPECT_FALSE(exists("//" + server));
  // A level below a network root is no root: it is looked up and, being
  // absent, created, which fails.
  EXPECT_FALSE(make_directories("\\\\" + server + "\\share\\dir"));
  EXPECT_FALSE(exists("//" + server));
}

TEST(make_directories, relative_path_starts_at_the_working_directory) {
  testing::temp_dir dir;
  testing::working_directory in(dir.path());
  EXPECT_TRUE(make_directories("a\\b"));
  EXPECT_TRUE(is_directory(dir.file("a/b")));
  // On POSIX the backslash became the separator; no name holds one.
  EXPECT_FALSE(exists(dir.file("a\\b")));
}

TEST(make_directory, one_level_only) {
  testing::temp_dir dir;
  EXPECT_TRUE(make_directory(internal(dir.file("one"))));
  EXPECT_TRUE(is_directory(dir.file("one")));
  EXPECT_FALSE(make_directory(internal(dir.file("one"))));  // exists
  EXPECT_FALSE(make_directory(internal(dir.file("two/three"))));
  EXPECT_FALSE(exists(dir.file("two")));
}

TEST(remove_path, removes_files_only) {
  testing::temp_dir dir;
  testing::write_whole_file(dir.file("f"), "x");
  ASSERT_TRUE(fs::create_directory(dir.file("d")));
  EXPECT_TRUE(remove_path(internal(dir.file("f"))));
  EXPECT_FALSE(exists(dir.file("f")));
  EXPECT_FALSE(remove_path(internal(dir.file("f"))));  // gone already
  EXPECT_FALSE(remove_path(internal(dir.file("d"))));  // a directory
  EXPECT_TRUE(is_directory(dir.file("d")));
  EXPECT_FALSE(remove_path(""));
}

}  // namespace
}  // namespace zark
