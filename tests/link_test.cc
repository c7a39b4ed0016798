// Symbolic links kept as links: the link record in both formats, the
// packer's choice of the links it keeps, the extraction that makes them
// after everything else and refuses targets that lead out of the target,
// and the folders' times set last.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "extract/entry_io.h"
#include "extract/extraction.h"
#include "extract/link_io.h"
#include "support/names.h"
#include "support/paths.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "frontend/zark_messages.h"
#include "pack/packer.h"

namespace zark {
namespace {

namespace fs = std::filesystem;
using testing::internal;
using testing::opened_archive;
using testing::read_whole_file;
using testing::temp_dir;
using testing::write_whole_file;

constexpr int32_t write_time = 1500000000;

entry_info link_info(const std::string& name, const std::string& directory, const std::string& target) {
  entry_info info = testing::named_at(write_time, name, directory);
  info.link_target = target;
  return info;
}

// ---------------------------------------------------------------- record ---

TEST(link_record, reads_back_in_both_formats_and_is_an_empty_file_to_a_reader_without_it) {
  for (const uint8_t format : {magic_format, signature_format}) {
    SCOPED_TRACE(format);
    memory_sink sink;
    archive_writer writer(sink, format, utf8);
    ASSERT_EQ(writer.begin(), write_status::ok);
    ASSERT_EQ(writer.add_link(link_info("libx.so", "lib", "libx.so.1")), write_status::ok);
    ASSERT_EQ(writer.add_link(link_info("up", "lib", "..\\share\\doc")), write_status::ok);
    // A link record on a directory entry means nothing.
    entry_info folder = testing::named("share");
    const int encoding = format == magic_format ? utf8 : shift_jis;
    folder.extra_records.push_back({link_record, encode_stored_path("x", encoding), {}});
    ASSERT_EQ(writer.add_directory(folder), write_status::ok);
    EXPECT_EQ(writer.add_link(testing::named("nothing")), write_status::bad_request);

    opened_archive opened(sink.bytes);
    ASSERT_EQ(opened.code, ok);
    const archive_entry& link = opened.entry(0);
    EXPECT_TRUE(is_link_entry(link));
    EXPECT_EQ(link.link_target, "libx.so.1");
    EXPECT_EQ(link.directory, "lib");
    EXPECT_EQ(opened.entry(1).link_target, "..\\share\\doc");
    EXPECT_FALSE(is_link_entry(opened.entry(2)));
    // What a reader that skips the record sees: an empty stored file,
    // without the link's permission bits, whose CRC-32 passes.
    EXPECT_EQ(link.method, method_stored);
    EXPECT_EQ(link.original_size, 0u);
    EXPECT_EQ(link.compressed_size, 0u);
    EXPECT_EQ(link.crc32, 0u);
    EXPECT_FALSE(link.optional_fields & has_permissions);
    EXPECT_EQ(test_entry(opened.handle.get(), link, nullptr, nullptr), ok);
    const std::string as_file = opened.dir.file("as_file");
    EXPECT_EQ(testing::extract_entry(opened.handle.get(), link, internal(as_file), nullptr, nullptr), ok);
    EXPECT_EQ(read_whole_file(as_file), "");
    EXPECT_FALSE(fs::is_symlink(as_file));
  }
}

// ---------------------------------------------------------------- target ---

TEST(link_target_for_system, relative_targets_inside_the_target_folder_only) {
  const struct {
    const char* target;
    size_t depth;  // folders between the target folder and the link
    const char* system;  // empty: refused
  } cases[] = {
      {"libx.so.1", 0, "libx.so.1"},
      {"a\\b\\c", 0, "a/b/c"},
      {"..\\lib\\x", 1, "../lib/x"},
      {"..\\..\\x", 2, "../../x"},
      {"..", 1, ".."},
      {"..\\..", 2, "../.."},
      {"..\\x", 0, ""},          // one level above the target folder
      {"..\\..\\x", 1, ""},
      {"..\\..\\..\\etc", 2, ""},
      {"..", 0, ""},
      {"\\etc\\passwd", 3, ""},  // absolute
      {"/etc/passwd", 3, ""},
      {"C:\\x", 3, ""},           // a drive
      {"C:x", 3, ""},
      {"a\\..\\..\\x", 3, ""},    // up after a name: a link on the way decides
      {"a\\..\\b", 3, ""},
      {"a/../b", 3, ""},
      {"a\\.\\b", 3, ""},
      {".\\a", 3, ""},
      {"a\\\\b", 3, ""},
      {"a\\", 3, ""},
      {"", 3, ""},
      {"\xc0\xae\xc0\xae\\x", 3, ""},  // an overlong "..": no honest writer makes one
      {"...\\x", 0, ".../x"},           // a name, not a level
  };
  for (const auto& c : cases)
    EXPECT_EQ(link_target_for_system(c.target, c.depth), c.system) << c.target << " at depth " << c.depth;
  EXPECT_EQ(link_target_for_system(std::string(4097, 'a'), 0), "");
}

// ------------------------------------------------------------ extraction ---

// The run's callbacks, recorded, with the answers given in turn.
class recorded_run : public extraction_callbacks {
 public:
  explicit recorded_run(std::string answers = std::string()) : answers_(std::move(answers)) {}
  char question(const std::string& stored_path) override {
    asked.push_back(stored_path);
    if (answers_.empty()) return 'n';
    const char answer = answers_[0];
    answers_.erase(0, 1);
    return answer;
  }
  void progress(const std::string&, unsigned) override {}
  void report(error_code code, const std::string& path) override {
    if (code != ok) failures[path] = code;
  }
  std::vector<std::string> asked;
  std::map<std::string, error_code> failures;

