// The extract command: target and free-space check, the overwrite
// question, progress lines, going on after failures, refused paths, and the
// replay of the fuzzing corpus.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "extract/output_folders.h"
#include "frontend/commands.h"
#include "support/names.h"
#include "support/paths.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "codec/zar_encoder.h"
#include "codec/zar_entry_encoder.h"

namespace zark {
namespace {

namespace fs = std::filesystem;
using testing::archive_ptr;
using run_result = testing::command_run;
using testing::crc_of;
using testing::internal;
using testing::working_directory;
using testing::named_at;
using testing::temp_dir;

// The last-write time of every entry written here.
constexpr int32_t write_time = 1500000000;

// A native path in the internal form (backslash-separated).
// Standard input read from a file for the life of the object.
class stdin_from {
 public:
  stdin_from(const temp_dir& dir, const std::string& text) {
    const std::string path = dir.file("stdin.txt");
    testing::write_whole_file(path, text);
    saved_ = ::dup(0);
    EXPECT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  }
  ~stdin_from() {
    std::freopen(("/dev/fd/" + std::to_string(saved_)).c_str(), "r", stdin);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};


class extract_command_test : public testing::archive_test {
 protected:
  void add(const std::string& name, const std::string& directory, const std::string& data) {
    add_stored(named_at(write_time, name, directory), data);
  }

  void add_zar(const std::string& name, const std::string& data) {
    archive_test::add_zar(named_at(write_time, name), data);
  }

  // add_raw by name alone, with the common write time.
  using archive_test::add_raw;
  void add_raw(const std::string& name, uint8_t method, const std::string& stored, uint32_t original_size,
               uint32_t crc) {
    archive_test::add_raw(named_at(write_time, name), method, stored, original_size, crc);
  }

  // A stored entry whose CRC does not match.
  void add_bad(const std::string& name) { add_raw(name, 0, "data", 4, crc_of("data") ^ 1); }

  // Options that extract into <temp>/out.
  command_options into_out() const {
    command_options options;
    options.use_directory = true;
    options.extract_directory = internal(dir_.file("out"));
    return options;
  }

  std::string out(const std::string& name) const { return dir_.file("out/" + name); }

  static run_result run(archive_handle& archive, const command_options& options) {
    return testing::run_captured(extract_command, archive, options);
  }
};

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.insert(item.path().filename().string());
  return names;
}

TEST_F(extract_command_test, empty_catalogue_does_nothing) {
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  command_options options = into_out();
  options.extract_directory = internal(dir_.file("new/deeper"));
  const run_result r = run(*archive, options);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"archive.bin"}));
}

TEST_F(extract_command_test, target_made_parents_first_with_stored_directories) {
  add("top.txt", "", "top");
  add("inner.txt", "a\\b", "inner");
  ASSERT_EQ(writer_.add_directory(named_at(write_time, "empty", "a")), write_status::ok);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  command_options options = into_out();
  options.extract_directory = internal(dir_.file("x/y/z"));
  options.quiet = true;
  const run_result r = run(*archive, options);
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::read_whole_file(dir_.file("x/y/z/top.txt")), "top");
  EXPECT_EQ(testing::read_whole_file(dir_.file("x/y/z/a/b/inner.txt")), "inner");
  EXPECT_TRUE(fs::is_directory(dir_.file("x/y/z/a/empty")));
  // The free-space check's scratch file is gone.
  EXPECT_EQ(names_in(dir_.file("x/y/z")), (std::set<std::string>{"a", "top.txt"}));

  // Again over the same tree, answering "a": everything is replaced.
  stdin_from answers(dir_, "a\n");
  options.quiet = false;
  const run_result again = run(*archive, options);
  EXPECT_TRUE(again.result);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out,
            "\nOverwrite file top.txt ? (y/n/a) "
            "\rUnpacking top.txt  0 %\rUnpacking         top.txt  CRC pass\n"
            "\rUnpacking a\\b\\inner.txt  0 %\rUnpacking   a\\b\\inner.txt  CRC pass\n\n");
}

