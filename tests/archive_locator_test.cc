// Finding the archive: plain archives, self-extracting files with each kind
// of trailer, the executable part's stored CRC-32, and files that hold no
// archive.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::named;
using testing::opened_archive;

// Two stored files; the last four bytes of the last file's data are "\0\0\0\0",
// which a reader taking them for a trailer would follow to offset 0.
std::string archive_bytes(uint8_t format) {
  memory_sink sink;
  archive_writer writer(sink, format);
  EXPECT_EQ(writer.begin(), write_status::ok);
  EXPECT_EQ(writer.add_file(named("one.txt"), std::string("first")), write_status::ok);
  EXPECT_EQ(writer.add_file(named("two.bin"), std::string("ABCD\0\0\0\0", 8)), write_status::ok);
  return sink.bytes;
}

std::string self_extracting(const std::string& stub, uint8_t format, const sfx_options& options = {}) {
  memory_sink sink;
  sfx_writer sfx(sink, options);
  memory_source stub_source(stub);
  EXPECT_EQ(sfx.write_executable_part(stub_source), write_status::ok);
  EXPECT_EQ(sfx.archive_start(), static_cast<int64_t>(sink.bytes.size()));
  sink.bytes += archive_bytes(format);
  EXPECT_EQ(sfx.finish(), write_status::ok);
  return sink.bytes;
}

const char stub_bytes[] = "MZ\x90\0 pretend program code, any bytes at all \x01\x02\xFF";
const std::string stub(stub_bytes, sizeof stub_bytes - 1);

TEST(locate_archive, plain_archive_runs_to_end_of_file) {
  for (uint8_t format : {magic_format, signature_format}) {
    opened_archive archive(archive_bytes(format));
    ASSERT_EQ(archive.code, ok) << int{format};
    EXPECT_EQ(archive.handle->archive_start, 0);
    EXPECT_EQ(archive.handle->format, format);
    EXPECT_EQ(archive.names(), (std::vector<std::string>{"one.txt", "two.bin"}));
    EXPECT_EQ(archive.handle->entries.back().compressed_size, 8u);
  }
}

TEST(locate_archive, self_extracting_file_with_each_trailer) {
  struct layout {
    uint8_t format;
    trailer_kind trailer;
    uint16_t prefix_length;
  };
  const layout layouts[] = {
      {magic_format, trailer_kind::plain, 0},
      {signature_format, trailer_kind::plain, 0},
      {signature_format, trailer_kind::prefix_block_big_endian, 3},
      {signature_format, trailer_kind::prefix_block_big_endian, 300},
      {signature_format, trailer_kind::prefix_block_little_endian, 3},
      {signature_format, trailer_kind::prefix_block_little_endian, 41},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(::testing::Message() << int{l.format} << " " << int(l.trailer) << " " << l.prefix_length);
    const std::string bytes = self_extracting(stub, l.format, {l.trailer, l.prefix_length});
    // A prefix block of length L, its stored CRC included, fills L + 3 bytes.
    const int64_t behind_stub = l.trailer == trailer_kind::plain ? 4 : l.prefix_length + 3;
    opened_archive archive(bytes);
    ASSERT_EQ(archive.code, ok);
    EXPECT_EQ(archive.handle->archive_start, static_cast<int64_t>(stub.size()) + behind_stub);
    EXPECT_EQ(archive.handle->format, l.format);
    // The walk stops before the trailer, which would not parse as a header.
    EXPECT_EQ(archive.names(), (std::vector<std::string>{"one.txt", "two.bin"}));
  }
}

TEST(locate_archive, damaged_executable_part_still_gives_the_catalogue) {
  for (trailer_kind trailer : {trailer_kind::plain, trailer_kind::prefix_block_little_endian}) {
    std::string bytes = self_extracting(stub, signature_format, {trailer, 5});
    bytes[7] ^= 0x20;
    opened_archive archive(bytes);
    EXPECT_EQ(archive.code, bad_executable);
    ASSERT_NE(archive.handle, nullptr);
    EXPECT_EQ(archive.names(), (std::vector<std::string>{"one.txt", "two.bin"}));
    EXPECT_EQ(close_archive(archive.handle.release()), ok);
  }
  // A program part that spans several reads of the file, damaged in its
  // last byte.
  std::string long_stub(3 * 65536 + 77, '\0');
  for (size_t i = 0; i < long_stub.size(); ++i) long_stub[i] = static_cast<char>(i * 131 >> 3);
  std::string long_bytes = self_extracting(long_stub, magic_format);
  EXPECT_EQ(opened_archive(long_bytes).code, ok);
  long_bytes[long_stub.size() - 1] ^= 0x80;
  EXPECT_EQ(opened_archive(long_bytes).code, bad_executable);
  // The stored CRC itself damaged.
  std::string bytes = self_extracting(stub, magic_format);
  bytes[stub.size() + 3] ^= 1;
  EXPECT_EQ(opened_archive(bytes).code, bad_executable);
}

TEST(locate_archive, empty_executable_part_needs_a_zero_crc) {
  std::string bytes = self_extracting("", magic_format);
  EXPECT_EQ(bytes.substr(0, 4), std::string(4, '\0'));
  opened_archive archive(bytes);
  EXPECT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->archive_start, 4);
  bytes[0] = 1;
  EXPECT_EQ(opened_archive(bytes).code, bad_executable);
}

TEST(locate_archive, little_endian_trailer_only_for_a_prefixed_signature_archive) {
  // A magic-format archive behind a little-endian prefix block.
  EXPECT_EQ(opened_archive(self_extracting(stub, magic_format, {trailer_kind::prefix_block_little_endian, 3})).code,
            archive_corrupted);
  // A plain trailer written little-endian.
  std::string bytes = self_extracting(stub, magic_format);
  std::swap(bytes[bytes.size() - 4], bytes[bytes.size() - 1]);
  std::swap(bytes[bytes.size() - 3], bytes[bytes.size() - 2]);
  EXPECT_EQ(opened_archive(bytes).code, archive_corrupted);
}

TEST(locate_archive, files_without_an_archive) {
  const std::string no_magic(200, 'x');
  const std::string cases[] = {
      "\x01",
      "ab",
      "abc",
      no_magic,
      no_magic + std::string("\0\0\0\x10", 4),  // trailer into the file, nothing there
      no_magic + std::string("\xFF\xFF\xFF\xF0", 4),  // candidates beyond 32-bit offsets
      no_magic + std::string("\x00\x00\x01\x00", 4),  // trailer past the end
      no_magic + std::string("\0\0\0\0", 4),
  };
  for (const std::string& bytes : cases) {
    opened_archive archive(bytes);
    EXPECT_EQ(archive.code, archive_corrupted) << bytes.size();
    EXPECT_EQ(archive.handle, nullptr);
  }
}

TEST(locate_archive, archive_start_below_four_is_corrupt) {
  // A magic-format archive at offset 2, found through its trailer.
  std::string bytes = "xx" + archive_bytes(magic_format);
  bytes += std::string("\0\0\0\x02", 4);
  EXPECT_EQ(opened_archive(bytes).code, archive_corrupted);
}

TEST(locate_archive, zero_length_file_has_an_empty_catalogue) {
  opened_archive archive("");
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->entry_count, 0u);
  EXPECT_TRUE(archive.handle->entries.empty());
}

}  // namespace
}  // namespace zark
