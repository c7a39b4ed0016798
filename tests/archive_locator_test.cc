// Finding the archive: plain archives, self-extracting files with each kind
// of trailer, the executable part's stored CRC-32, and files that hold no
// archive.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "extract/entry_io.h"
#include "support/byte_order.h"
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

using testing::checksum_at;
using testing::directory_count_at;
using testing::pe_at;
using testing::pe_stub;
using testing::security_at;
using testing::signed_copy;

uint8_t* at(std::string& bytes, size_t offset) { return reinterpret_cast<uint8_t*>(&bytes[offset]); }

// Every entry's data reads back: the walk found the entries where they are.
void expect_entries_intact(const opened_archive& archive) {
  for (const archive_entry& entry : archive.handle->entries)
    EXPECT_EQ(test_entry(archive.handle.get(), entry, nullptr, nullptr), ok) << entry.name;
}

TEST(locate_archive, packer_writes_a_pe_stubs_checksum_as_zero) {
  const std::string program = pe_stub(0x400);
  const std::string bytes = self_extracting(program, magic_format);
  std::string expected = program;
  store_le32(at(expected, checksum_at), 0);
  EXPECT_EQ(bytes.substr(0, program.size()), expected);
  EXPECT_EQ(opened_archive(bytes).code, ok);
  // Anything else is copied as it is: a stub that is no PE program, one
  // whose directory stops before the security entry.
  EXPECT_EQ(self_extracting(stub, magic_format).substr(0, stub.size()), stub);
  std::string short_directory = program;
  store_le32(at(short_directory, directory_count_at), 4);
  EXPECT_EQ(self_extracting(short_directory, magic_format).substr(0, program.size()), short_directory);
}

TEST(locate_archive, signed_file_is_read_in_front_of_its_certificate_table) {
  struct layout {
    uint8_t format;
    trailer_kind trailer;
  };
  const layout layouts[] = {
      {magic_format, trailer_kind::plain},
      {signature_format, trailer_kind::plain},
      {signature_format, trailer_kind::prefix_block_little_endian},
  };
  for (const layout& l : layouts) {
    // Eight lengths give every count of padding zeros, 0 to 7; the first
    // puts the archive at 0x1000, so that the plain trailer ends in a zero
    // byte of its own.
    for (size_t program_size = 0x1000 - 4; program_size < 0x1000 + 4; ++program_size) {
      SCOPED_TRACE(::testing::Message() << int{l.format} << " " << int(l.trailer) << " " << program_size);
      const std::string unsigned_bytes = self_extracting(pe_stub(program_size), l.format, {l.trailer, 3});
      opened_archive archive(signed_copy(unsigned_bytes));
      ASSERT_EQ(archive.code, ok);
      opened_archive unsigned_archive(unsigned_bytes);
      ASSERT_EQ(unsigned_archive.code, ok);
      EXPECT_EQ(archive.handle->archive_start, unsigned_archive.handle->archive_start);
      EXPECT_EQ(archive.handle->format, l.format);
      EXPECT_EQ(archive.names(), (std::vector<std::string>{"one.txt", "two.bin"}));
      expect_entries_intact(archive);
    }
  }
}

TEST(locate_archive, signed_file_changed_after_signing) {
  const std::string unsigned_bytes = self_extracting(pe_stub(0x600), magic_format);
  const std::string signed_bytes = signed_copy(unsigned_bytes);
  // Only the two fields that signing writes are let through.
  struct change {
    const char* what;
    size_t offset;
    error_code code;
  };
  const change changes[] = {
      {"program code", 0x400, bad_executable},
      {"the header's time stamp", pe_at + 8, bad_executable},
      {"the stored CRC-32", 0x600, bad_executable},
      {"the checksum", checksum_at + 1, ok},
      {"the certificate table's contents", signed_bytes.size() - 1, ok},
  };
  for (const change& c : changes) {
    std::string bytes = signed_bytes;
    bytes[c.offset] ^= 0x40;
    opened_archive archive(bytes);
    EXPECT_EQ(archive.code, c.code) << c.what;
    ASSERT_NE(archive.handle, nullptr) << c.what;
    EXPECT_EQ(archive.names(), (std::vector<std::string>{"one.txt", "two.bin"})) << c.what;
  }
  // A changed byte of the archive: its entry fails the test.
  std::string bytes = signed_bytes;
  const size_t data = unsigned_bytes.find("first");
  ASSERT_NE(data, std::string::npos);
  bytes[data] ^= 0x40;
  opened_archive archive(bytes);
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(test_entry(archive.handle.get(), archive.entry(0), nullptr, nullptr), crc_error);
  // Without a certificate table the checksum is part of the program.
  std::string changed_unsigned = unsigned_bytes;
  store_le32(at(changed_unsigned, checksum_at), 0x0003C1D5);
  EXPECT_EQ(opened_archive(changed_unsigned).code, bad_executable);
}

