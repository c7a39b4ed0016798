// Opening and closing archives: flags, open failures, handle validity.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/archive_handle.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::temp_dir;

// Checks what open_archive and close_archive promise about the handle and the file on disk.
// small_archive supplies a three-entry archive, which the tests write into a temporary directory
// and open by path. A failed open has to leave the caller's handle null, and a successful one is
// paired with close_archive. The last test alters a live handle's tag to show that validity
// depends on it.
std::string small_archive() {
  memory_sink sink;
  archive_writer writer(sink, magic_format);
  writer.begin();
  // Neither sorted nor reversed, so a catalogue that reorders its entries cannot come out as
  // "cab".
  for (const char* name : {"c", "a", "b"}) {
    entry_info info;
    info.name = name;
    writer.add_file(info, std::string(name));
  }
  return sink.bytes;
}

TEST(open_archive, flags_outside_the_known_set_touch_nothing) {
  temp_dir dir;
  const std::string path = dir.file("new.bin");
  for (uint32_t flags : {0x008u, 0x010u, 0x200u, 0x80000000u}) {
    // A non-null dummy, never dereferenced: the null check below then proves that open_archive
    // cleared it.
    archive_handle* handle = reinterpret_cast<archive_handle*>(1);
    // open_create is added so that flags checked too late would leave a file behind.
    EXPECT_EQ(open_archive(&handle, path, open_create | flags), invalid_parameter) << flags;
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(open_archive(nullptr, path, open_create), invalid_parameter);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(open_archive, missing_file_and_open_create) {
  temp_dir dir;
  const std::string path = dir.file("new.bin");
  archive_handle* handle = nullptr;
  EXPECT_EQ(open_archive(&handle, path, open_read_only), not_found);
  EXPECT_EQ(handle, nullptr);

  ASSERT_EQ(open_archive(&handle, path, open_create), ok);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->entry_count, 0u);
  EXPECT_EQ(handle->path, path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(close_archive(handle), ok);
}

TEST(open_archive, catalogue_in_file_order_in_any_open_mode) {
  temp_dir dir;
  testing::write_whole_file(dir.file("a.bin"), small_archive());
  // Every round opens the same file, so opening and closing it in one mode must leave the archive
  // intact for the next.
  for (uint32_t flags : {0x000u, 0x001u, 0x005u, 0x105u, 0x107u}) {
    archive_handle* handle = nullptr;
    ASSERT_EQ(open_archive(&handle, dir.file("a.bin"), flags), ok) << flags;
    std::string names;
    for (const archive_entry& entry : handle->entries) names += entry.name;
    EXPECT_EQ(names, "cab");
    EXPECT_EQ(handle->entry_count, 3u);
    EXPECT_EQ(close_archive(handle), ok);
  }
}

TEST(open_archive, no_archive_gives_no_handle) {
  temp_dir dir;
  testing::write_whole_file(dir.file("text.txt"), "just some text, no archive in here\n");
  archive_handle* handle = nullptr;
  EXPECT_EQ(open_archive(&handle, dir.file("text.txt"), open_read_only), archive_corrupted);
  EXPECT_EQ(handle, nullptr);
}

TEST(close_archive, refuses_what_is_not_a_handle) {
  EXPECT_FALSE(is_valid_handle(nullptr));
  EXPECT_EQ(close_archive(nullptr), invalid_handle);

  temp_dir dir;
  testing::write_whole_file(dir.file("a.bin"), small_archive());
  archive_handle* handle = nullptr;
  ASSERT_EQ(open_archive(&handle, dir.file("a.bin"), open_read_only), ok);
  EXPECT_TRUE(is_valid_handle(handle));
  // Seven bytes take in the terminating zero; only the last letter differs from the valid tag.
  std::memcpy(handle->tag, "ZARHNX", 7);
  EXPECT_FALSE(is_valid_handle(handle));
  // The refusal must not free the handle, which is used again below.
  EXPECT_EQ(close_archive(handle), invalid_handle);
  // With its tag restored the handle can be closed properly instead of leaking.
  std::memcpy(handle->tag, "ZARHND", 7);
  EXPECT_EQ(close_archive(handle), ok);
}

}  // namespace
}  // namespace zark
