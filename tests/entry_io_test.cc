// Extracting and testing single entries: progress values, CRC rules,
// failures that leave no file behind, directories, times, attributes and a
// full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extract/entry_io.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "codec/zar_encoder.h"
#include "codec/zar_entry_encoder.h"

namespace zark {
namespace {

using testing::archive_ptr;
using testing::crc_of;
using testing::file_size_limit;
using testing::named_at;
using testing::temp_dir;

// The last-write time of every entry written here.
constexpr int32_t write_time = 1500000000;

// Bytes that the ZAR method does compress, several blocks of them.
std::string text_bytes(size_t size) {
  std::string out;
  uint32_t seed = 7;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += "line " + std::to_string(seed % 1000) + " of some text\n";
  }
  out.resize(size);
  return out;
}

class entry_io_test : public testing::archive_test {
 protected:
  // The n-th entry of the catalogue.
  static const archive_entry& entry(const archive_ptr& archive, size_t n) {
    return archive->entries.at(n);
  }

  std::string out(const std::string& name) const { return dir_.file("out/" + name); }
};

// extract_entry at a native path, given in the internal form.
error_code extract_at(archive_handle* archive, const archive_entry& entry, std::string native_path,
                      progress_callback progress, void* data) {
  for (char& c : native_path)
    if (c == '/') c = '\\';
  return testing::extract_entry(archive, entry, native_path, progress, data);
}

void record(unsigned value, void* data) { static_cast<std::vector<unsigned>*>(data)->push_back(value); }

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

TEST_F(entry_io_test, progress_values_for_both_operations) {
  const std::string big(100000, 'x');
  const std::string text = text_bytes(100000);
  add_stored(named_at(write_time, "empty"), "");
  add_stored(named_at(write_time, "big"), big);
  add_zar(named_at(write_time, "text"), text);
  add_zar(named_at(write_time, "zar_empty"), "");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  std::filesystem::create_directory(dir_.file("out"));

  const std::vector<unsigned> empty_values = {0, 1000};
  const std::vector<unsigned> stored_values = {0, 655, 1000};
  struct expectation {
    size_t index;
    const char* name;
    const std::vector<unsigned>* exact;  // null: checked by shape only
  } cases[] = {{0, "empty", &empty_values}, {1, "big", &stored_values}, {2, "text", nullptr},
               {3, "zar_empty", &empty_values}};
  for (const auto& c : cases) {
    std::vector<unsigned> extracted, tested;
    EXPECT_EQ(extract_at(archive.get(), entry(archive, c.index), out(c.name), record, &extracted), ok) << c.name;
    EXPECT_EQ(test_entry(archive.get(), entry(archive, c.index), record, &tested), ok) << c.name;
    EXPECT_EQ(extracted, tested) << c.name;
    if (c.exact != nullptr) {
      EXPECT_EQ(extracted, *c.exact) << c.name;
      continue;
    }
    // One call before decoding and one per block, rising to 1000.
    ASSERT_EQ(extracted.size(), 1 + (text.size() + zar_block_size - 1) / zar_block_size);
    EXPECT_EQ(extracted.front(), 0u);
    EXPECT_EQ(extracted.back(), 1000u);
    for (size_t i = 1; i < extracted.size(); ++i) EXPECT_LE(extracted[i - 1], extracted[i]);
  }
  EXPECT_EQ(testing::read_whole_file(out("big")), big);
  EXPECT_EQ(testing::read_whole_file(out("text")), text);
  EXPECT_TRUE(exists(out("empty")));
  EXPECT_EQ(std::filesystem::file_size(out("zar_empty")), 0u);
}

// The stored method reports progress as a copy in reads of 65,536 bytes
// does, whatever sizes it moves: once per read, rising to 1000; output that
// runs past the original size fails with the read that crosses it, after
// the reads wholly within it were reported.
TEST_F(entry_io_test, stored_progress_counts_reads_of_64_kib) {
  constexpr uint32_t step = 65536, mib = 1 << 20;
  const struct {
    uint32_t stored;
    uint32_t original;
  } cases[] = {
      {0, 0},           {1, 1},
      {step - 1, step - 1},   {step, step},
      {step + 1, step + 1},   {100000, 100000},
      {2 * step, 2 * step},   {step + mib - 1, step + mib - 1},
      {step + mib, step + mib}, {step + mib + 1, step + mib + 1},
      {3 * mib + 100, 3 * mib + 100},
      // The output runs past the original size.
      {200000, step + 10}, {3 * mib, mib + 3 * step + 100}, {3 * mib, 2 * mib},
  };
  std::mt19937 random(5);
  std::vector<std::string> contents;
  for (const auto& c : cases) {
    std::string bytes(c.stored, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    add_raw(named_at(write_time, "f" + std::to_string(contents.size())), 0, bytes, c.original, crc_of(bytes));
    contents.push_back(std::move(bytes));
  }
  archive_ptr archive = open();
  ASSERT_TRUE(archive);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The values of a copy in reads of one step.
    std::vector<unsigned> expected = {0};
    bool fits = true;
    for (uint32_t read = 0; read < c.stored && fits;) {
      const uint32_t n = std::min(step, c.stored - read);
      fits = read + n <= c.original;
      read += n;
      if (fits) expected.push_back(read >= c.stored ? 1000u : static_cast<unsigned>(1000.0 * read / c.stored));
    }
    if (c.stored == 0) expected.push_back(1000);

    std::vector<unsigned> extracted, tested;
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(extract_at(archive.get(), entry(archive, i), dir_.file(name), record, &extracted),
              fits ? ok : crc_error)
        << c.stored;
    EXPECT_EQ(test_entry(archive.get(), entry(archive, i), record, &tested), fits ? ok : crc_error) << c.stored;
    EXPECT_EQ(extracted, expected) << c.stored;
    EXPECT_EQ(tested, expected) << c.stored;
    if (fits) {
      EXPECT_EQ(testing::read_whole_file(dir_.file(name)), contents[i]) << c.stored;
    } else {
      EXPECT_FALSE(exists(dir_.file(name))) << c.stored;
    }
  }
}

// The empty output leaves the register at its start value, whose
// complement is 0.
TEST_F(entry_io_test, empty_entry_passes_only_with_crc_zero) {
  add_raw(named_at(write_time, "zero"), 0, "", 0, 0);
  add_raw(named_at(write_time, "one"), 0, "", 0, 1);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  EXPECT_EQ(test_entry(archive.get(), entry(archive, 0), nullptr, nullptr), ok);
  EXPECT_EQ(test_entry(archive.get(), entry(archive, 1), nullptr, nullptr), crc_error);
  EXPECT_EQ(extract_at(archive.get(), entry(archive, 0), dir_.file("zero"), nullptr, nullptr), ok);
  EXPECT_EQ(extract_at(archive.get(), entry(archive, 1), dir_.file("one"), nullptr, nullptr), crc_error);
  EXPECT_TRUE(exists(dir_.file("zero")));
  EXPECT_FALSE(exists(dir_.file("one")));
}

// Every failure after decoding began removes the temporary output and
// leaves a file that was there before byte for byte as it was.
TEST_F(entry_io_test, failures_leave_the_old_file_as_it_was) {
  const std::string text = text_bytes(50000);
  const std::string stream = zar_encode(text);
  ASSERT_GT(stream.size(), 100u);
  add_raw(named_at(write_time, "cut"), 6, stream.substr(0, stream.size() - 50), static_cast<uint32_t>(text.size()),
          crc_of(text));
  add_raw(named_at(write_time, "bad_crc"), 6, stream, static_cast<uint32_t>(text.size()), crc_of(text) ^ 1);
  add_raw(named_at(write_time, "method3"), 3, "abc", 3, crc_of("abc"));
  add_raw(named_at(write_time, "method1"), 1, "", 0, 0);
  // Stored data that ends early just ends the copy; the CRC then fails.
  add_raw(named_at(write_time, "short"), 0, "abc", 3, crc_of("abcd"));
  // Output beyond the size the header gives fails as soon as it is
  // exceeded, even with a matching CRC.
  add_raw(named_at(write_time, "size_lie"), 0, "abcdef", 5, crc_of("abcdef"));
  add_raw(named_at(write_time, "zar_size_lie"), 6, stream, 10, crc_of(text));
  // A block that does not decode (a byte left after its end symbol) is
  // damaged data as well: the same code from both operations.
  add_raw(named_at(write_time, "bad_block"), 6, std::string("\x00\x05\x62\x63\x00\x80\x00", 7), 2, crc_of("ab"));
  archive_ptr archive = open();
  ASSERT_TRUE(archive);

  struct expectation {
    const char* name;
    error_code extract;
    error_code test;
  } cases[] = {
      {"cut", archive_corrupted, crc_error},
      {"bad_crc", crc_error, crc_error},
      {"method3", not_supported, not_supported},
      {"method1", not_supported, not_supported},
      {"short", crc_error, crc_error},
      {"size_lie", crc_error, crc_error},
      {"zar_size_lie", crc_error, crc_error},
      {"bad_block", crc_error, crc_error},
  };
  std::filesystem::create_directory(dir_.file("old"));
  std::filesystem::create_directory(dir_.file("new"));
  size_t index = 0;
  for (const auto& c : cases) {
    const archive_entry& e = entry(archive, index++);
    ASSERT_EQ(e.name, c.name);
    testing::write_whole_file(dir_.file("old/") + c.name, "an older file");
    std::vector<unsigned> values;
    EXPECT_EQ(extract_at(archive.get(), e, dir_.file("old/") + c.name, record, &values), c.extract) << c.name;
    EXPECT_EQ(testing::read_whole_file(dir_.file("old/") + c.name), "an older file") << c.name;
    EXPECT_EQ(extract_at(archive.get(), e, dir_.file("new/") + c.name, nullptr, nullptr), c.extract) << c.name;
    EXPECT_EQ(test_entry(archive.get(), e, nullptr, nullptr), c.test) << c.name;
    // No method, no progress.
    if (c.extract == not_supported) {
      EXPECT_TRUE(values.empty()) << c.name;
    }
  }
  // Nothing else is left in either folder: no temporary file, no new file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("old")), {}), std::size(cases));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("new")), {}), 0);
}

// A read error inside the stored copy is a damaged archive, not a short
// entry.
TEST_F(entry_io_test, read_error_in_stored_data) {
  add_stored(named_at(write_time, "data"), "some stored bytes");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  // The archive's descriptor made one that can be positioned but not read
  // from, by putting a write-only one in its place.
  const std::string path = dir_.file("archive.bin");
  struct stat wanted;
  ASSERT_EQ(::stat(path.c_str(), &wanted), 0);
  int archive_fd = -1;
  for (int fd = 0; fd < 1024 && archive_fd == -1; ++fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) archive_fd = fd;
  }
  ASSERT_NE(archive_fd, -1);
  const int saved = ::dup(archive_fd);
  const int unreadable = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(unreadable, 0);
  ASSERT_EQ(::dup2(unreadable, archive_fd), archive_fd);
  ::close(unreadable);