TEST(locate_archive, files_that_only_look_signed_are_located_as_before) {
  // A plain archive whose last bytes are a certificate entry's header.
  memory_sink sink;
  archive_writer writer(sink, magic_format);
  EXPECT_EQ(writer.begin(), write_status::ok);
  EXPECT_EQ(writer.add_file(named("tail.bin"), std::string("\x30\0\0\0\0\x02\x02\0", 8)), write_status::ok);
  opened_archive plain(sink.bytes);
  ASSERT_EQ(plain.code, ok);
  EXPECT_EQ(plain.handle->archive_start, 0);
  expect_entries_intact(plain);

  // An unsigned self-extracting file whose last 8 bytes read as a
  // certificate entry's header: the archive at 0x20200 makes the trailer
  // 00 02 02 00, revision 0x200 and type 2.
  const std::string unsigned_bytes = self_extracting(pe_stub(0x201FC), magic_format);
  ASSERT_EQ(unsigned_bytes.substr(unsigned_bytes.size() - 4), std::string("\0\x02\x02\0", 4));
  opened_archive archive(unsigned_bytes);
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->archive_start, 0x20200);
  expect_entries_intact(archive);
  // A security entry that points into the file, not at its end (a stub
  // signed before packing).
  std::string inner = self_extracting(pe_stub(0x800), magic_format);
  store_le32(at(inner, security_at), 0x400);
  store_le32(at(inner, security_at + 4), 0x100);
  EXPECT_EQ(opened_archive(inner).code, bad_executable);
}

TEST(locate_archive, hostile_pe_headers_of_a_signed_file) {
  // Each header is no longer taken for a signed program's, so the trailer
  // is looked for at the end of the file, where the table stands.
  const std::string signed_bytes = signed_copy(self_extracting(pe_stub(0x600), magic_format));
  const uint32_t size = static_cast<uint32_t>(signed_bytes.size());
  struct field {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
  };
  const field fields[] = {
      {"PE header beyond the limit", 0x3C, 0x10000, 4},
      {"PE header far beyond the file", 0x3C, 0xFFFFFFF0, 4},
      {"PE header at the file's end", 0x3C, size - 8, 4},
      {"no PE signature", pe_at, 0x4C45, 4},
      {"unknown optional header", pe_at + 24, 0x10C, 2},
      {"optional header too short", pe_at + 20, 150, 2},
      {"directory without a security entry", directory_count_at, 4, 4},
      {"table wrapping past 32 bits", security_at, 0xFFFFFFF8, 4},
      {"empty table", security_at + 4, 0, 4},
      {"table past the end", security_at + 4, 49, 4},
  };
  for (const field& f : fields) {
    std::string bytes = signed_bytes;
    if (f.width == 4)
      store_le32(at(bytes, f.offset), f.value);
    else
      store_le16(at(bytes, f.offset), static_cast<uint16_t>(f.value));
    EXPECT_EQ(opened_archive(bytes).code, archive_corrupted) << f.what;
  }
  // A table that ends the file but begins over the headers.
  std::string bytes = signed_bytes;
  store_le32(at(bytes, security_at), 0x10);
  store_le32(at(bytes, security_at + 4), size - 0x10);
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