 private:
  std::string answers_;
};

class link_extraction : public testing::archive_test {
 protected:
  void folder(const std::string& path, int32_t time = write_time) {
    ASSERT_EQ(writer_.add_directory(testing::named_at(time, path_file_name(path), path_directory(path))),
              write_status::ok);
  }
  void file(const std::string& path, const std::string& data) {
    add_stored(testing::named_at(write_time, path_file_name(path), path_directory(path)), data);
  }
  void link(const std::string& path, const std::string& target) {
    ASSERT_EQ(writer_.add_link(link_info(path_file_name(path), path_directory(path), target)), write_status::ok);
  }

  // Extracts everything into <temp>/out.
  bool extract(recorded_run& run, bool assume_yes = false) {
    archive_ = open();
    extraction_options options;
    options.target = internal(out(""));
    options.assume_yes = assume_yes;
    options.force = true;
    return extract_all(*archive_, options, run, testing::program_workers());
  }

  std::string out(const std::string& path) const { return dir_.file("out/" + path); }
  std::string link_at(const std::string& path) const {
    return fs::is_symlink(out(path)) ? fs::read_symlink(out(path)).string() : std::string("(no link)");
  }

  testing::archive_ptr archive_;
};

TEST_F(link_extraction, a_library_chain_and_a_dangling_link_come_back_as_links) {
  folder("rel");
  folder("rel\\doc");
  link("rel\\doc\\dangling", "..\\nothing");
  link("rel\\doc\\lib", "..\\lib");
  folder("rel\\lib");
  link("rel\\lib\\libmyapp.so", "libmyapp.so.1");
  link("rel\\lib\\libmyapp.so.1", "libmyapp.so.1.0.0");
  file("rel\\lib\\libmyapp.so.1.0.0", "library");
  recorded_run run;
  EXPECT_TRUE(extract(run));
  EXPECT_TRUE(run.failures.empty());
  EXPECT_EQ(link_at("rel/lib/libmyapp.so"), "libmyapp.so.1");
  EXPECT_EQ(link_at("rel/lib/libmyapp.so.1"), "libmyapp.so.1.0.0");
  EXPECT_EQ(link_at("rel/doc/dangling"), "../nothing");
  EXPECT_EQ(link_at("rel/doc/lib"), "../lib");
  EXPECT_EQ(read_whole_file(out("rel/lib/libmyapp.so")), "library");
  EXPECT_EQ(read_whole_file(out("rel/doc/lib/libmyapp.so.1")), "library");
  // The link itself has the stored time, not what it points to.
  struct stat st {};
  ASSERT_EQ(::lstat(out("rel/doc/dangling").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, write_time);
  // No temporary name is left behind.
  for (const auto& item : fs::recursive_directory_iterator(out("")))
    EXPECT_EQ(item.path().filename().string().find(".zark-"), std::string::npos) << item.path();
}

TEST_F(link_extraction, targets_leading_out_are_refused_and_the_rest_goes_on) {
  folder("a");
  link("a\\abs", "\\etc\\passwd");
  link("a\\out", "..\\..\\victim");
  link("a\\twisted", "b\\..\\..\\..\\victim");
  link("top", "..\\victim");
  link("a\\fine", "..\\after.txt");
  file("after.txt", "after");
  write_whole_file(dir_.file("victim"), "outside");
  recorded_run run;
  EXPECT_FALSE(extract(run));
  const std::string target = internal(out(""));
  EXPECT_EQ(run.failures, (std::map<std::string, error_code>{{join_path(target, "a\\abs"), invalid_parameter},
                                                             {join_path(target, "a\\out"), invalid_parameter},
                                                             {join_path(target, "a\\twisted"), invalid_parameter},
                                                             {join_path(target, "top"), invalid_parameter}}));
  for (const char* refused : {"a/abs", "a/out", "a/twisted", "top"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(out(refused)))) << refused;
  EXPECT_EQ(link_at("a/fine"), "../after.txt");
  EXPECT_EQ(read_whole_file(out("after.txt")), "after");
  EXPECT_EQ(read_whole_file(dir_.file("victim")), "outside");
}

TEST_F(link_extraction, no_entry_of_the_archive_goes_through_a_link_it_holds) {
  folder("real");
  // A link, then a file under its name as a folder: the file's folder is
  // made as a real folder, and the link finds it in its way.
  link("sub", "real");
  file("sub\\f.txt", "through");
  // A link, then a file of its name: the file is written, the link asks.
  link("name.txt", "real\\v.txt");
  file("name.txt", "file");
  recorded_run run("n");
  EXPECT_FALSE(extract(run));
  EXPECT_EQ(run.failures,
            (std::map<std::string, error_code>{{join_path(internal(out("")), "sub"), permission_denied}}));
  EXPECT_EQ(read_whole_file(out("sub/f.txt")), "through");
  EXPECT_FALSE(fs::is_symlink(out("sub")));
  EXPECT_FALSE(fs::exists(out("real/f.txt")));
  EXPECT_EQ(run.asked, std::vector<std::string>{"name.txt"});
  EXPECT_EQ(read_whole_file(out("name.txt")), "file");
  EXPECT_FALSE(fs::exists(out("real/v.txt")));
}

TEST_F(link_extraction, an_existing_name_gets_the_question_as_a_file_does) {
  link("a", "t1");
  link("b", "t2");
  link("c", "t3");
  fs::create_directories(out(""));
  for (const char* name : {"a", "b", "c"}) write_whole_file(out(name), "old");
  // A link already there to what must stay untouched: replaced itself.
  write_whole_file(dir_.file("precious"), "precious");
  fs::remove(out("c"));
  fs::create_symlink(dir_.file("precious"), out("c"));
  recorded_run run("nyy");
  EXPECT_TRUE(extract(run));
  EXPECT_EQ(run.asked, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(read_whole_file(out("a")), "old");
  EXPECT_EQ(link_at("b"), "t2");
  EXPECT_EQ(link_at("c"), "t3");
  EXPECT_EQ(read_whole_file(dir_.file("precious")), "precious");

  recorded_run again;
  EXPECT_TRUE(extract(again, true));
  EXPECT_TRUE(again.asked.empty());
  EXPECT_EQ(link_at("a"), "t1");
}

TEST_F(link_extraction, folders_get_their_times_last_inner_first) {
  folder("a", 1000000000);
  folder("a\\b", 1100000000);
  file("a\\b\\f.txt", "data");
  link("a\\l", "b\\f.txt");
  entry_info closed = testing::named_at(1200000000, "shut", "a");
  closed.permissions = 0555;
  ASSERT_EQ(writer_.add_directory(closed), write_status::ok);
  file("a\\shut\\in.txt", "in");
  // A folder made on the way to a file, then its entry, without a mode
  // record: the entry's time, and the bits of any new folder.
  file("late\\f.txt", "f");
  folder("late", 1300000000);
  recorded_run run;
  EXPECT_TRUE(extract(run));
  const auto time_of = [this](const char* path) {
    struct stat st {};
    EXPECT_EQ(::lstat(out(path).c_str(), &st), 0) << path;
    return st.st_mtime;
  };
  EXPECT_EQ(time_of("a"), 1000000000);
  EXPECT_EQ(time_of("a/b"), 1100000000);
  EXPECT_EQ(time_of("a/shut"), 1200000000);
  EXPECT_EQ(time_of("a/b/f.txt"), write_time);
  EXPECT_EQ(time_of("late"), 1300000000);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(out("late")).permissions(), static_cast<fs::perms>(0777 & ~mask));
  fs::permissions(out("a/shut"), fs::perms::owner_all);
}

// ---------------------------------------------------------------- packer ---

// A release tree, packed from a fresh current folder.
class link_packing : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("rel/lib");
    fs::create_directories("rel/doc");
    fs::create_directories("outside");
    write_whole_file("rel/lib/libmyapp.so.1.0.0", "library");
    write_whole_file("outside/o.txt", "outside");
    fs::create_symlink("libmyapp.so.1.0.0", "rel/lib/libmyapp.so.1");
    fs::create_symlink("libmyapp.so.1", "rel/lib/libmyapp.so");
    fs::create_symlink("../lib", "rel/doc/lib");
    fs::create_symlink("./../lib//libmyapp.so.1", "rel/doc/tidied");
    fs::create_symlink("../missing", "rel/doc/dangling");
  }
  void TearDown() override { fs::current_path(saved_); }

