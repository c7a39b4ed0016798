// The writer's own duties: streaming entries from files into files, the ZAR
// method, and refusing what the format cannot hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "archive/archive_handle.h"
#include "extract/entry_io.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"
#include "codec/zar_entry_encoder.h"

namespace zark {
namespace {

using testing::named;
using testing::temp_dir;

// The seed fixes the sequence, and the standard fixes what mt19937 yields for it, so the same size
// and seed give the same text in every run.
std::string random_text(size_t size, unsigned seed) {
  // Words from a small vocabulary: compressible, yet not trivially.
  const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, "};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += words[random() % 6];
  // The last word may overshoot, so the cut makes the length exact; callers count on that at the
  // 65,536-byte and page-alignment boundaries.
  out.resize(size);
  return out;
}

class failing_source final : public data_source {
 public:
  int read(void*, uint32_t) override { return -1; }
};

// Claims to be empty and refuses each write, so the first byte a writer tries to put out already
// fails.
class failing_sink final : public byte_sink {
 public:
  bool write(const void*, size_t) override { return false; }
  bool patch(int64_t, const void*, size_t) override { return false; }
  int64_t size() const override { return 0; }
};

// A self-extracting file written straight to disk from files on disk, with
// entries larger than the sink's buffer, stored and ZAR, all of which
// verify through the extraction code.
TEST(archive_writer, streams_files_into_a_self_extracting_file) {
  temp_dir dir;
  const std::string big = random_text(300000, 1);
  const std::string exact = random_text(65536, 2);
  testing::write_whole_file(dir.file("stub"), std::string(70000, 'S'));
  testing::write_whole_file(dir.file("big"), big);
  testing::write_whole_file(dir.file("exact"), exact);
  testing::write_whole_file(dir.file("empty"), "");

  file_sink sink;
  ASSERT_TRUE(sink.create(dir.file("out.exe")));
  // The order matters here: the executable part goes into the still empty sink, the archive
  // follows it in the same sink, and finish() comes after the last entry.
  sfx_writer sfx(sink);
  file_source stub;
  ASSERT_TRUE(stub.open(dir.file("stub")));
  ASSERT_EQ(sfx.write_executable_part(stub), write_status::ok);
  archive_writer writer(sink, magic_format, utf8);
  ASSERT_EQ(writer.begin(), write_status::ok);
  stored_encoder stored;
  zar_entry_encoder zar(&testing::program_workers());
  const struct {
    const char* file;
    entry_encoder* encoder;
  } entries[] = {{"big", &stored}, {"big", &zar}, {"exact", &stored}, {"exact", &zar}, {"empty", &zar}};
  // The checks below rely on this order: "big" stored, then "big" as ZAR, with the empty entry
  // last.
  for (const auto& e : entries) {
    file_source source;
    ASSERT_TRUE(source.open(dir.file(e.file)));
    ASSERT_EQ(writer.add_file(named(e.file), source, *e.encoder), write_status::ok);
  }
  ASSERT_EQ(sfx.finish(), write_status::ok);
  // Closing comes before reopening, so that the reader sees the complete file on disk.
  ASSERT_TRUE(sink.close());

  archive_handle* handle = nullptr;
  ASSERT_EQ(open_archive(&handle, dir.file("out.exe"), open_read_only), ok);
  // The archive begins four bytes after the end of the 70,000-byte stub.
  EXPECT_EQ(handle->archive_start, 70004);
  ASSERT_EQ(handle->entry_count, 5u);
  const std::string written = testing::read_whole_file(dir.file("out.exe"));
  auto entry = handle->entries.begin();
  EXPECT_EQ(entry->original_size, big.size());
  // header_offset counts from the start of the whole file, stub included, so it indexes the file's
  // bytes directly.
  EXPECT_EQ(written.substr(entry->header_offset + entry->header_length, entry->compressed_size), big);
  ++entry;
  EXPECT_EQ(entry->method, 6);
  EXPECT_EQ(entry->original_size, big.size());
  EXPECT_LT(entry->compressed_size, big.size() / 2);
  for (const archive_entry& e : handle->entries) EXPECT_EQ(test_entry(handle, e, nullptr, nullptr), ok) << e.name;
  // Empty input encoded as ZAR takes no data bytes at all, not even an end mark.
  EXPECT_EQ(handle->entries.back().compressed_size, 0u);
  EXPECT_EQ(close_archive(handle), ok);
}

// Large stored entries start their data on a page, by a padding record
// that readers skip; the padding is never 1 or 2 bytes, which no record can
// be. Smaller stored entries and ZAR entries are not padded.
TEST(archive_writer, aligns_the_data_of_large_stored_entries) {
  const uint32_t large = static_cast<uint32_t>(aligned_stored_size);
  // A gap of 3 or more is filled exactly. Gaps of 1 and 2 are too short for a record, so a whole
  // page is added: 1 + 4096 = 4097 and 2 + 4096 = 4098. The last two rows have a gap of 700 yet
  // expect no padding, one being a byte below the size limit and the other ZAR.
  const struct {
    uint8_t format;
    uint32_t gap;  // bytes the unpadded header would end short of a page
    uint32_t size;
    bool zar;
    uint32_t padding;
  } cases[] = {
      {magic_format, 0, large, false, 0},        {magic_format, 1, large, false, 4097},
      {magic_format, 2, large, false, 4098},     {magic_format, 3, large, false, 3},
      {magic_format, 4095, large, false, 4095},  {signature_format, 1, large, false, 4097},
      {signature_format, 700, large, false, 700}, {magic_format, 700, large - 1, false, 0},
      {magic_format, 700, large, true, 0},
  };
  const std::string big = random_text(large, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.format} << " gap " << c.gap << " size " << c.size);
    const std::string data = big.substr(0, c.size);
    const entry_info info = named("big");
    const uint8_t method = c.zar ? method_zar : method_stored;
    // Encoded separately only to learn how long the header is without padding.
    std::string header;
    ASSERT_TRUE(c.format == magic_format ? encode_header(build_magic_header(info, false, utf8, method), header)
                                         : encode_header(build_signature_header(info, false, method), header));
    // A first entry whose length puts the large entry's header where wanted.
    memory_sink probe;
    // Writes the same lead entry with no data, which measures everything that precedes the lead's
    // bytes. This works only while the lead's header has the same length whether the entry is
    // empty or filled.
    archive_writer probe_writer(probe, c.format, utf8);
    ASSERT_EQ(probe_writer.begin(), write_status::ok);
    ASSERT_EQ(probe_writer.add_file(named("lead"), std::string()), write_status::ok);
    const int64_t unpadded_end = probe.size() + static_cast<int64_t>(header.size());
    // Picks the lead so that the unpadded header ends c.gap bytes short of a page. With an
    // unpadded end of 100 and a gap of 700 the lead is 3296, and the header would end at 3396 =
    // 4096 - 700. The remainder is negative when gap and end together exceed 4096, hence the added
    // page and second remainder.
    const size_t lead = static_cast<size_t>(((4096 - c.gap - unpadded_end) % 4096 + 4096) % 4096);

