// The magic-format reader: names in every stored encoding, the record
// chain, directory entries, and malformed or cut-short headers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive/byte_reader.h"
#include "archive_test_util.h"
#include "support/byte_order.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::named;
using testing::opened_archive;
using testing::temp_dir;

// The encoding is taken as an int and cut to its stored byte, so tests can pass numbers that name
// no encoding. The result holds no entries: append header_bytes and any data to make a whole
// archive.
std::string archive_header(int encoding) {
  magic_archive_header header;
  header.name_encoding = static_cast<uint8_t>(encoding);
  std::string bytes;
  encode_header(header, bytes);
  return bytes;
}

// Lengths that a test has set by hand go out as given, even when they contradict the contents.
// That is how the malformed cases below are built.
std::string header_bytes(const magic_entry_header& header) {
  std::string bytes;
  encode_header(header, bytes);
  return bytes;
}

// Four bytes, highest first: be32('a') is 00 00 00 61. It serves both as one ucs4_be character and
// as the body of an attributes record.
std::string be32(uint32_t value) {
  std::string out;
  append_be32(out, value);
  return out;
}

// A magic-format entry header of a one-letter file, to be altered by tests.
magic_entry_header plain_header() { return build_magic_header(named("f"), false, utf8, 0); }

// Name texts in the internal form: 日本語.txt, and the component 表示,
// whose first character ends in the byte 0x5C in Shift-JIS.
const std::string japanese_name = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";
// As a directory component this catches code that splits stored names by bytes instead of
// characters: in Shift-JIS it would take the trailing 0x5C for a backslash and cut the component
// in two.
const std::string japanese_directory = "\xE8\xA1\xA8\xE7\xA4\xBA";
const std::string archive_text = "\xE3\x82\xA2\xE3\x83\xBC\xE3\x82\xAB\xE3\x82\xA4\xE3\x83\x96";  // アーカイブ

// The parameter is the name encoding used for the whole archive.
class magic_names : public ::testing::TestWithParam<int> {};

