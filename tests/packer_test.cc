// The packer below its command line: which names it stores, what it records
// of each file and directory, and the checks it makes before writing, which
// leave nothing behind and never touch an existing output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "extract/entry_io.h"
#include "support/names.h"
#include "test_util.h"
#include "pack/name_rules.h"
#include "pack/pack_checks.h"
#include "frontend/zark_messages.h"
#include "windows_name_cases.h"
#include "pack/packer.h"
#include "pack/path_pattern.h"

namespace zark {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::internal;
using testing::random_bytes;
using testing::temp_dir;
using testing::write_whole_file;

// Internal form of a native path, and back.
std::string native(std::string internal) {
  for (char& c : internal)
    if (c == '\\') c = '/';
  return internal;
}

void set_times(const std::string& native, time_t write_time, time_t access_time) {
  const struct timespec times[2] = {{access_time, 0}, {write_time, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, native.c_str(), times, 0), 0) << native;
}

struct entry_summary {
  std::string path;  // directory and name joined, internal form
  archive_entry entry;
};

// Each test runs in a fresh current directory, so that relative paths are
// stored as given, with names in UTF-8 as on a Linux system.
class packer : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_directory_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    fs::current_path(saved_directory_);
  }

  static pack_options options(const std::string& out, std::vector<std::string> paths, int encoding = utf8,
                              uint8_t format = magic_format, bool store = false) {
    pack_options o;
    o.output = internal(out);
    for (std::string& p : paths) o.roots.push_back({std::string(), internal(p), std::string()});
    o.replace_any_output = true;
    o.name_encoding = encoding;
    o.format = format;
    o.store = store;
    return o;
  }

  // The packer's messages, one a line; empty when it packed.
  static std::string pack_message(const pack_options& o, pack_feedback* feedback = nullptr) {
    std::string text;
    for (const pack_error& problem : pack(o, feedback).problems) text += pack_problem_text(problem) + "\n";
    if (!text.empty()) text.pop_back();
    return text;
  }

  // The catalogue of an archive, opened as the extractor opens its own file.
  static std::vector<entry_summary> catalogue(const std::string& archive) {
    archive_handle* handle = nullptr;
    std::vector<entry_summary> out;
    EXPECT_EQ(open_archive(&handle, internal(archive), 0x105), ok) << archive;
    if (handle == nullptr) return out;
    for (const archive_entry& e : handle->entries)
      out.push_back({e.directory.empty() ? e.name : e.directory + "\\" + e.name, e});
    close_archive(handle);
    return out;
  }

  // Extracts every file entry of `archive` under `target` and checks each
  // CRC-32 on the way.
  static void extract_all(const std::string& archive, const std::string& target) {
    archive_handle* handle = nullptr;
    ASSERT_EQ(open_archive(&handle, internal(archive), 0x105), ok);
    for (const archive_entry& e : handle->entries) {
      fs::create_directories(target + "/" + native(e.directory));
      const std::string path = target + "/" + native(e.directory) + "/" + e.name;
      EXPECT_EQ(testing::extract_entry(handle, e, internal(path), nullptr, nullptr), ok) << e.name;
    }
    close_archive(handle);
  }

  temp_dir dir_;
  const name_context names_{{utf8, current_name_encodings().console}};  // names in UTF-8, as on Linux
  fs::path saved_directory_;
};