  EXPECT_EQ(extract_at(archive.get(), entry(archive, 0), dir_.file("data"), nullptr, nullptr), archive_corrupted);
  EXPECT_FALSE(exists(dir_.file("data")));
  EXPECT_EQ(test_entry(archive.get(), entry(archive, 0), nullptr, nullptr), crc_error);
  ::dup2(saved, archive_fd);
  ::close(saved);
}

TEST_F(entry_io_test, invalid_handles) {
  add_stored(named_at(write_time, "a"), "abc");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const archive_entry e = entry(archive, 0);
  std::vector<unsigned> values;
  EXPECT_EQ(extract_at(nullptr, e, dir_.file("a"), record, &values), invalid_handle);
  EXPECT_EQ(test_entry(nullptr, e, record, &values), invalid_handle);
  archive->tag[0] = 'X';
  EXPECT_EQ(extract_at(archive.get(), e, dir_.file("a"), record, &values), invalid_handle);
  EXPECT_EQ(test_entry(archive.get(), e, record, &values), invalid_handle);
  archive->tag[0] = 'Z';
  EXPECT_TRUE(values.empty());
  EXPECT_FALSE(exists(dir_.file("a")));
}

TEST_F(entry_io_test, directory_entries) {
  entry_info info = named_at(write_time, "d");
  info.attributes = attribute_read_only;
  ASSERT_EQ(writer_.add_directory(info), write_status::ok);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const archive_entry& e = entry(archive, 0);
  ASSERT_TRUE(e.is_directory);

  std::vector<unsigned> values;
  EXPECT_EQ(extract_at(archive.get(), e, dir_.file("new"), record, &values), ok);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("new")));
  EXPECT_TRUE(values.empty());

  // Already there: still a success. A folder is never made read-only
  // here: that would lock out the files extracted into it.
  std::filesystem::create_directory(dir_.file("old"));
  EXPECT_EQ(extract_at(archive.get(), e, dir_.file("old"), nullptr, nullptr), ok);
  struct stat st;
  ASSERT_EQ(::stat(dir_.file("old").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  ASSERT_EQ(::stat(dir_.file("new").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
  // "." names the folder it is extracted in, which it leaves as it is.
  EXPECT_EQ(extract_at(archive.get(), e, dir_.file("new/."), nullptr, nullptr), ok);
  ASSERT_EQ(::stat(dir_.file("new").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);

  testing::write_whole_file(dir_.file("file"), "x");
  EXPECT_EQ(extract_at(archive.get(), e, dir_.file("file"), nullptr, nullptr), cannot_write);
  EXPECT_EQ(testing::read_whole_file(dir_.file("file")), "x");

  // The test decodes a directory's (empty) data like a file's.
  EXPECT_EQ(test_entry(archive.get(), e, record, &values), ok);
  EXPECT_EQ(values, (std::vector<unsigned>{0, 1000}));
}

TEST_F(entry_io_test, file_over_existing_directory_is_refused_by_the_open) {
  add_stored(named_at(write_time, "a"), "abc");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  std::filesystem::create_directory(dir_.file("a"));
  testing::write_whole_file(dir_.file("a/inside"), "kept");
  std::vector<unsigned> values;
  EXPECT_EQ(extract_at(archive.get(), entry(archive, 0), dir_.file("a"), record, &values), permission_denied);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(testing::read_whole_file(dir_.file("a/inside")), "kept");
  // A missing parent directory is the errno rule's not_found.
  EXPECT_EQ(extract_at(archive.get(), entry(archive, 0), dir_.file("missing/a"), nullptr, nullptr), not_found);
}

TEST_F(entry_io_test, empty_output_path_means_the_stored_path) {
  add_stored(named_at(write_time, "f.txt", "sub"), "abc");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::filesystem::create_directory("sub");
  const error_code result = extract_at(archive.get(), entry(archive, 0), "", nullptr, nullptr);
  std::filesystem::current_path(saved);
  EXPECT_EQ(result, ok);
  EXPECT_EQ(testing::read_whole_file(dir_.file("sub/f.txt")), "abc");
}

TEST_F(entry_io_test, times_and_read_only_attribute) {
  entry_info with_creation = named_at(write_time, "created");
  with_creation.creation_time = 1000000000;
  entry_info with_access = named_at(write_time, "accessed");
  with_access.access_time = 1200000000;
  entry_info read_only = named_at(write_time, "read_only");
  read_only.attributes = attribute_read_only | 0x20;
  entry_info archive_bit = named_at(write_time, "archive_bit");
  archive_bit.attributes = 0x20;
  add_stored(with_creation, "a");
  add_stored(with_access, "b");
  add_stored(read_only, "c");
  add_stored(archive_bit, "d");
  archive_ptr archive = open();
  ASSERT_TRUE(archive);

  const time_t before = std::time(nullptr);
  for (size_t i = 0; i < 4; ++i) {
    const archive_entry& e = entry(archive, i);
    EXPECT_EQ(extract_at(archive.get(), e, dir_.file(e.name), nullptr, nullptr), ok) << e.name;
  }
  struct stat st;
  ASSERT_EQ(::stat(dir_.file("created").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  // The access time is the one the system gave the new file.
  EXPECT_GE(st.st_atime, before - 1);
  ASSERT_EQ(::stat(dir_.file("accessed").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1500000000);
  EXPECT_EQ(st.st_atime, 1200000000);
  ASSERT_EQ(::stat(dir_.file("read_only").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(st.st_mtime, 1500000000);
  ASSERT_EQ(::stat(dir_.file("archive_bit").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0200, 0u);
}

// The mode record's permission bits, less the process's creation mask, on
// files and folders; the read-only attribute clears a file's write bits; a
// folder keeps read, write and search for its owner; no setuid, setgid or
// sticky bit ever; without the record a file has what a new file gets.
// While its data is written, a file is never more open than at the end.
TEST_F(entry_io_test, permission_bits) {
  const uint32_t mask = creation_mask();
  struct mode_case {
    const char* name;
    bool is_directory;
    std::optional<uint32_t> stored;  // none: no mode record
    std::string raw_body;            // instead of `stored`, written as it is
    uint32_t attributes;
    uint32_t expected;               // before the mask
  } cases[] = {
      {"script", false, 0755, "", 0x20, 0755},
      {"private", false, 0600, "", 0x20, 0600},
      {"read_only", false, 0644, "", 0x21, 0444},
      {"none", false, 0, "", 0x20, 0},
      {"everyone", false, 0777, "", 0x20, 0777},
      {"setuid", false, {}, std::string("\x0D\xED", 2), 0x20, 0755},
      {"no_record", false, {}, "", 0x20, 0666},
      {"locked_folder", true, 0500, "", 0, 0700},
      {"group_folder", true, 02750, "", 0, 0750},
  };
  for (const mode_case& c : cases) {
    entry_info info = named_at(write_time, c.name);
    info.permissions = c.stored;
    if (!c.raw_body.empty()) info.extra_records = {{mode_record, c.raw_body, {}}};
    if (c.is_directory) {
      ASSERT_EQ(writer_.add_directory(info), write_status::ok);
    } else {
      info.attributes = c.attributes;
      add_stored(info, "x");
    }
  }
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  // Twice: an existing folder takes its mode again, and the second run can
  // still fill it.
  for (int run = 0; run < 2; ++run) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const archive_entry& e = entry(archive, i);
      const std::string path = dir_.file(std::string(e.name) + (e.is_directory ? "" : std::to_string(run)));
      struct watch {
        std::string path;
        uint32_t seen = 0;  // every permission bit the file had while written
        bool watched = false;
      } w{path};
      const progress_callback look = [](unsigned, void* data) {
        watch* w = static_cast<watch*>(data);
        struct stat st;
        if (::stat(w->path.c_str(), &st) != 0) return;
        w->seen |= st.st_mode & 07777;
        w->watched = true;
      };
      ASSERT_EQ(extract_at(archive.get(), e, path, look, &w), ok) << e.name;
      struct stat st;
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      const uint32_t expected = (cases[i].expected & ~mask) | (cases[i].is_directory ? 0700 : 0);
      EXPECT_EQ(st.st_mode & 07777, expected) << e.name;
      if (!e.is_directory) {
        EXPECT_TRUE(w.watched) << e.name;
        EXPECT_EQ(w.seen & ~expected, 0u) << e.name << std::oct << ": " << w.seen << " while written";
      }
    }
    testing::write_whole_file(dir_.file("locked_folder/inside"), "filled");
  }
}

TEST_F(entry_io_test, full_disk_is_code_7_without_partial_file) {
  // Too large for the limit below: its reserve fails before decoding.
  add_stored(named_at(write_time, "reserve"), std::string(200000, 'b'));
  // Small entries are not reserved ahead: a write fails instead.
  add_stored(named_at(write_time, "write"), std::string(60000, 'w'));
  add_zar(named_at(write_time, "zar_write"), text_bytes(60000));
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  testing::write_whole_file(dir_.file("write"), "old");

  std::vector<error_code> results;
  std::vector<std::vector<unsigned>> values(3);
  {
    file_size_limit limit(50000);
    for (size_t i = 0; i < 3; ++i) {
      const archive_entry& e = entry(archive, i);
      results.push_back(extract_at(archive.get(), e, dir_.file(e.name), record, &values[i]));
    }
  }
  EXPECT_EQ(results, (std::vector<error_code>{output_no_space, output_no_space, output_no_space}));
  for (const char* name : {"reserve", "zar_write"}) EXPECT_FALSE(exists(dir_.file(name))) << name;
  EXPECT_EQ(testing::read_whole_file(dir_.file("write")), "old");
  // The failed reserve comes before any decoding; the failed writes after
  // some.
  EXPECT_TRUE(values[0].empty());
  EXPECT_FALSE(values[1].empty());
  EXPECT_FALSE(values[2].empty());
  // Within the limit the same entries extract.
  EXPECT_EQ(extract_at(archive.get(), entry(archive, 0), dir_.file("reserve"), nullptr, nullptr), ok);
}

}  // namespace
}  // namespace zark