TEST_F(extract_command_test, free_space_check_failures) {
  add("f.txt", "", "data");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);

  // A target that cannot be made: a file is in the way.
  testing::write_whole_file(dir_.file("file"), "");
  command_options options = into_out();
  options.extract_directory = internal(dir_.file("file/sub"));
  run_result r = run(*archive, options);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, options.extract_directory + ": No space on the Strage.\n");

  // Every scratch name taken in the current directory: the report names it
  // ".\". The taken names are never opened for writing or removed.
  fs::create_directory(dir_.file("cwd"));
  for (int i = 0; i < 1000; ++i) testing::write_whole_file(dir_.file("cwd/chkspc" + std::to_string(i)), "keep");
  {
    working_directory cwd(dir_.file("cwd"));
    r = run(*archive, command_options());
  }
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ".\\: No space on the Strage.\n");
  EXPECT_FALSE(fs::exists(dir_.file("cwd/f.txt")));
  EXPECT_EQ(testing::read_whole_file(dir_.file("cwd/chkspc0")), "keep");
  EXPECT_EQ(testing::read_whole_file(dir_.file("cwd/chkspc999")), "keep");

  // With one name free the check passes, and the free one is gone again.
  fs::remove(dir_.file("cwd/chkspc999"));
  {
    working_directory cwd(dir_.file("cwd"));
    options = command_options();
    options.quiet = true;
    r = run(*archive, options);
  }
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::read_whole_file(dir_.file("cwd/f.txt")), "data");
  EXPECT_FALSE(fs::exists(dir_.file("cwd/chkspc999")));
  EXPECT_EQ(names_in(dir_.file("cwd")).size(), 1000u);
  for (int i = 0; i < 999; ++i)
    ASSERT_EQ(testing::read_whole_file(dir_.file("cwd/chkspc" + std::to_string(i))), "keep") << i;

  // force skips the check altogether.
  fs::remove(dir_.file("cwd/f.txt"));
  testing::write_whole_file(dir_.file("cwd/chkspc999"), "keep");
  {
    working_directory cwd(dir_.file("cwd"));
    options.force = true;
    r = run(*archive, options);
  }
  EXPECT_TRUE(r.result);
  EXPECT_EQ(testing::read_whole_file(dir_.file("cwd/f.txt")), "data");
}

TEST_F(extract_command_test, free_space_check_counts_every_entry) {
  // Each entry fits under the limit, their sum does not.
  const std::string half(60000, 'h');
  add("one", "", half);
  add("two", "", half);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit lowered = saved;
  lowered.rlim_cur = 100000;
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &lowered);
  const run_result r = run(*archive, into_out());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, into_out().extract_directory + ": No space on the Strage.\n");
  EXPECT_TRUE(names_in(dir_.file("out")).empty());
}

// use_pathnames off: entries of the same name meet at one output path, and
// the question shows the stored path.
TEST_F(extract_command_test, overwrite_question_answers) {
  add("f.txt", "a", "one");
  add("f.txt", "b", "two");
  add("f.txt", "c", "three");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const std::string ask_b = "\nOverwrite file b\\f.txt ? (y/n/a) ";
  const std::string ask_c = "\nOverwrite file c\\f.txt ? (y/n/a) ";
  std::string invalid_answers, ten_asks;
  for (int i = 0; i < 100; ++i) invalid_answers += "x\n";
  for (int i = 0; i < 10; ++i) ten_asks += ask_b;
  struct answer_case {
    const char* input;
    bool assume_yes;
    std::string questions;
    const char* content;
  } cases[] = {
      {"y\ny\n", false, ask_b + ask_c, "three"},
      {"Y\nn\n", false, ask_b + ask_c, "two"},
      {"a\n", false, ask_b, "three"},
      {"ab\n", false, ask_b, "three"},  // the rest of the line is dropped
      {"x\n\nn\ny\n", false, ask_b + ask_b + ask_b + ask_c, "three"},
      {"n\nn\n", false, ask_b + ask_c, "one"},
      // End of input answers "n" for this and every later file.
      {"", false, ask_b + "\n", "one"},
      {"y", false, ask_b + ask_c + "\n", "two"},
      {"", true, "", "three"},
      // Endless invalid answers give up, as "n" to all.
      {invalid_answers.c_str(), false, ten_asks + "\n", "one"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_.file("out"));
    command_options options = into_out();
    options.use_pathnames = false;
    options.quiet = true;
    options.assume_yes = c.assume_yes;
    stdin_from answers(dir_, c.input);
    const run_result r = run(*archive, options);
    EXPECT_TRUE(r.result) << c.input;
    EXPECT_EQ(r.out, c.questions) << c.input;
    EXPECT_EQ(r.err, "") << c.input;
    EXPECT_EQ(testing::read_whole_file(out("f.txt")), c.content) << c.input;
    EXPECT_EQ(names_in(dir_.file("out")), (std::set<std::string>{"f.txt"})) << c.input;
  }
}