// For each name and each way of storing it: whether name_round_trips lets
// it through, and that this answer is the truth about the archive: a name
// let through reads back from the packed archive byte for byte, a name
// refused fails the pack, naming the file, with nothing written.
TEST_F(packer, accepted_names_read_back_unchanged_and_the_rest_are_refused) {
  enum { as_utf8, as_ucs4, as_sjis, as_eucjp, as_signature, ways };
  const struct {
    const char* name;
    bool expected[ways];
  } cases[] = {
      {"plain.txt", {true, true, true, true, true}},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", {true, true, true, true, true}},  // 日本語
      // 表 is 0x95 0x5C in Shift-JIS: a trail byte equal to the separator.
      {"\xE8\xA1\xA8\xE7\xA4\xBA", {true, true, true, true, true}},                  // 表示
      {"\xEF\xBD\xB6\xEF\xBE\x85", {true, true, true, true, true}},                  // ｶﾅ, half width
      {"\xEF\xBD\x9E", {true, true, true, true, true}},                              // ～ U+FF5E
      // U+00A5 becomes 0x5C in Shift-JIS, which reads back as a backslash.
      {"\xC2\xA5" "100", {true, true, false, false, false}},
      {"\xE2\x80\x94", {true, true, false, false, false}},      // U+2014, not in code page 932
      {"\xF0\x9F\x98\x80", {true, true, false, false, false}},  // U+1F600, beyond 16 bits
      // The signature format separates directory components with 0x01.
      {"a\x01" "b", {true, true, true, true, false}},
      // Malformed UTF-8 never reads back the same on a system that converts
      // names: refused everywhere, even where the bytes would be copied.
      {"\xFF" "x", {false, false, false, false, false}},
      {"\xC0\xAF", {false, false, false, false, false}},  // overlong '/'
      {"\xED\xA0\x80", {false, false, false, false, false}},  // an encoded surrogate
      {"a\xEF\xBB\xBF" "b", {false, false, false, false, false}},  // U+FEFF, dropped by the conversion
  };
  const struct {
    int encoding;
    uint8_t format;
  } way_of[ways] = {{utf8, magic_format},
                    {ucs4_be, magic_format},
                    {shift_jis, magic_format},
                    {euc_jp, magic_format},
                    {shift_jis, signature_format}};

  int n = 0;
  for (const auto& c : cases) {
    const std::string tree = "t" + std::to_string(n++);
    fs::create_directory(tree);
    // The name as a directory holding a file, so that it passes through
    // the directory record as well.
    const std::string path = tree + "/" + c.name;
    fs::create_directory(path);
    write_whole_file(path + "/f", "x");
    for (int way = 0; way < ways; ++way) {
      SCOPED_TRACE(::testing::Message() << "name " << path << ", way " << way);
      const bool signature = way_of[way].format == signature_format;
      EXPECT_EQ(name_round_trips(internal(path), way_of[way].encoding, signature), c.expected[way]);
      const std::string error = pack_message(options("out", {tree}, way_of[way].encoding, way_of[way].format));
      const bool packed = error.empty();
      EXPECT_EQ(packed, c.expected[way]) << error;
      if (packed) {
        const auto entries = catalogue("out");
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].path, internal(path));
        EXPECT_EQ(entries[2].path, internal(path) + "\\f");
      } else {
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_FALSE(fs::exists("out.zark-tmp"));
      }
      fs::remove("out");
    }
  }
}

// Paths are stored as given, without "." and empty components and leading
// separators; directories are walked in byte order, each with an entry of
// its own. A path reached twice is stored once, where it was first met.
TEST_F(packer, stores_given_paths_and_walks_directories_in_byte_order) {
  fs::create_directories("t/b/deep");
  fs::create_directories("t/empty");
  write_whole_file("t/a", "a");
  write_whole_file("t/B", "B");
  write_whole_file("t/b/deep/f", "f");
  write_whole_file("t/b.txt", "b");
  write_whole_file("top", "");
  ASSERT_EQ(pack_message(options("out", {"./t/", "t//b/deep/f", std::string(dir_.path()) + "/top"})), "");

  std::vector<std::string> paths;
  for (const auto& e : catalogue("out")) paths.push_back(e.path + (e.entry.is_directory ? "\\" : ""));
  const std::string top_stored = internal(dir_.path().substr(1)) + "\\top";
  const std::vector<std::string> expected = {
      "t\\", "t\\B", "t\\a", "t\\b\\", "t\\b\\deep\\", "t\\b\\deep\\f", "t\\b.txt", "t\\empty\\", top_stored};
  EXPECT_EQ(paths, expected);
}