    memory_sink sink;
    archive_writer writer(sink, c.format, utf8);
    ASSERT_EQ(writer.begin(), write_status::ok);
    ASSERT_EQ(writer.add_file(named("lead"), std::string(lead, 'L')), write_status::ok);
    memory_source source(data);
    stored_encoder stored;
    zar_entry_encoder zar(&testing::program_workers());
    // The two encoders are different classes, so the conditional needs one side cast to the shared
    // base to have a common type.
    ASSERT_EQ(writer.add_file(info, source, c.zar ? static_cast<entry_encoder&>(zar) : stored), write_status::ok);
    temp_dir dir;
    testing::write_whole_file(dir.file("a.zark"), sink.bytes);

    archive_handle* handle = nullptr;
    ASSERT_EQ(open_archive(&handle, dir.file("a.zark"), open_read_only), ok);
    ASSERT_EQ(handle->entry_count, 2u);
    const archive_entry& e = handle->entries.back();
    // The padding record is counted as part of the header, so header offset plus header length
    // still leads straight to the data.
    EXPECT_EQ(e.header_length, header.size() + c.padding);
    // Leaves out the rows that expect no padding despite a gap, since their data does not start on
    // a page.
    if (c.padding != 0 || c.gap == 0) {
      EXPECT_EQ((e.header_offset + e.header_length) % 4096, 0);
    }
    if (!c.zar) {
      // The substring runs to the end of the sink, so this also shows that nothing follows the
      // last entry's data.
      EXPECT_EQ(sink.bytes.substr(e.header_offset + e.header_length), data);
    }
    EXPECT_EQ(test_entry(handle, e, nullptr, nullptr), ok);
    EXPECT_EQ(close_archive(handle), ok);
  }
}

// One writer takes all the refused calls in turn, so an earlier refusal must not change the result
// of a later one.
TEST(archive_writer, refuses_what_the_format_cannot_hold) {
  memory_sink sink;
  archive_writer writer(sink, magic_format);
  ASSERT_EQ(writer.begin(), write_status::ok);
  EXPECT_EQ(writer.add_file(named(""), std::string("x")), write_status::bad_request);
  EXPECT_EQ(writer.add_file(named(std::string(65512, 'n')), std::string("x")), write_status::too_large);
  entry_info long_directory = named("f");
  long_directory.directory = std::string(65533, 'd');
  EXPECT_EQ(writer.add_directory(long_directory), write_status::too_large);
  EXPECT_EQ(writer.begin(std::string(65530, 't')), write_status::too_large);

  failing_source unreadable;
  stored_encoder stored;
  EXPECT_EQ(writer.add_file(named("f"), unreadable, stored), write_status::source_failed);

  failing_sink full;
  archive_writer to_nowhere(full, magic_format);
  EXPECT_EQ(to_nowhere.begin(), write_status::sink_failed);
  // After a failed begin(), adding an entry reports the sink's failure again rather than a misuse
  // of the writer.
  EXPECT_EQ(to_nowhere.add_file(named("f"), std::string("x")), write_status::sink_failed);

  const std::string stub_bytes = "stub";
  memory_source stub(stub_bytes);
  memory_sink used;
  // The executable part must be the first thing in its sink; a single byte already there is enough
  // for a refusal.
  used.bytes = "x";
  EXPECT_EQ(sfx_writer(used).write_executable_part(stub), write_status::bad_request);
  memory_sink fresh;
  // The sink is empty this time, and it is the trailer setting that is refused.
  EXPECT_EQ(sfx_writer(fresh, {trailer_kind::prefix_block_big_endian, 2}).write_executable_part(stub),
            write_status::bad_request);
}

}  // namespace
}  // namespace zark