// A skipped entry leaves the last status as it was.
TEST_F(extract_command_test, skipped_entry_keeps_an_earlier_failure) {
  add_bad("1");
  add("2", "", "new");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  fs::create_directory(dir_.file("out"));
  testing::write_whole_file(out("2"), "old");
  command_options options = into_out();
  options.quiet = true;
  options.force = true;
  stdin_from answers(dir_, "n\n");
  const run_result r = run(*archive, options);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "\nOverwrite file 2 ? (y/n/a) ");
  EXPECT_EQ(r.err, options.extract_directory + "\\1: CRC error detected.\n");
  EXPECT_EQ(testing::read_whole_file(out("2")), "old");
}

TEST_F(extract_command_test, directory_in_the_way_is_not_asked_about) {
  add("sub", "", "data");
  add("x.txt", "d", "x");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  fs::create_directories(dir_.file("out/sub"));
  testing::write_whole_file(dir_.file("out/d"), "in the way");
  command_options options = into_out();
  options.force = true;
  options.quiet = true;
  const run_result r = run(*archive, options);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, options.extract_directory + "\\sub: Permission denied.\nd: Can't write to strage.\n");
}

TEST_F(extract_command_test, progress_lines_and_crc_failure_report) {
  add("a_rather_long_name.bin", "", std::string(100000, 'z'));
  add("e", "", "");
  add_bad("bad");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const run_result r = run(*archive, into_out());
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.out,
            "\rUnpacking a_rather_long_name.bin  0 %"
            "\rUnpacking a_rather_long_name.bin  65 %"
            "\rUnpacking a_rather_long_name.bin  CRC pass\n"
            "\rUnpacking e  0 %"
            "\rUnpacking               e  CRC pass\n"
            "\rUnpacking bad  0 %"
            "\rUnpacking             bad  CRC pass");
  EXPECT_EQ(r.err, into_out().extract_directory + "\\bad: CRC error detected.\n");
  EXPECT_FALSE(fs::exists(out("bad")));
}

TEST_F(extract_command_test, force_decides_whether_to_go_on) {
  const std::string text(70000, 't');
  std::string cut = zar_encode(text);
  cut.resize(cut.size() / 2);
  struct force_case {
    const char* label;
    const char* second;  // "crc" or "cut"
    const char* third;   // "good" or "crc"
    bool force;
    bool result;
    std::set<std::string> files;
  } cases[] = {
      {"crc, no force", "crc", "good", false, false, {"1"}},
      // The loop goes on, but the failure still fails the run.
      {"crc, force, good after it", "crc", "good", true, false, {"1", "3"}},
      {"last fails, force", "crc", "crc", true, false, {"1"}},
      {"archive corrupted ends the loop", "cut", "good", true, false, {"1"}},
  };
  for (const auto& c : cases) {
    sink_.bytes.clear();
    ASSERT_EQ(writer_.begin(), write_status::ok);
    add("1", "", "first");
    if (std::string(c.second) == "crc")
      add_bad("2");
    else
      add_raw("2", 6, cut, static_cast<uint32_t>(text.size()), crc_of(text));
    if (std::string(c.third) == "good")
      add("3", "", "third");
    else
      add_bad("3");
    archive_ptr archive = open();
    ASSERT_TRUE(archive);
    fs::remove_all(dir_.file("out"));
    command_options options = into_out();
    options.quiet = true;
    options.force = c.force;
    const run_result r = run(*archive, options);
    EXPECT_EQ(r.result, c.result) << c.label;
    EXPECT_EQ(names_in(dir_.file("out")), c.files) << c.label;
    const std::string code = std::string(c.second) == "crc" ? "CRC error detected." : "Archive corrupted !";
    std::string expected = into_out().extract_directory + "\\2: " + code + "\n";
    if (std::string(c.third) == "crc" && c.force)
      expected += into_out().extract_directory + "\\3: CRC error detected.\n";
    EXPECT_EQ(r.err, expected) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
  }
}