// Writes an archive with one encoding and reads it back. Expected names are given in the internal
// UTF-8 form whatever the encoding, so both conversions have to agree.
TEST_P(magic_names, entries_round_trip) {
  const int encoding = GetParam();
  memory_sink sink;
  archive_writer writer(sink, magic_format, encoding);
  ASSERT_EQ(writer.begin(archive_text), write_status::ok);
  entry_info first = named("readme.txt");
  first.write_time = 1000000000;
  // A negative time must come back negative, which fails if the field is widened or read as
  // unsigned.
  first.creation_time = -5;
  first.access_time = 2000000000;
  first.attributes = 0x21;
  first.extra_text = "a note";
  ASSERT_EQ(writer.add_file(first, std::string("hello")), write_status::ok);
  ASSERT_EQ(writer.add_file(named(japanese_name, "docs\\" + japanese_directory), std::string("xyz")), write_status::ok);
  ASSERT_EQ(writer.add_directory(named(japanese_directory, "docs")), write_status::ok);
  // Characters beyond 16 bits exist only in the Unicode encodings.
  const bool unicode = encoding == utf8 || encoding == ucs4_be;
  if (unicode) {
    // U+1D11E, four bytes in UTF-8 and above 0xFFFF. The entry has no data, so it also covers a
    // header that ends the file.
    ASSERT_EQ(writer.add_file(named("\xF0\x9D\x84\x9E.txt"), std::string()), write_status::ok);
  }

  opened_archive archive(sink.bytes);
  // Must be an ASSERT: a failed open leaves the handle null, and the lines below dereference it.
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->name_encoding, encoding);
  EXPECT_EQ(archive.handle->extra_text, archive_text);
  ASSERT_EQ(archive.handle->entry_count, unicode ? 4u : 3u);
  EXPECT_EQ(archive.handle->entries.size(), archive.handle->entry_count);

  const archive_entry& readme = archive.entry(0);
  EXPECT_EQ(readme.name, "readme.txt");
  EXPECT_EQ(readme.directory, "");
  EXPECT_FALSE(readme.is_directory);
  EXPECT_EQ(readme.method, 0);
  EXPECT_EQ(readme.original_size, 5u);
  EXPECT_EQ(readme.compressed_size, 5u);
  EXPECT_EQ(readme.crc32, 0x3610A686u);
  EXPECT_EQ(readme.write_time, 1000000000);
  // Compared for equality, not tested bit by bit, so a permissions bit that nobody set would fail
  // here too.
  EXPECT_EQ(readme.optional_fields, has_access_time | has_creation_time | has_attributes);
  EXPECT_EQ(readme.creation_time, -5);
  EXPECT_EQ(readme.access_time, 2000000000);
  EXPECT_EQ(readme.attributes, 0x21u);
  EXPECT_EQ(readme.extra_text, "a note");
  // The data starts header_length bytes after header_offset, so header_length has to cover the
  // whole header, its records included.
  EXPECT_EQ(sink.bytes.substr(readme.header_offset + readme.header_length, 5), "hello");

  const archive_entry& japanese = archive.entry(1);
  EXPECT_EQ(japanese.name, japanese_name);
  EXPECT_EQ(japanese.directory, "docs\\" + japanese_directory);
  EXPECT_FALSE(japanese.is_directory);
  // Fields left at their defaults must not turn into optional records.
  EXPECT_EQ(japanese.optional_fields, 0);
  EXPECT_EQ(sink.bytes.substr(japanese.header_offset + japanese.header_length, 3), "xyz");

  const archive_entry& directory = archive.entry(2);
  EXPECT_EQ(directory.name, japanese_directory);
  EXPECT_EQ(directory.directory, "docs");
  EXPECT_TRUE(directory.is_directory);

  if (unicode) {
    EXPECT_EQ(archive.entry(3).name, "\xF0\x9D\x84\x9E.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(every_encoding, magic_names, ::testing::Values(utf8, ucs4_be, shift_jis, euc_jp));

// The extra records come back after the ones the writer makes from the entry's own fields, so the
// entry carries two attributes records and two directory records, and the last of each decides.
TEST(magic_reader, unknown_records_are_skipped_and_later_records_win) {
  memory_sink sink;
  archive_writer writer(sink, magic_format);
  ASSERT_EQ(writer.begin(), write_status::ok);
  entry_info info = named("f", "first");
  info.attributes = 0x01;
  // Type 99 stands first, so a wrong skip over its 10 bytes would misread the attributes (type 16)
  // and directory (type 0) records behind it.
  info.extra_records = {{99, std::string(10, 'u'), {}},
                        {16, be32(0x80), {}},
                        {0, "second", {}}};
  ASSERT_EQ(writer.add_file(info, std::string("data")), write_status::ok);
  // A second entry shows that the reader still finds the next header after the unusual chain.
  ASSERT_EQ(writer.add_file(named("g"), std::string()), write_status::ok);

  opened_archive archive(sink.bytes);
  ASSERT_EQ(archive.code, ok);
  ASSERT_EQ(archive.handle->entry_count, 2u);
  // The later value replaces the earlier one. Merging the bits 0x01 and 0x80 would give 0x81.
  EXPECT_EQ(archive.entry(0).attributes, 0x80u);
  EXPECT_EQ(archive.entry(0).directory, "second");
  EXPECT_EQ(archive.entry(1).name, "g");
}

// The mode record: its low 9 bits are the permissions, the bits above are
// not read; a body of another length leaves the entry without them, and a
// later record wins.
TEST(magic_reader, mode_records) {
  memory_sink sink;
  archive_writer writer(sink, magic_format);
  ASSERT_EQ(writer.begin(), write_status::ok);
  // The bodies are two bytes, high byte first: 0x01ED is 0755 in octal, and 0xFFFF cut to nine
  // bits is 0777. In the last case 0x0180, which is 0600, replaces 0x01A4, which is 0644.
  struct mode_case {
    std::vector<raw_record> records;
    uint16_t optional_fields;
    uint32_t permissions;
  } cases[] = {
      {{{mode_record, std::string("\x01\xED", 2), {}}}, has_permissions, 0755},
      {{{mode_record, std::string("\xFF\xFF", 2), {}}}, has_permissions, 0777},  // setuid, setgid, sticky and more
      {{{mode_record, std::string("\x01", 1), {}}}, 0, 0},
      {{{mode_record, std::string("\x00\x01\xA4", 3), {}}}, 0, 0},
      {{{mode_record, std::string("\x01\xA4", 2), {}}, {mode_record, std::string("\x01\x80", 2), {}}},
       has_permissions, 0600},
  };
  for (const mode_case& c : cases) {
    entry_info info = named("f");
    info.extra_records = c.records;
    // The cases become successive entries of one archive, so a body of odd length that upset the
    // reader would also show in the entries after it.
    ASSERT_EQ(writer.add_file(info, std::string("data")), write_status::ok);
  }
  // The writer's own record, for a directory as for a file.
  entry_info folder = named("d");
  // Set through the entry's own field, not as a raw record, so here the writer has to produce the
  // mode record itself.
  folder.permissions = 0700;
  ASSERT_EQ(writer.add_directory(folder), write_status::ok);

  opened_archive archive(sink.bytes);
  ASSERT_EQ(archive.code, ok);
  ASSERT_EQ(archive.handle->entry_count, std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(archive.entry(i).optional_fields, cases[i].optional_fields) << i;
    EXPECT_EQ(archive.entry(i).permissions, cases[i].permissions) << i;
    EXPECT_EQ(archive.entry(i).crc32, 0xADF3F363u) << i;  // read on past the record
  }
  EXPECT_EQ(archive.entry(std::size(cases)).optional_fields, has_permissions);
  EXPECT_EQ(archive.entry(std::size(cases)).permissions, 0700u);
}

// A stored NUL separates components and is read as a backslash. With an empty name the entry is a
// directory, named by the last component of its directory text: "a", NUL, "b" gives "b" in "a",
// and a leading NUL gives the parent "\". If no last component is left, as in "a" and a NUL or
// with no record at all, the header is corrupt.
TEST(magic_reader, directory_texts) {
  struct directory_case {
    std::string name;
    std::vector<std::string> directory_records;  // type-0 bodies, stored form
    error_code code;
    std::string entry_name;
    std::string entry_directory;
    bool is_directory;
  };
  const directory_case cases[] = {
      {"", {std::string("a\0b", 3)}, ok, "b", "a", true},
      {"", {"a"}, ok, "a", "", true},
      {"", {std::string("\0b", 2)}, ok, "b", "\\", true},
      {"", {}, archive_corrupted, "", "", false},
      {"", {std::string("a\0", 2)}, archive_corrupted, "", "", false},
      {"f", {std::string("a\0b", 3)}, ok, "f", "a\\b", false},
      {std::string("x\0y", 3), {}, ok, "x\\y", "", false},
  };
  for (const directory_case& c : cases) {
    SCOPED_TRACE(c.entry_name + " in " + c.entry_directory);
    magic_entry_header header;
    header.name = c.name;
    for (const std::string& body : c.directory_records) header.records.push_back({0, body, {}});
    opened_archive archive(archive_header(utf8) + header_bytes(header));
    ASSERT_EQ(archive.code, c.code);
    // The corrupt cases have no handle, so there is no entry to look at.
    if (c.code != ok) continue;
    EXPECT_EQ(archive.entry(0).name, c.entry_name);
    EXPECT_EQ(archive.entry(0).directory, c.entry_directory);
    EXPECT_EQ(archive.entry(0).is_directory, c.is_directory);
  }
}

TEST(magic_reader, thirty_two_bit_names) {
  magic_entry_header header;
  // The separator here is a whole zero character, four bytes wide. A search for a single zero byte
  // would stop at once, because 'a' itself begins with three of them.
  header.name = be32('a') + be32(0) + be32('b');
  opened_archive archive(archive_header(ucs4_be) + header_bytes(header));
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.entry(0).name, "a\\b");

  // Six bytes are one and a half characters; a length that is not a multiple of four is corrupt.
  header.name = std::string("\0\0\0a\0\0", 6);
  EXPECT_EQ(opened_archive(archive_header(ucs4_be) + header_bytes(header)).code, archive_corrupted);
}

// The rest of the header is well formed, so an unknown encoding is reported as not_supported,
// distinct from archive_corrupted.
TEST(magic_reader, name_encoding_must_be_known) {
  for (int encoding : {0, 3, 16, 19, 255}) {
    opened_archive archive(archive_header(encoding));
    EXPECT_EQ(archive.code, not_supported) << encoding;
    EXPECT_EQ(archive.handle, nullptr);
  }
}

TEST(magic_reader, malformed_headers_are_corrupt) {
  struct header_case {
    const char* what;
    magic_entry_header header;
  };
  std::vector<header_case> cases;
  // Each case starts from a fresh valid header and changes one aspect, so a rejection can be put
  // down to that change.
  auto add = [&](const char* what, auto change) {
    magic_entry_header header = plain_header();
    change(header);
    cases.push_back({what, header});
  };
  // The plain header is 25 bytes long, so 26 and 24 miss it by one in each direction.
  add("length one too many", [](magic_entry_header& h) { h.header_length = 26; });
  add("length one too few", [](magic_entry_header& h) { h.header_length = 24; });
  // A record's length counts its own three leading bytes as well as the body, so 1 and 2 are
  // impossible. A reader that stepped on by such a length would land inside the same record.
  add("record length 1", [](magic_entry_header& h) { h.records = {{99, "", 1}}; });
  add("record length 2", [](magic_entry_header& h) { h.records = {{99, "", 2}}; });
  // A known record of the wrong size is corrupt for times and attributes, unlike the mode record,
  // which is then passed over.
  add("creation time of 6 bytes", [](magic_entry_header& h) { h.records = {{1, std::string(6, '\0'), {}}}; });
  add("access time of 4 bytes", [](magic_entry_header& h) { h.records = {{2, std::string(4, '\0'), {}}}; });
  add("attributes of 5 bytes", [](magic_entry_header& h) { h.records = {{16, std::string(5, '\0'), {}}}; });
  add("name length beyond the file", [](magic_entry_header& h) { h.name_length = 65535; });
  add("name length beyond the header", [](magic_entry_header& h) {
    // All 40 name bytes are present in the file, so a check against the file's end would pass.
    // What gives the case away is the stated total of 30, less than the name alone.
    h.name_length = 40;
    h.name = std::string(40, 'n');
    h.header_length = 30;
  });
  // 25 + 65535 + 76 is 100 in 16 bits.
  add("total that wraps", [](magic_entry_header& h) {
    // Each body gains three bytes of record head: 65532 becomes 65535 and 73 becomes 76. The true
    // sum is 65636, which is 65536 + 100, so a 16-bit running total would match the stated 100.
    h.records = {{99, std::string(65532, 'w'), {}}, {99, std::string(73, 'w'), {}}};
    h.header_length = 100;
  });
  add("record past the end", [](magic_entry_header& h) { h.records = {{99, "", 60000}}; });
  for (const header_case& c : cases) {
    // Bytes follow the header, so the cases that overstate a length by little do not simply hit
    // the end of the file.
    opened_archive archive(archive_header(utf8) + header_bytes(c.header) + "data");
    EXPECT_EQ(archive.code, archive_corrupted) << c.what;
    EXPECT_EQ(archive.handle, nullptr) << c.what;
  }

  magic_archive_header archive_header_case;
  archive_header_case.header_length = 15;
  std::string bytes;
  encode_header(archive_header_case, bytes);
  EXPECT_EQ(opened_archive(bytes).code, archive_corrupted);
  // Drops the forced length so that the encoder works it out again, leaving the record length of 2
  // as the one fault.
  archive_header_case.header_length.reset();
  archive_header_case.records = {{14, "", 2}};
  encode_header(archive_header_case, bytes);
  EXPECT_EQ(opened_archive(bytes).code, archive_corrupted);
}

// Every cut of a valid archive either opens with the entries whose headers
// are whole, or is corrupt when it splits a header.
TEST(magic_reader, cut_short_anywhere) {
  memory_sink sink;
  archive_writer writer(sink, magic_format, shift_jis);
  ASSERT_EQ(writer.begin("text"), write_status::ok);
  entry_info info = named(japanese_name, "dir");
  info.creation_time = 7;
  info.attributes = 2;
  ASSERT_EQ(writer.add_file(info, std::string(20, 'a')), write_status::ok);
  ASSERT_EQ(writer.add_directory(named("sub", "dir")), write_status::ok);
  ASSERT_EQ(writer.add_file(named("last"), std::string(9, 'z')), write_status::ok);
  // The uncut archive supplies the header offsets and lengths from which the expected result of
  // each cut is worked out.
  opened_archive whole(sink.bytes);
  ASSERT_EQ(whole.code, ok);
  const std::vector<archive_entry> entries(whole.handle->entries.begin(), whole.handle->entries.end());

  for (size_t cut = 1; cut < sink.bytes.size(); ++cut) {
    size_t expected_count = 0;
    // A cut before the first entry splits the archive header. A cut exactly at its offset leaves
    // that header whole and the catalogue empty.
    bool splits_header = cut < static_cast<size_t>(entries[0].header_offset);
    for (const archive_entry& entry : entries) {
      const size_t start = static_cast<size_t>(entry.header_offset);
      if (cut > start) ++expected_count;
      // Both bounds are exclusive. At the start offset the file ends cleanly between entries; at
      // start plus header_length the header is whole and the entry counts although its data is
      // gone.
      if (cut > start && cut < start + entry.header_length) splits_header = true;
    }
    opened_archive archive(sink.bytes.substr(0, cut));
    if (splits_header) {
      EXPECT_EQ(archive.code, archive_corrupted) << cut;
    } else {
      ASSERT_EQ(archive.code, ok) << cut;
      EXPECT_EQ(archive.handle->entry_count, expected_count) << cut;
    }
  }
}

// The chain needs no end mark: reaching the end of the file where an entry header could start ends
// the catalogue without an error.
TEST(magic_reader, header_alone_is_an_empty_catalogue) {
  opened_archive archive(archive_header(euc_jp));
  ASSERT_EQ(archive.code, ok);
  EXPECT_EQ(archive.handle->entry_count, 0u);
}

TEST(magic_reader, data_running_past_the_end_keeps_the_entry) {
  magic_entry_header header = plain_header();
  // The header claims almost 4 GiB while 13 bytes follow. The size is reported as stored, not cut
  // to what is there. Adding it to the data offset in 32 bits would wrap to one byte before the
  // data.
  header.compressed_size = 0xFFFFFFFF;
  opened_archive archive(archive_header(utf8) + header_bytes(header) + "only a little");
  ASSERT_EQ(archive.code, ok);
  ASSERT_EQ(archive.handle->entry_count, 1u);
  EXPECT_EQ(archive.entry(0).compressed_size, 0xFFFFFFFFu);
}

// The buffered reader must give the same bytes as the file, whatever mix of
// small reads, large reads, reads in place and seeks reaches them.
TEST(byte_reader, matches_the_file_across_buffer_boundaries) {
  temp_dir dir;
  // A fixed seed makes the steps the same in each run, so a failing position and count can be
  // reproduced.
  std::mt19937 random(7);
  // Three full buffers and a partial one, so that reads also meet a last fill that comes up short.
  std::string content(3 * byte_reader::buffer_size + 123, '\0');
  for (char& c : content) c = static_cast<char>(random());
  testing::write_whole_file(dir.file("data"), content);
  file_handle file;
  ASSERT_TRUE(file.open(dir.file("data"), file_handle::binary, file_handle::deny_write, 0));
  byte_reader reader(file);

  for (int step = 0; step < 2000; ++step) {
    // Reaches up to nine bytes beyond the end, where a seek is allowed and the next read gives
    // nothing.
    const int64_t position = random() % (content.size() + 10);
    // One step in 50 may ask for nearly two buffers' worth, which has to cross a boundary at least
    // once when it exceeds one buffer; the others stay below 300 bytes.
    const size_t count = step % 50 == 0 ? random() % (2 * byte_reader::buffer_size) : random() % 300;
    reader.seek(position);
    std::string got(count, '\0');
    size_t read = 0;
    if (step % 3 == 0) {
      // In place: pieces of what the buffer holds, until the count is met.
      const uint8_t* bytes = nullptr;
      // One call may give fewer bytes than asked for, so the loop goes on until the count is met
      // or a return of 0 marks the end of the file.
      for (size_t piece; read < count && (piece = reader.read_in_place(bytes, count - read)) > 0; read += piece)
        std::memcpy(&got[read], bytes, piece);
    } else {
      read = reader.read(got.data(), count);
    }
    const size_t expected = position >= static_cast<int64_t>(content.size())
                                ? 0
                                : std::min<size_t>(count, content.size() - static_cast<size_t>(position));
    ASSERT_EQ(read, expected) << position << " " << count;
    // The position is clamped because substr throws when it starts beyond the string's end, and
    // the position may lie there.
    ASSERT_EQ(got.substr(0, read), content.substr(std::min<size_t>(position, content.size()), read));
    // The reader's position moves by what was delivered, not by what was asked, and stays where it
    // was put when that is past the end.
    ASSERT_EQ(reader.tell(), position + static_cast<int64_t>(read));
  }

  uint16_t half = 0;
  uint32_t word = 0;
  reader.seek(10);
  // read_be16 hands the reader on, so the calls chain: bytes 10 and 11 go to half, 12 to 15 to
  // word.
  read_be32(read_be16(reader, half), word);
  // The casts matter: where char is signed, a byte of 0x80 or more would spread its sign into the
  // upper bits.
  EXPECT_EQ(half, static_cast<uint8_t>(content[10]) << 8 | static_cast<uint8_t>(content[11]));
  EXPECT_EQ(word >> 24, static_cast<uint8_t>(content[12]));
  // Three bytes are left for a four-byte value. The fixed-width reads throw here, whereas read
  // itself returns a short count.
  reader.seek(static_cast<int64_t>(content.size()) - 3);
  EXPECT_THROW(read_be32(reader, word), zark_error);
}

}  // namespace
}  // namespace zark
