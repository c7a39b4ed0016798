// The signature-format reader: method letters, name, directory and extra
// text records, and malformed headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::named;
using testing::opened_archive;

// Signature-format archives in these tests start directly with an entry header, so the bytes of
// one header already form an archive that can be opened.
std::string header_bytes(const signature_entry_header& header) {
  std::string bytes;
  encode_header(header, bytes);
  return bytes;
}

// A signature-format header with the given records.
signature_entry_header with_records(std::vector<raw_record> records) {
  // Fields other than the records keep their defaults; tests alter them afterwards where needed.
  signature_entry_header header;
  header.records = std::move(records);
  return header;
}

const std::string kanji_name = "\xE8\xA1\xA8.txt";  // 表.txt, 0x95 0x5C in Shift-JIS

// The name and the last directory component both contain the character whose second Shift-JIS byte
// is 0x5C, so splitting the stored text by bytes would break either one.
TEST(signature_reader, entries_round_trip) {
  memory_sink sink;
  archive_writer writer(sink, signature_format);
  ASSERT_EQ(writer.begin(), write_status::ok);
  entry_info first = named(kanji_name, "docs\\\xE8\xA1\xA8");
  first.write_time = 123456789;
  first.extra_text = "remark";
  first.permissions = 0750;
  ASSERT_EQ(writer.add_file(first, std::string("hello")), write_status::ok);
  ASSERT_EQ(writer.add_directory(named("sub", "docs")), write_status::ok);

  opened_archive archive(sink.bytes, open_read_only);
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->format, signature_format);
  // No encoding was passed to the writer and the handle still reports shift_jis, the encoding
  // names have in this format.
  EXPECT_EQ(archive.handle->name_encoding, shift_jis);
  ASSERT_EQ(archive.handle->entry_count, 2u);
  const archive_entry& file = archive.entry(0);
  EXPECT_EQ(file.name, kanji_name);
  EXPECT_EQ(file.directory, "docs\\\xE8\xA1\xA8");
  EXPECT_FALSE(file.is_directory);
  EXPECT_EQ(file.method, 0);
  EXPECT_EQ(file.original_size, 5u);
  EXPECT_EQ(file.compressed_size, 5u);
  EXPECT_EQ(file.crc32, 0x3610A686u);
  EXPECT_EQ(file.write_time, 123456789);
  EXPECT_EQ(file.extra_text, "remark");
  // The mode record is the one optional field this format carries.
  EXPECT_EQ(file.optional_fields, has_permissions);
  EXPECT_EQ(file.permissions, 0750u);
  // Header offset plus header length must lead to the first data byte, records included.
  EXPECT_EQ(sink.bytes.substr(file.header_offset + file.header_length, 5), "hello");
  EXPECT_EQ(archive.entry(1).name, "sub");
  EXPECT_EQ(archive.entry(1).directory, "docs");
  EXPECT_TRUE(archive.entry(1).is_directory);
}

TEST(signature_reader, method_letters) {
  // Five letters map to method numbers, with 'N' giving 0 for stored data. A byte without a
  // mapping, such as 'X' or a raw 6, is passed through unchanged and does not make the open fail.
  const std::pair<char, int> letters[] = {{'B', 1}, {'C', 3}, {'D', 4}, {'E', 6}, {'N', 0}, {'X', 'X'}, {6, 6}};
  for (const auto& [letter, method] : letters) {
    // The name record is there because a header without one is corrupt, whatever its method.
    signature_entry_header header = with_records({{1, std::string("f\0", 2), {}}});
    header.method_letter = static_cast<uint8_t>(letter);
    opened_archive archive(header_bytes(header), open_read_only);
    ASSERT_EQ(archive.code, ok) << letter;
    EXPECT_EQ(archive.entry(0).method, method) << letter;
  }
}

// The place of the first NUL decides the kind. At the very end it marks a file; if it is missing,
// or more bytes follow it, the entry is a directory. The name stops at that NUL, so "a", NUL, "b",
// NUL is the directory "a".
TEST(signature_reader, name_records) {
  struct name_case {
    std::string body;
    std::string name;
    bool is_directory;
  };
  const name_case cases[] = {
      {std::string("file\0", 5), "file", false},
      {"dir", "dir", true},
      {std::string("a\0b\0", 4), "a", true},
  };
  for (const name_case& c : cases) {
    // The record of unknown type 77 follows the name and must be skipped without changing it.
    opened_archive archive(header_bytes(with_records({{1, c.body, {}}, {77, "skipped", {}}})), open_read_only);
    ASSERT_EQ(archive.code, ok) << c.name;
    EXPECT_EQ(archive.entry(0).name, c.name);
    EXPECT_EQ(archive.entry(0).is_directory, c.is_directory);
  }
}

// Components are stored with the byte 0x01 between them and a NUL at the end. The directory record
// stands before the name record here, so the reader cannot depend on their order.
TEST(signature_reader, directory_components_are_joined_by_backslash) {
  opened_archive archive(
      header_bytes(with_records({{2, std::string("top\x01low\0", 8), {}}, {1, std::string("f\0", 2), {}}})),
      open_read_only);
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.entry(0).directory, "top\\low");
}

TEST(signature_reader, malformed_headers_are_corrupt) {
  // A valid name record, put into the cases that test something else so that they do not fail
  // merely for want of a name.
  const std::string name_record("f\0", 2);
  struct bad_case {
    const char* what;
    signature_entry_header header;
  };
  // Directory and extra texts must have exactly one NUL, as their last byte. A record length of 2
  // is too small to cover the record's own head.
  std::vector<bad_case> cases = {
      {"no name", with_records({{3, std::string("x\0", 2), {}}})},
      {"empty name", with_records({{1, std::string("\0", 1), {}}})},
      {"empty name body", with_records({{1, "", {}}})},
      {"directory with an early NUL", with_records({{1, name_record, {}}, {2, std::string("a\0b\0", 4), {}}})},
      {"directory without NUL", with_records({{1, name_record, {}}, {2, "ab", {}}})},
      {"extra text with an early NUL", with_records({{1, name_record, {}}, {3, std::string("a\0\0", 3), {}}})},
      {"record length 2", with_records({{1, name_record, {}}, {9, "", 2}})},
  };
  signature_entry_header wrong_length = with_records({{1, name_record, {}}});
  // Forces a stated length that disagrees with the encoded records.
  wrong_length.header_length = 39;
  cases.push_back({"header length", wrong_length});
  for (const bad_case& c : cases) {
    opened_archive archive(header_bytes(c.header), open_read_only);
    EXPECT_EQ(archive.code, archive_corrupted) << c.what;
  }
  // Cut inside the fixed fields, past the signature the locator looks for.
  const std::string whole = header_bytes(with_records({{1, name_record, {}}}));
  // The loop stops one byte short of the whole header, so the last cut loses a single byte. Unlike
  // an unmatched signature, a header that begins and breaks off is reported as corrupt.
  for (size_t cut = 12; cut < whole.size(); ++cut)
    EXPECT_EQ(opened_archive(whole.substr(0, cut), open_read_only).code, archive_corrupted) << cut;
}

}  // namespace
}  // namespace zark