// Paths that would leave the target are refused with code 10 and nothing
// is made for them; with force the later entries are still extracted.
TEST_F(extract_command_test, paths_leaving_the_target_are_refused) {
  struct refusal {
    const char* name;
    const char* directory;
  } refused[] = {
      {"x", ".."},      {"..", ""},        {"abs", "\\"},     {"C:x", ""},    {"x", "C:"},
      {"b", "a\\..\\.."}, {"../x", ""},      {"/abs", ""},      {"a/../../b", ""}, {"x", "a/.."},
      {"..\\x", ""},
  };
  add("first", "", "1");
  for (size_t i = 0; i < std::size(refused); ++i) add("placeholder", "", "bad");
  add("x..y", "..a", "kept");
  add("last", "", "last");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  // The writer stores only plain components; the odd paths go straight into
  // the catalogue.
  auto it = std::next(archive->entries.begin());
  std::string reports;
  for (const auto& r : refused) {
    it->name = r.name;
    it->directory = r.directory;
    reports += join_path(it->directory, it->name) + ": Invalid parameter.\n";
    ++it;
  }

  fs::create_directory(dir_.file("sandbox"));
  fs::create_directory(dir_.file("sandbox/out"));
  command_options options;
  options.use_directory = true;
  options.extract_directory = internal(dir_.file("sandbox/out"));
  options.quiet = true;
  options.force = true;
  run_result r;
  {
    working_directory cwd(dir_.file("sandbox/out"));
    r = run(*archive, options);
  }
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, reports);
  EXPECT_EQ(names_in(dir_.file("sandbox")), (std::set<std::string>{"out"}));
  EXPECT_EQ(names_in(dir_.file("sandbox/out")), (std::set<std::string>{"first", "..a", "last"}));
  EXPECT_EQ(testing::read_whole_file(dir_.file("sandbox/out/..a/x..y")), "kept");
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"archive.bin", "sandbox"}));

  // Without force the first refusal ends the run.
  fs::remove_all(dir_.file("sandbox/out"));
  options.force = false;
  r = run(*archive, options);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, "..\\x: Invalid parameter.\n");
  EXPECT_EQ(names_in(dir_.file("sandbox/out")), (std::set<std::string>{"first"}));
}