// The times and the read-only attribute go into the magic format; the
// signature format has room for the write time only.
TEST_F(packer, records_times_and_the_read_only_attribute) {
  fs::create_directory("d");
  write_whole_file("d/ro", "read only");
  write_whole_file("d/rw", "writable");
  chmod("d/ro", 0444);
  chmod("d/rw", 0751);
  chmod("d", 0710);
  set_times("d/ro", 1000000000, 1100000000);
  set_times("d/rw", -86400, 2000000000);  // before 1970
  set_times("d", 123456789, 987654321);

  ASSERT_EQ(pack_message(options("magic", {"d"})), "");
  auto entries = catalogue("magic");
  ASSERT_EQ(entries.size(), 3u);
  const archive_entry& dir = entries[0].entry;
  const archive_entry& ro = entries[1].entry;
  const archive_entry& rw = entries[2].entry;
  EXPECT_TRUE(dir.is_directory);
  EXPECT_EQ(dir.write_time, 123456789);
  EXPECT_EQ(dir.access_time, 987654321);
  // A read-only directory would keep the extractor from filling it: no
  // attributes for directories.
  EXPECT_EQ(dir.optional_fields & has_attributes, 0);
  EXPECT_EQ(ro.write_time, 1000000000);
  EXPECT_EQ(ro.access_time, 1100000000);
  EXPECT_EQ(ro.attributes, 0x21u);
  EXPECT_EQ(rw.write_time, -86400);
  EXPECT_EQ(rw.access_time, 2000000000);
  EXPECT_EQ(rw.attributes, 0x20u);
  // The permission bits, in both formats.
  const uint32_t modes[] = {0710, 0444, 0751};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(entries[i].entry.optional_fields & has_permissions, 0) << entries[i].path;
    EXPECT_EQ(entries[i].entry.permissions, modes[i]) << entries[i].path;
  }
  for (const auto& e : entries) {
    EXPECT_NE(e.entry.optional_fields & has_access_time, 0) << e.path;
    EXPECT_EQ(e.entry.optional_fields & has_creation_time, 0) << "Linux keeps no creation time";
  }

  ASSERT_EQ(pack_message(options("signature", {"d"}, shift_jis, signature_format)), "");
  entries = catalogue("signature");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].entry.write_time, 1000000000);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].entry.optional_fields, has_permissions) << entries[i].path;
    EXPECT_EQ(entries[i].entry.permissions, modes[i]) << entries[i].path;
  }
}

// A time that the 32-bit field cannot hold is stored whole in a time
// record, without a warning, in both layouts; the field holds the nearest
// time it can, for readers that do not know the record.
TEST_F(packer, times_beyond_the_field_are_stored_whole) {
  write_whole_file("late", "2100");
  write_whole_file("both", "2100 and 2200");
  write_whole_file("fits", "now");
  // Times before 1901 are not tried: file systems such as ext4 clamp them
  // to the same range themselves.
  set_times("late", 4102444800, 1000000000);  // 2100-01-01
  set_times("both", 4102444800, 7258118400);  // 2100-01-01, 2200-01-01
  struct collector final : pack_feedback {
    void warning(const pack_error& error) override { text += pack_problem_text(error) + "\n"; }
    std::string text;
  } feedback;
  ASSERT_EQ(pack_message(options("magic", {"late", "both", "fits"}), &feedback), "");
  ASSERT_EQ(pack_message(options("signature", {"late", "both", "fits"}, utf8, signature_format), &feedback), "");
  EXPECT_EQ(feedback.text, "");
  const auto entries = catalogue("magic");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].entry.write_time, 4102444800);
  EXPECT_EQ(entries[0].entry.access_time, 1000000000);
  EXPECT_EQ(entries[1].entry.write_time, 4102444800);
  EXPECT_EQ(entries[1].entry.access_time, 7258118400);
  const auto signature = catalogue("signature");
  ASSERT_EQ(signature.size(), 3u);
  EXPECT_EQ(signature[0].entry.write_time, 4102444800);
  EXPECT_EQ(signature[1].entry.write_time, 4102444800);
  EXPECT_LT(signature[2].entry.write_time, INT32_MAX);
}

// Sizes around the block size, both methods and both layouts: the bytes
// come back, and a 1-byte file is kept in a stored block (a compressed
// block holds at least 2 bytes).
TEST_F(packer, file_data_round_trips) {
  const size_t sizes[] = {0, 1, 2, 32767, 32768, 32769, 65536 * 2 + 1};
  fs::create_directory("in");
  for (size_t size : sizes) {
    write_whole_file("in/random" + std::to_string(size), random_bytes(size, static_cast<unsigned>(size)));
    write_whole_file("in/text" + std::to_string(size), std::string(size, 'z'));
  }
  for (const uint8_t format : {magic_format, signature_format}) {
    for (const bool store : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << int(format) << ", store " << store);
      ASSERT_EQ(pack_message(options("out", {"in"}, shift_jis, format, store)), "");
      fs::remove_all("x");
      extract_all("out", "x");
      for (const auto& e : catalogue("out")) {
        if (e.entry.is_directory) continue;
        EXPECT_EQ(e.entry.method, store ? 0 : 6) << e.path;
        EXPECT_EQ(read_whole_file("x/in/" + e.entry.name), read_whole_file("in/" + e.entry.name)) << e.path;
        if (!store && e.entry.original_size == 1) {
          EXPECT_EQ(e.entry.compressed_size, 3u) << e.path;
        }
        if (!store && e.entry.name == "text32769") {
          EXPECT_LT(e.entry.compressed_size, 1000u);
        }
      }
    }
  }
}