  pack_options options(bool keep_links, const std::vector<std::string>& roots = {"rel"}) const {
    pack_options o;
    o.output = "out.run";
    for (const std::string& root : roots) o.roots.push_back({std::string(), internal(root), std::string()});
    o.replace_any_output = true;
    o.name_encoding = utf8;
    o.walk.keep_links = keep_links;
    return o;
  }

  // The entries packed: a link as "-> target", a folder as "/", a file as
  // its data.
  std::map<std::string, std::string> packed() const {
    std::map<std::string, std::string> found;
    archive_handle* handle = nullptr;
    EXPECT_EQ(open_archive(&handle, "out.run", 0x105), ok);
    if (handle == nullptr) return found;
    for (const archive_entry& e : handle->entries) {
      const std::string path = join_path(e.directory, e.name);
      if (is_link_entry(e))
        found[path] = "-> " + e.link_target;
      else if (e.is_directory)
        found[path] = "/";
      else
        found[path] = std::to_string(e.original_size);
    }
    close_archive(handle);
    return found;
  }

  static std::string messages(const std::vector<pack_error>& errors) {
    std::string text;
    for (const pack_error& e : errors) text += pack_problem_text(e) + "\n";
    return text;
  }

  // The messages of one pack, problems first.
  struct feedback : pack_feedback {
    void warning(const pack_error& e) override { warnings += pack_problem_text(e) + "\n"; }
    std::string warnings;
  };