// Nothing the archive did not make is followed or written through: links,
// hard links and pipes in the target are replaced or refused, and what they
// lead to stays as it was.
TEST_F(extract_command_test, links_in_the_target_are_never_followed) {
  entry_info read_only = named_at(write_time, "f.txt");
  read_only.attributes = 0x01;
  ASSERT_EQ(writer_.add_file(read_only, "new"), write_status::ok);
  add("g.txt", "sub", "new");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const std::string outside = dir_.file("outside");
  const std::string target = out("");

  struct trap {
    const char* label;
    void (*set_up)(const std::string& out, const std::string& outside);
    const char* answers;  // null: assume yes
    std::string questions;
    std::string reports;  // after the target path
    bool f_replaced;      // out/f.txt is our new file afterwards
  } traps[] = {
      {"link at the file's name",
       [](const std::string& o, const std::string& x) { fs::create_symlink(x + "/victim", o + "/f.txt"); }, nullptr,
       "", "", true},
      {"link at the file's name, answered n",
       [](const std::string& o, const std::string& x) { fs::create_symlink(x + "/victim", o + "/f.txt"); }, "n\n",
       "\nOverwrite file f.txt ? (y/n/a) ", "", false},
      {"dangling link at the file's name",
       [](const std::string& o, const std::string& x) { fs::create_symlink(x + "/missing", o + "/f.txt"); }, "y\n",
       "\nOverwrite file f.txt ? (y/n/a) ", "", true},
      {"linked parent folder",
       [](const std::string& o, const std::string& x) { fs::create_directory_symlink(x, o + "/sub"); }, nullptr, "",
       "sub: Can't write to strage.\n", true},
      {"hard link at the file's name",
       [](const std::string& o, const std::string& x) { fs::create_hard_link(x + "/victim", o + "/f.txt"); }, nullptr,
       "", "", true},
      {"pipe at the file's name",
       [](const std::string& o, const std::string&) { ASSERT_EQ(::mkfifo((o + "/f.txt").c_str(), 0644), 0); },
       nullptr, "", "\\f.txt: Permission denied.\n", false},
  };
  for (const auto& t : traps) {
    fs::remove_all(target);
    fs::remove_all(outside);
    fs::create_directories(target);
    fs::create_directories(outside);
    testing::write_whole_file(outside + "/victim", "outside");
    t.set_up(target, outside);
    command_options options = into_out();
    options.quiet = true;
    options.force = true;
    options.assume_yes = t.answers == nullptr;
    stdin_from answers(dir_, t.answers ? t.answers : "");
    const run_result r = run(*archive, options);
    EXPECT_EQ(r.out, t.questions) << t.label;
    const std::string reports =
        t.reports.empty() ? "" : (t.reports[0] == '\\' ? options.extract_directory : std::string()) + t.reports;
    EXPECT_EQ(r.err, reports) << t.label;
    // The outside is as it was: same files, same bytes, same permissions.
    EXPECT_EQ(names_in(outside), (std::set<std::string>{"victim"})) << t.label;
    EXPECT_EQ(testing::read_whole_file(outside + "/victim"), "outside") << t.label;
    struct stat st;
    ASSERT_EQ(::stat((outside + "/victim").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u) << t.label;
    const fs::file_status f = fs::symlink_status(target + "/f.txt");
    if (t.f_replaced) {
      EXPECT_TRUE(fs::is_regular_file(f)) << t.label;
      EXPECT_EQ(testing::read_whole_file(target + "/f.txt"), "new") << t.label;
      EXPECT_EQ(f.permissions() & fs::perms::owner_write, fs::perms::none) << t.label;
    } else {
      EXPECT_FALSE(fs::is_regular_file(f)) << t.label;
    }
    // No temporary file is left behind.
    for (const std::string& name : names_in(target)) EXPECT_EQ(name.find(".zark"), std::string::npos) << t.label;
  }
}

// A separator inside one component, from the name field, from a level of
// the stored directory, or made by the conversion to the system's form, is
// a separator as any other: the link planted at its place is refused as a
// linked folder is, and what it leads to stays as it was. A separator in
// the name names a folder that must exist. Later entries still extract.
TEST_F(extract_command_test, separators_inside_a_component_lead_through_no_link) {
  // U+E06E converts to the single byte '/' in EUC-JP.
  const std::string euc_slash = "\xEE\x81\xAE";
  const struct {
    const char* label;
    std::string directory, name;
    name_encoding system;
    const char* report;  // after the output path, or after the directory when it begins with '|'
    const char* made;    // what appears in out/real, if anything
  } cases[] = {
      {"new file through the name", "", "sub/newfile", utf8, ": Can't write to strage.\n", nullptr},
      {"victim through the name", "", "sub/victim", utf8, ": Can't write to strage.\n", nullptr},
      {"backslash in the name", "", "sub\\victim", utf8, ": Can't write to strage.\n", nullptr},
      {"directory level", "sub/deeper", "f", utf8, "|: Can't write to strage.\n", nullptr},
      {"folder entry through the name", "", "sub/made", utf8, ": Can't write to strage.\n", nullptr},
      {"converted separator in the name", "", "sub" + euc_slash + "victim", euc_jp, ": Can't write to strage.\n",
       nullptr},
      {"converted separator in the directory", "sub" + euc_slash + "deeper", "f", euc_jp,
       "|: Can't write to strage.\n", nullptr},
      {"name through a real folder", "", "real/inner", utf8, "", "inner"},
      {"name through a missing folder", "", "missing/x", utf8, ": No such file or directory.\n", nullptr},
      {"backslash in the name, missing folder", "", "nd\\x.txt", utf8, ": No such file or directory.\n", nullptr},
  };
  const std::string target = out(""), outside = dir_.file("outside");
  add("placeholder", "", "new");
  add("after", "", "after");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  for (const auto& c : cases) {
    archive_entry& entry = archive->entries.front();
    entry.directory = c.directory;
    entry.name = c.name;
    entry.is_directory = c.label == std::string("folder entry through the name");
    fs::remove_all(target);
    fs::remove_all(outside);
    fs::create_directories(target + "/real");
    fs::create_directories(outside);
    testing::write_whole_file(outside + "/victim", "outside");
    fs::create_directory_symlink(outside, target + "/sub");
    command_options options = into_out();
    options.quiet = true;
    options.force = true;
    options.assume_yes = true;
    const run_result r = [&] {
      const name_context names({c.system, current_name_encodings().console});
      return run(*archive, options);
    }();
    const std::string path = join_path(options.extract_directory, join_path(c.directory, c.name));
    const std::string report = c.report[0] == '|' ? c.directory + (c.report + 1) : path + c.report;
    EXPECT_EQ(r.err, c.report[0] == '\0' ? "" : to_console_bytes(report)) << c.label;
    EXPECT_EQ(names_in(outside), (std::set<std::string>{"victim"})) << c.label;
    EXPECT_EQ(testing::read_whole_file(outside + "/victim"), "outside") << c.label;
    EXPECT_EQ(testing::read_whole_file(target + "/after"), "after") << c.label;
    EXPECT_EQ(names_in(target), (std::set<std::string>{"real", "sub", "after"})) << c.label;
    EXPECT_EQ(names_in(target + "/real"), c.made ? std::set<std::string>{c.made} : std::set<std::string>{})
        << c.label;
  }
}

// The folders kept open for later entries, and the deeper folders walked
// from them, are the folders a fresh walk from the target reaches, however
// the entries alternate between them or go deeper.
TEST(output_folders, kept_folders_are_the_folders_walked_afresh) {
  temp_dir dir;
  const std::string target = internal(dir.path());
  output_folders kept;
  ASSERT_TRUE(kept.open(target));
  const char* const directories[] = {"a",       "b\\c", "a",         "d",          "e", "f", "b\\c", "g",
                                     "a",       "",      "d/x",       "a",          "b\\c\\h", "b\\c\\h\\i",
                                     "a\\j\\k", "b",     "b\\c\\h\\i", "a\\j\\k\\l"};
  int n = 0;
  for (const char* directory : directories) {
    const std::string marker = "m" + std::to_string(n++);
    const entry_place place = kept.place(directory, marker, false);
    ASSERT_NE(place.folder, nullptr) << directory;
    EXPECT_EQ(place.name.text(), marker);
    file_handle file;
    ASSERT_TRUE(place.folder->create_file(place.name, file)) << directory;
    file.close();
    output_folders fresh;
    ASSERT_TRUE(fresh.open(target));
    const entry_place walked = fresh.place(directory, marker, false);
    ASSERT_NE(walked.folder, nullptr) << directory;
    file_status status;
    EXPECT_TRUE(walked.folder->status(walked.name, &status)) << directory;
  }
  // A file in the way below a kept folder fails the directory's levels.
  const entry_place blocked = kept.place("a\\m0\\z", "n", false);
  EXPECT_EQ(blocked.folder, nullptr);
  EXPECT_EQ(blocked.failure, cannot_write);
  EXPECT_TRUE(blocked.failed_in_directory);
  // Levels of the name itself must exist, below a kept folder too.
  const entry_place missing = kept.place("a\\j", "k\\none\\n", false);
  EXPECT_EQ(missing.folder, nullptr);
  EXPECT_FALSE(missing.failed_in_directory);
  EXPECT_EQ(kept.place("a\\j", "k\\l\\n", false).name.text(), "n");
  EXPECT_NE(kept.place("a\\j", "k\\l\\n", false).folder, nullptr);
}

// Entries that take turns between more folders than are kept open (as
// files ordered by name across folders do) land in their own folders, both
// while their folders are kept and once they were let go.
TEST(output_folders, folders_in_turn_beyond_those_kept) {
  temp_dir dir;
  const std::string target = internal(dir.path());
  output_folders kept;
  ASSERT_TRUE(kept.open(target));
  const int folders = 1200;
  for (int round = 0; round < 2; ++round)
    for (int step = 0; step < folders; ++step) {
      // Every third step goes back to a folder of the last few.
      const int i = step % 3 == 2 ? step - 2 : step;
      const std::string directory = "p" + std::to_string(i % 7) + "\\q" + std::to_string(i);
      const std::string marker = "m" + std::to_string(round) + "_" + std::to_string(step);
      const entry_place place = kept.place(directory, marker, false);
      ASSERT_NE(place.folder, nullptr) << directory;
      EXPECT_EQ(place.depth, 2u);
      file_handle file;
      ASSERT_TRUE(place.folder->create_file(place.name, file)) << directory;
      ASSERT_EQ(file.write(marker.data(), static_cast<int>(marker.size())), static_cast<int>(marker.size()));
    }
  for (int step = 0; step < folders; ++step) {
    const int i = step % 3 == 2 ? step - 2 : step;
    const std::string native = dir.path() + "/p" + std::to_string(i % 7) + "/q" + std::to_string(i);
    for (int round = 0; round < 2; ++round) {
      const std::string marker = "m" + std::to_string(round) + "_" + std::to_string(step);
      EXPECT_EQ(testing::read_whole_file(native + "/" + marker), marker) << native;
    }
  }
}

// Deep folders are made level by level without recursion; a path longer
// than the limit is refused before anything is made for it.
TEST_F(extract_command_test, deep_folders_and_the_path_length_limit) {
  std::string deep, too_deep;
  for (int i = 0; i < 300; ++i) deep += (i ? "\\" : "") + std::string("d");
  for (int i = 0; i < 2100; ++i) too_deep += (i ? "\\" : "") + std::string("e");
  add("f", deep, "deep");
  add("g", too_deep, "refused");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  command_options options = into_out();
  options.quiet = true;
  options.force = true;
  const run_result r = run(*archive, options);
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.err, join_path(too_deep, "g") + ": Invalid parameter.\n");
  std::string native = out("");
  for (int i = 0; i < 300; ++i) native += "d/";
  EXPECT_EQ(testing::read_whole_file(native + "f"), "deep");
  EXPECT_EQ(names_in(out("")), (std::set<std::string>{"d"}));
}