// Lengths are checked after encoding: the entry header's lengths are
// 16-bit fields.
TEST(storage_problem, paths_too_long_for_the_header_are_refused_after_encoding) {
  pack_options utf8_options;
  utf8_options.name_encoding = utf8;
  pack_options ucs4_options = utf8_options;
  ucs4_options.name_encoding = ucs4_be;
  pack_options signature_options;
  signature_options.format = signature_format;

  auto deep = [](size_t components) {
    std::string path;
    for (size_t i = 0; i < components; ++i) path += std::string(i ? "\\" : "") + std::string(99, 'd');
    return path;
  };
  const std::string long_dir = deep(600);  // 60,000 bytes
  EXPECT_EQ(storage_problem(long_dir + "\\f", false, utf8_options), "");
  EXPECT_EQ(storage_problem(long_dir, true, utf8_options), "");
  EXPECT_EQ(storage_problem(long_dir + "\\f", false, signature_options), "");
  // Four bytes a character.
  EXPECT_NE(storage_problem(long_dir + "\\f", false, ucs4_options), "");
  EXPECT_EQ(storage_problem(deep(150) + "\\f", false, ucs4_options), "");
  EXPECT_NE(storage_problem(deep(700) + "\\f", false, utf8_options), "");
  EXPECT_NE(storage_problem(deep(700), true, utf8_options), "");
  EXPECT_NE(storage_problem(deep(700) + "\\f", false, signature_options), "");
  EXPECT_NE(storage_problem(std::string(66000, 'n'), false, utf8_options), "");
  EXPECT_NE(storage_problem(std::string(66000, 'n'), false, signature_options), "");
  // 日 is two bytes in Shift-JIS, three in UTF-8.
  auto japanese = [](size_t characters) {
    std::string name;
    for (size_t i = 0; i < characters; ++i) name += "\xE6\x97\xA5";
    return name;
  };
  pack_options sjis_options;
  sjis_options.name_encoding = shift_jis;
  EXPECT_EQ(storage_problem("d\\" + japanese(25000), false, sjis_options), "");
  EXPECT_NE(storage_problem("d\\" + japanese(25000), false, utf8_options), "");
  EXPECT_NE(storage_problem("d\\" + japanese(33000), false, sjis_options), "");
}

// Every refusal: false, a message naming the file at fault, no output and
// no temporary file, and an existing output byte for byte as it was.
TEST_F(packer, refusals_leave_nothing_behind) {
  fs::create_directories("tree/sub");
  write_whole_file("tree/sub/file", "data");
  fs::create_directory("yen");
  write_whole_file("yen/\xC2\xA5", "");
  fs::create_directory("back");
  write_whole_file("back/a\\b", "");
  write_whole_file("stub", "MZ stub");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);

  const struct {
    const char* what;
    pack_options options;
    const char* named;    // in the message
    const char* reason;   // in the message
  } cases[] = {
      {"missing input", options("out", {"tree", "missing"}), "missing", "No such file"},
      {"missing directory", options("out", {"tree/nothing/"}), "tree/nothing", "No such file"},
      {"output directory missing", options("nowhere/out", {"tree"}), "nowhere/out", "cannot create"},
      {"U+00A5 in Shift-JIS", options("out", {"yen"}, shift_jis), "yen/\xC2\xA5", "U+00A5, which Shift-JIS"},
      {"backslash in a name", options("out", {"back"}), "back: holds the name \"a\\b\"", "backslash"},
      {"..", options("out", {"tree/../tree"}), "tree/../tree", ".."},
      {"read error", options("out", {"tree", "/proc/self/mem"}), "/proc/self/mem", "cannot read"},
      {"output given as an input", options("out", {"tree", "out"}), "out", "is the output"},
      {"output under another name", options("out", {"tree", "alias"}), "alias", "is the output"},
  };
  write_whole_file("out", "previous");
  fs::create_hard_link("out", "alias");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_whole_file("out", "previous");
    const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
    struct counter final : pack_feedback {
      void adding(const source_item&) override { ++calls; }
      int calls = 0;
    } feedback;
    const std::string error = pack_message(c.options, &feedback);
    const int calls = feedback.calls;
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);
    EXPECT_FALSE(fs::exists(native(c.options.output) + ".zark-tmp"));
    EXPECT_EQ(read_whole_file("out"), "previous");
    if (std::string(c.what) != "read error") {
      EXPECT_EQ(calls, 0) << "checked before writing";
    }
  }

  // Stubs: missing, and not a file.
  const struct {
    const char* stub;
    const char* reason;
  } stubs[] = {{"no-stub", "No such file"}, {"tree", "not a file"}};
  for (const auto& s : stubs) {
    SCOPED_TRACE(s.stub);
    write_whole_file("out", "previous");
    pack_options o = options("out", {"tree"});
    o.stub = s.stub;
    const std::string error = pack_message(o);
    EXPECT_NE(error, "");
    EXPECT_EQ(error.rfind(s.stub, 0), 0u) << error;
    EXPECT_NE(error.find(s.reason), std::string::npos) << error;
    EXPECT_EQ(read_whole_file("out"), "previous");
    EXPECT_FALSE(fs::exists("out.zark-tmp"));
  }
}