  temp_dir dir_;
  fs::path saved_;
};

TEST_F(link_packing, links_inside_are_kept_and_a_dangling_one_with_a_warning) {
  feedback said;
  const pack_result result = pack(options(true), &said);
  EXPECT_EQ(messages(result.problems), "");
  EXPECT_NE(said.warnings.find("rel/doc/dangling: is a link to nothing"), std::string::npos) << said.warnings;
  EXPECT_EQ(result.links, 5u);
  EXPECT_EQ(packed(), (std::map<std::string, std::string>{
                          {"rel", "/"},
                          {"rel\\doc", "/"},
                          {"rel\\doc\\dangling", "-> ..\\missing"},
                          {"rel\\doc\\lib", "-> ..\\lib"},
                          {"rel\\doc\\tidied", "-> ..\\lib\\libmyapp.so.1"},
                          {"rel\\lib", "/"},
                          {"rel\\lib\\libmyapp.so", "-> libmyapp.so.1"},
                          {"rel\\lib\\libmyapp.so.1", "-> libmyapp.so.1.0.0"},
                          {"rel\\lib\\libmyapp.so.1.0.0", "7"},
                      }));
}

TEST_F(link_packing, without_keeping_links_they_are_copies_and_a_dangling_one_a_problem) {
  const pack_result result = pack(options(false));
  EXPECT_NE(messages(result.problems).find("rel/doc/dangling: is a link to nothing"), std::string::npos);
  fs::remove("rel/doc/dangling");
  EXPECT_EQ(messages(pack(options(false)).problems), "");
  const auto found = packed();
  EXPECT_EQ(found.at("rel\\lib\\libmyapp.so"), "7");
  EXPECT_EQ(found.at("rel\\doc\\lib"), "/");
  EXPECT_EQ(found.at("rel\\doc\\lib\\libmyapp.so.1"), "7");
}

TEST_F(link_packing, links_that_cannot_be_kept_are_judged_as_any_link) {
  const fs::path outside = fs::absolute("outside/o.txt");
  const fs::path inside = fs::absolute("rel/lib/libmyapp.so.1.0.0");
  const struct {
    const char* name;
    std::string target;
    const char* problem;  // empty: stored as a copy
  } cases[] = {
      {"abs_out", outside.string(), "outside the paths being packed"},
      {"rel_out", "../../outside/o.txt", "outside the paths being packed"},
      {"abs_in", inside.string(), ""},
      {"up_after_name", "../lib/../lib/libmyapp.so.1.0.0", ""},
      {"abs_dangling", "/nonexistent/x", "is a link to nothing"},
      {"rel_dangling_out", "../../../nowhere", "is a link to nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("rel/doc/") + c.name;
    fs::create_symlink(c.target, path);
    const pack_result result = pack(options(true));
    const std::string problems = messages(result.problems);
    if (*c.problem) {
      EXPECT_NE(problems.find(path + ": " ), std::string::npos) << problems;
      EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
    } else {
      EXPECT_EQ(problems, "");
      EXPECT_EQ(packed().at(internal(path)), "7");
    }
    fs::remove(path);
  }
  // --follow-links stores what a link leading out names; the links inside
  // stay links.
  fs::create_symlink(outside, "rel/doc/abs_out");
  pack_options follow = options(true);
  follow.walk.follow_links = true;
  EXPECT_EQ(messages(pack(follow).problems), "");
  EXPECT_EQ(packed().at("rel\\doc\\abs_out"), "7");
  EXPECT_EQ(packed().at("rel\\lib\\libmyapp.so"), "-> libmyapp.so.1");
}

TEST_F(link_packing, a_link_stays_inside_the_path_it_was_found_under) {
  // Two paths: a link from one into the other is no link of its own tree,
  // and goes in as a copy.
  fs::create_directories("rel2");
  fs::create_symlink("../rel/lib/libmyapp.so.1.0.0", "rel2/cross");
  fs::remove("rel/doc/dangling");
  EXPECT_EQ(messages(pack(options(true, {"rel", "rel2"})).problems), "");
  EXPECT_EQ(packed().at("rel2\\cross"), "7");
  // A link to what --exclude leaves out is a problem, kept or not.
  pack_options excluding = options(true);
  excluding.walk.exclude = {"*.1.0.0"};
  EXPECT_NE(messages(pack(excluding).problems).find("which --exclude leaves out"), std::string::npos);
}

}  // namespace
}  // namespace zark