// The fuzzing seeds: small writer-made archives. With ZARK_WRITE_EXTRACT_SEEDS
// naming a directory, they are written there afresh.
std::map<std::string, std::string> fuzz_seeds() {
  std::map<std::string, std::string> seeds;
  const std::string text = "some text, some text, some more text\n";
  {
    memory_sink sink;
    archive_writer writer(sink, magic_format, utf8);
    writer.begin();
    writer.add_file(named_at(write_time, "a.txt"), text);
    entry_info dir = named_at(write_time, "d");
    dir.attributes = 0x10;
    writer.add_directory(dir);
    memory_source source(text);
    zar_entry_encoder encoder(&testing::program_workers());
    entry_info packed = named_at(write_time, "b.txt", "d");
    packed.creation_time = 1;
    packed.access_time = 2;
    packed.attributes = 0x21;
    writer.add_file(packed, source, encoder);
    seeds["magic_mixed"] = sink.bytes;
  }
  {
    memory_sink sink;
    archive_writer writer(sink, signature_format);
    writer.begin();
    writer.add_directory(named_at(write_time, "s"));
    const std::string doubled = text + text;  // the source keeps a reference
    memory_source source(doubled);
    zar_entry_encoder encoder(&testing::program_workers());
    writer.add_file(named_at(write_time, "z.txt", "s"), source, encoder);
    writer.add_file(named_at(write_time, "same.txt"), "x");
    writer.add_file(named_at(write_time, "same.txt"), "y");
    seeds["signature_zar"] = sink.bytes;
  }
  {
    // Refused entries around one that may be written.
    memory_sink sink;
    archive_writer writer(sink, magic_format, utf8);
    writer.begin();
    writer.add_file(named_at(write_time, "climbed", "..\\.."), "x");
    writer.add_file(named_at(write_time, "kept", "..a"), "y");
    writer.add_file(named_at(write_time, "x", "C:"), "z");
    seeds["climbing_out"] = sink.bytes;
  }
  return seeds;
}