// The temporary file takes a free name beside the output: a user's file
// or a link at the names before it stays as it was. An output made inside
// the directory being packed is not in itself; made, it is refused as an
// input of the next run.
TEST_F(packer, writes_beside_taken_names_and_refuses_the_output_in_its_own_tree) {
  fs::create_directory("d");
  write_whole_file("d/a", "a");
  write_whole_file("elsewhere", "not to be written");
  write_whole_file("d/out.zark-tmp", "a user's file");
  fs::create_symlink("../elsewhere", "d/out.zark-tmp.1");
  // The link is outside the packed tree.
  EXPECT_NE(pack_message(options("d/out", {"d"})).find("d/out.zark-tmp.1: is a link to"), std::string::npos);
  pack_options o = options("d/out", {"d"});
  o.walk.follow_links = true;
  ASSERT_EQ(pack_message(o), "");
  std::vector<std::string> paths;
  for (const auto& e : catalogue("d/out")) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"d", "d\\a", "d\\out.zark-tmp", "d\\out.zark-tmp.1"}));
  EXPECT_EQ(read_whole_file("d/out.zark-tmp"), "a user's file");
  EXPECT_EQ(read_whole_file("elsewhere"), "not to be written");
  EXPECT_EQ(std::distance(fs::directory_iterator("d"), fs::directory_iterator()), 4);
  EXPECT_EQ(pack_message(o), "d/out: is the output; packing it would replace it; "
                             "write the output elsewhere, or leave it out with --exclude");
}

// A file whose size changes between the walk and the end of its read
// fails the pack, whether it shrank or grew; new bytes of the same size
// are stored. A file put at its name since the walk (another file, or a
// link to one outside, of the same size) fails it too: the walk would have
// refused the link.
TEST_F(packer, a_file_that_changes_while_packed_fails_the_pack) {
  const std::string changed = "b: changed size while it was read; pack again once nothing writes to it, or "
                              "leave it out with --exclude";
  const std::string replaced = "b: was replaced by another file while it was packed; pack again once nothing "
                               "changes the folder";
  write_whole_file("outside", "a secret");
  const struct {
    const char* now;  // new content; "->link", "->file" and "->fifo": b replaced
    std::string error;
  } cases[] = {{"same len", ""},
               {"shorter", changed},
               {"", changed},
               {"the data grew on the way", changed},
               {"->link", replaced},
               {"->file", replaced},
               {"->fifo", replaced}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    fs::remove("out");
    write_whole_file("a", "first");
    fs::remove("b");
    fs::remove("b.old");
    write_whole_file("b", "the data");
    // Called before "b" is read.
    struct changer final : pack_feedback {
      explicit changer(const std::string& now) : now(now) {}
      void adding(const source_item& item) override {
        if (item.stored_path != "b") return;
        if (now[0] != '-') return write_whole_file("b", now);
        // Kept, so that the system cannot give its identity to a new file.
        fs::rename("b", "b.old");
        if (now == "->link")
          fs::create_symlink(fs::absolute("outside"), "b");
        else if (now == "->fifo")
          mkfifo("b", 0644);  // with no writer: an open that waits never returns
        else
          fs::copy_file("outside", "b");
      }
      std::string now;
    } feedback(c.now);
    const std::string error = pack_message(options("out", {"a", "b"}), &feedback);
    EXPECT_EQ(error, c.error);
    if (!error.empty()) {
      EXPECT_FALSE(fs::exists("out"));
    } else {
      EXPECT_EQ(catalogue("out").back().entry.original_size, 8u);
    }
  }
}

