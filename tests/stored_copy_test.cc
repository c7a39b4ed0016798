// Large stored entries copied by the system while workers fold their
// CRC-32: the same bytes, progress calls and codes as the copy through the
// program that one thread makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "extract/entry_io.h"
#include "extract/stored_copy.h"
#include "support/crc32.h"
#include "support/workers.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::archive_ptr;
using testing::crc_of;
using testing::internal;
using testing::random_bytes;
using testing::named_at;

constexpr uint32_t step = 65536;
constexpr uint32_t piece = stored_copy_piece;

// An archive in `dir` whose second entry holds `stored` (method 0) with the
// given sizes and CRC, its data starting on a page: the stored first entry
// pads it there. The file loses its last `cut` bytes.
archive_ptr aligned_archive(const testing::temp_dir& dir, const std::string& stored, uint32_t original,
                            uint32_t crc, size_t cut = 0) {
  memory_sink sink;
  archive_writer writer(sink, magic_format, utf8);
  EXPECT_EQ(writer.begin(), write_status::ok);
  const entry_info pad = named_at(0, "pad");
  const entry_info data = named_at(0, "data");
  const std::string data_header =
      testing::raw_entry_header(data, false, method_stored, static_cast<uint32_t>(stored.size()), original, crc);
  const size_t headers = testing::raw_entry_header(pad, false, method_stored, 0, 0, 0).size() + data_header.size();
  const std::string padding((stored_data_alignment - (sink.bytes.size() + headers) % stored_data_alignment) %
                                stored_data_alignment,
                            'p');
  const uint32_t padding_size = static_cast<uint32_t>(padding.size());
  EXPECT_EQ(writer.write_raw(testing::raw_entry_header(pad, false, method_stored, padding_size, padding_size,
                                                       crc_of(padding)) +
                             padding),
            write_status::ok);
  EXPECT_EQ(writer.write_raw(data_header + stored), write_status::ok);
  std::string bytes = sink.bytes;
  bytes.resize(bytes.size() - cut);
  testing::write_whole_file(dir.file("archive.bin"), bytes);
  archive_handle* handle = nullptr;
  EXPECT_EQ(open_archive(&handle, dir.file("archive.bin"), open_read_only), ok);
  return archive_ptr(handle);
}

void record(unsigned value, void* data) { static_cast<std::vector<unsigned>*>(data)->push_back(value); }
void record_copied(uint64_t copied, void* data) { record(static_cast<unsigned>(copied), data); }

using outcome = testing::entry_outcome;

// Extracts the entry by the route choose_route picks with `threads`.
outcome extract_with(unsigned threads, archive_handle* archive, const archive_entry& entry, const std::string& path) {
  worker_context workers(threads);
  entry_options options;
  options.workers = &workers;
  return testing::carry_entry(archive, entry, path, options);
}

// Five pieces of random bytes stored on a page of an archive in `dir`, and
// a fresh output file "out" there to copy them into.
struct five_pieces {
  std::string stored;
  archive_ptr archive;
  int64_t data = 0;  // offset of the stored bytes in the archive file
  file_handle output;

  five_pieces(const testing::temp_dir& dir, uint32_t seed) : stored(random_bytes(5 * piece, seed)) {
    archive = aligned_archive(dir, stored, static_cast<uint32_t>(stored.size()), crc_of(stored));
    if (!archive) return;
    const archive_entry& entry = archive->entries.back();
    data = entry.header_offset + entry.header_length;
    const int flags = file_handle::read_write | file_handle::create | file_handle::binary;
    EXPECT_TRUE(output.open(internal(dir.file("out")), flags, 0, file_handle::readable_writable));
  }
};