// Seeds and inputs that once made the fuzzer fail: extracting and testing
// them must end normally, writing only inside the target, never through
// the link planted there.
TEST(extract_corpus, stored_inputs_stay_inside_the_target) {
  std::map<std::string, std::string> inputs = fuzz_seeds();
  if (const char* target = std::getenv("ZARK_WRITE_EXTRACT_SEEDS"))
    for (const auto& [name, bytes] : inputs) testing::write_whole_file(std::string(target) + "/" + name, bytes);
  const std::map<std::string, std::string> stored = testing::fuzz_inputs("extract_fuzz");
  ASSERT_FALSE(stored.empty());
  inputs.insert(stored.begin(), stored.end());
  // The target lies a few levels down, so that a path climbing out of it
  // lands where the check sees it; it holds a link to a folder beside it.
  // The system's name form follows the input's size, as in the fuzzer.
  const std::string target = "up3/up2/up1/box";
  const std::set<std::string> expected = {"archive",           "up3",      "up3/up2", "up3/up2/up1",
                                          "up3/up2/up1/outside", "up3/up2/up1/outside/victim", target};
  const name_encoding by_size[] = {utf8, shift_jis, euc_jp};
  for (const auto& [name, bytes] : inputs) {
    temp_dir dir;
    testing::write_whole_file(dir.file("archive"), bytes);
    fs::create_directories(dir.file(target));
    fs::create_directories(dir.file("up3/up2/up1/outside"));
    testing::write_whole_file(dir.file("up3/up2/up1/outside/victim"), "outside");
    fs::create_directory_symlink("../outside", dir.file(target + "/sub"));
    archive_handle* handle = nullptr;
    const error_code code = open_archive(&handle, dir.file("archive"), open_read_only);
    if (handle == nullptr) continue;
    EXPECT_EQ(code, ok) << name;
    command_options options;
    options.quiet = options.assume_yes = options.force = true;
    options.use_directory = true;
    options.extract_directory = internal(dir.file(target));
    ::testing::internal::CaptureStderr();
    {
      const name_context names({by_size[bytes.size() % 3], current_name_encodings().console});
      working_directory cwd(dir.path());
      extract_command(*handle, options, testing::program_workers());
      test_command(*handle, options, testing::program_workers());
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(close_archive(handle), ok);
    EXPECT_EQ(testing::read_whole_file(dir.file("up3/up2/up1/outside/victim")), "outside") << name;
    std::set<std::string> found;
    for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator(); ++it) {
      found.insert(it->path().lexically_relative(dir.path()).string());
      if (it->path().lexically_relative(dir.path()) == target) it.disable_recursion_pending();
    }
    EXPECT_EQ(found, expected) << name;
  }
}

}  // namespace
}  // namespace zark