// A path too long for the system is reported with the system's reason.
TEST_F(packer, path_beyond_the_system_limit_is_reported) {
  // Built one level at a time, since the whole path cannot be named at once.
  const std::string part(200, 'p');
  fs::create_directory("long");
  int fd = open("long", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string path = "long";
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(fd = next, 0);
    path += "/" + part;
  }
  close(fd);
  const std::string error = pack_message(options("out", {"long"}));
  EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists("out"));
  EXPECT_FALSE(fs::exists("out.zark-tmp"));
}

// Exclusion patterns match the whole stored path or its last component,
// with '*' crossing separators as in tar.
TEST(path_pattern, matches_paths_and_last_components) {
  const struct {
    const char* pattern;
    const char* stored;  // internal form
    bool excluded;
  } cases[] = {
      {"*.o", "src\\a.o", true},          {"*.o", "src\\a.oo", false},
      {"src", "src", true},               {"src", "lib\\src", true},
      {"src", "src\\a.c", false},         {"src/*.c", "src\\sub\\a.c", true},
      {"src/a.?", "src\\a.c", true},      {"src/a.?", "src\\a.cc", false},
      {"?.txt", "\xC3\xA9.txt", true},    {"[a-c]*", "dir\\b1", true},
      {"[!a-c]*", "b1", false},           {"[^a-c]*", "dir\\d1", true},
      {"[\xC3\xA9]", "\xC3\xA9", true}, {"[abc", "[abc", true},
      {"\\*", "*", true},                 {"\\*", "a", false},
      {"build/", "build", true},          {"*", "anything\\at\\all", true},
      {"a*b*c", "axxbyyc", true},         {"a*b*c", "axxbyy", false},
      // Written as the path was given: a leading separator or "./".
      {"/usr/share/doc/a", "usr\\share\\doc\\a", true}, {"./src/build", "src\\build", true},
      {"/src", "lib\\src", false},      {"/src", "src", true},              {".//a", "a", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(excluded_by(c.pattern, c.stored), c.excluded) << c.pattern << " " << c.stored;
}

TEST(name_rules, names_windows_cannot_create) {
  const struct {
    const char* name;
    const char* problem;  // in the answer; empty for none
  } cases[] = {
      {"plain.txt", ""},   {"q?mark", "?"},         {"a<b>c", "<"},          {"p|q", "|"},
      {"say\"", "\""},    {"star*", "*"},          {"tab\tname", "control"}, {"trail.", "dot"},
      {"trail ", "space"}, {"CON", "device"},       {"con.txt", "device"},   {"Nul.tar.gz", "device"},
      {"COM1", "device"},  {"lpt9.log", "device"},  {"COM0", ""},            {"CONSOLE", ""},
      {"LPT10", ""},       {".hidden", ""},         {"a.b", ""},
      {"conin$", "device"}, {"CONOUT$.txt", "device"}, {"COM\xC2\xB9", "device"}, {"lpt\xC2\xB3.txt", "device"},
      {"COM\xC2\xB4", ""},
  };
  for (const auto& c : cases) {
    const std::string problem = windows_name_problem(c.name);
    if (*c.problem == '\0')
      EXPECT_EQ(problem, "") << c.name;
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
  for (const auto& c : windows_name_cases)
    EXPECT_EQ(windows_name_problem(c.name).empty(), !c.device && !c.reserved && !c.dropped_end) << c.name;
  EXPECT_EQ(windows_case_key("Index.HTML"), windows_case_key("index.html"));
  EXPECT_EQ(windows_case_key("\xC3\x89t\xC3\xA9"), windows_case_key("\xC3\xA9T\xC3\x89"));  // Été, éTÉ
  EXPECT_EQ(windows_case_key("\xEF\xBC\xA1"), windows_case_key("\xEF\xBD\x81"));              // full-width A, a
  EXPECT_NE(windows_case_key("a"), windows_case_key("b"));
}

}  // namespace
}  // namespace zark