TEST(stored_copy, matches_the_copy_through_the_program) {
  const uint32_t threshold = stored_copy_threshold;
  const struct {
    const char* what;
    uint32_t stored;
    uint32_t original;  // 0: the stored size
    bool bad_crc;
    size_t cut;  // bytes of the entry missing from the archive file
  } cases[] = {
      {"below the threshold", threshold - 1, 0, false, 0},
      {"at the threshold", threshold, 0, false, 0},
      {"one byte more", threshold + 1, 0, false, 0},
      {"a piece less one", 3 * piece - 1, 0, false, 0},
      {"pieces and a step", 4 * piece + step, 0, false, 0},
      {"more pieces than in flight", 7 * piece + 100, 0, false, 0},
      {"corrupted CRC", 3 * piece + 5, 0, true, 0},
      {"output past the original size", 4 * piece, 3 * piece + 3 * step + 100, false, 0},
      {"output past it on a step", 4 * piece, 3 * piece, false, 0},
      {"archive ends inside a piece", 3 * piece + 5, 0, false, piece - 1000},
      {"archive ends on a piece", 4 * piece, 0, false, piece},
      {"archive ends inside a step", 4 * piece, 0, false, piece + 100},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    testing::temp_dir dir;
    const std::string stored = random_bytes(c.stored, seed++);
    const uint32_t crc = crc_of(stored) ^ (c.bad_crc ? 1u : 0u);
    archive_ptr archive = aligned_archive(dir, stored, c.original != 0 ? c.original : c.stored, crc, c.cut);
    ASSERT_TRUE(archive) << c.what;
    const archive_entry& entry = archive->entries.back();
    ASSERT_EQ((entry.header_offset + entry.header_length) % stored_data_alignment, 0) << c.what;

    const outcome through_program = extract_with(1, archive.get(), entry, dir.file("one"));
    const outcome copied = extract_with(2, archive.get(), entry, dir.file("two"));
    EXPECT_EQ(through_program.route, entry_route::plain) << c.what;
    // The system copies wherever there is enough to copy.
    const entry_route expected_route =
        system_copy_limit(entry) >= threshold ? entry_route::system_copy : entry_route::plain;
    EXPECT_EQ(copied.route, expected_route) << c.what;
    EXPECT_EQ(copied.code, through_program.code) << c.what;
    EXPECT_EQ(copied.progress, through_program.progress) << c.what;
    EXPECT_EQ(copied.exists, through_program.exists) << c.what;
    EXPECT_TRUE(copied.bytes == through_program.bytes) << c.what;
    if (!c.bad_crc && c.cut == 0 && c.original == 0) {
      EXPECT_EQ(copied.code, ok) << c.what;
      EXPECT_TRUE(copied.bytes == stored) << c.what;
    } else {
      EXPECT_NE(copied.code, ok) << c.what;
      EXPECT_FALSE(copied.exists) << c.what;
    }
  }
}

TEST(stored_copy, a_copy_that_fails_stops_where_it_failed) {
  testing::temp_dir dir;
  five_pieces f(dir, 9);
  ASSERT_TRUE(f.archive && f.output.is_open());
  const std::string& stored = f.stored;
  worker_context workers(2);
  stored_copy_result result;
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<unsigned> pieces;
  {
    // The limit stands in for a full disk: writes past it fail.
    testing::file_size_limit limit(2 * piece + 1000);
    ASSERT_TRUE(limit.ok());
    result = copy_stored_data(f.archive->file, f.data, f.output, static_cast<uint32_t>(stored.size()), crc, workers,
                              record_copied, &pieces);
  }
  EXPECT_FALSE(result.source_ended);
  EXPECT_GT(result.copied, 0u);
  EXPECT_LE(result.copied, 2 * piece + 1000);
  ASSERT_FALSE(pieces.empty());
  EXPECT_EQ(pieces.back(), result.copied);
  uint32_t expected = 0xFFFFFFFFu;
  crc32_update(expected, stored.data(), result.copied);
  EXPECT_EQ(crc, expected);
  f.output.close();
  EXPECT_TRUE(testing::read_whole_file(dir.file("out")) == stored.substr(0, result.copied));

  // Extracted under the same limit, the entry fails as it does through the
  // program, and leaves no file.
  const auto extract_limited = [&](unsigned threads, const char* name) {
    testing::file_size_limit limit(2 * piece + 1000);
    return extract_with(threads, f.archive.get(), f.archive->entries.back(), dir.file(name));
  };
  const outcome through_program = extract_limited(1, "one");
  const outcome copied = extract_limited(2, "two");
  EXPECT_EQ(through_program.code, output_no_space);
  EXPECT_TRUE(copied.same_as(through_program));
}

// The archive shrinking under the copy: first inside a piece, which the
// copy then takes in part, then again inside that part before it is
// folded. What is returned as copied is exactly what is folded into the
// CRC-32, none of the part that could not be read included.
struct shrinking_archive {
  std::string path;
  int64_t data = 0;
  std::vector<uint32_t> reports;
};

void shrink_on_report(uint64_t copied, void* context) {
  auto& s = *static_cast<shrinking_archive*>(context);
  s.reports.push_back(copied);
  // The first report comes while the fourth piece is still to be copied;
  // the third once all whole pieces are joined, before the part is folded.
  if (s.reports.size() == 1) std::filesystem::resize_file(s.path, s.data + 3 * piece + piece / 2);
  if (copied == 3 * piece) std::filesystem::resize_file(s.path, s.data + 3 * piece + 300 * 1024);
}

TEST(stored_copy, a_part_that_cannot_be_folded_is_left_out_of_the_crc) {
  testing::temp_dir dir;
  five_pieces f(dir, 11);
  ASSERT_TRUE(f.archive && f.output.is_open());
  shrinking_archive shrinking{dir.file("archive.bin"), f.data, {}};
  worker_context workers(2);
  uint32_t crc = 0xFFFFFFFFu;
  const stored_copy_result result = copy_stored_data(f.archive->file, f.data, f.output,
                                                     static_cast<uint32_t>(f.stored.size()), crc, workers,
                                                     shrink_on_report, &shrinking);
  EXPECT_EQ(result.copied, 3 * piece);
  EXPECT_FALSE(result.source_ended);
  uint32_t expected = 0xFFFFFFFFu;
  crc32_update(expected, f.stored.data(), result.copied);
  EXPECT_EQ(crc, expected);
}

}  // namespace
}  // namespace zark
