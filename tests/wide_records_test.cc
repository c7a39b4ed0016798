// Sizes past 32 bits and times past the 32-bit range: the size and time
// records as the writer lays them out and the reader takes them, the
// headers the reader refuses, and the time conversions at the edges of
// the ranges that hold them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_handle.h"
#include "archive_test_util.h"
#include "frontend/list_format.h"
#include "support/byte_order.h"
#include "support/time_units.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::named;
using testing::opened_archive;

// Times at the edges: 1901 (the 32-bit field's first second and the one
// before it), 1970, 2038 (its last second and the one after it), 2106 (the
// last second of an unsigned 32-bit count), 2262 (the last of a signed
// 64-bit count of nanoseconds) and 9999.
constexpr int64_t edge_times[] = {INT32_MIN - int64_t{1}, INT32_MIN,   0,           INT32_MAX,
                                  INT32_MAX + int64_t{1}, 4294967295,  9223372036,  253402300799};

std::string be64(uint64_t value) {
  uint8_t bytes[8];
  store_be64(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 8);
}

std::string time_body(uint8_t kind, int64_t time) { return std::string(1, static_cast<char>(kind)) + be64(time); }

TEST(time_units, the_fields_and_windows_times_at_the_edges) {
  for (const int64_t t : edge_times) {
    SCOPED_TRACE(t);
    const bool fits = t >= INT32_MIN && t <= INT32_MAX;
    EXPECT_EQ(fits_32bit_time(t), fits);
    EXPECT_EQ(nearest_32bit_time(t), fits ? t : t < 0 ? INT32_MIN : INT32_MAX);
    // Every one of them lies within 1601 .. 30828: a Windows file time
    // holds it exactly.
    EXPECT_EQ(seconds_of_windows_time(windows_time_of(t)), t);
  }
  EXPECT_EQ(windows_time_of(0), 116444736000000000u);
  EXPECT_EQ(windows_time_of(-windows_epoch_seconds), 0u);
  // Before 1601 and after 30828: the nearest there is.
  EXPECT_EQ(windows_time_of(-windows_epoch_seconds - 1), 0u);
  EXPECT_EQ(windows_time_of(INT64_MIN), 0u);
  EXPECT_EQ(seconds_of_windows_time(windows_time_of(INT64_MAX)), largest_windows_seconds);
  EXPECT_LE(windows_time_of(INT64_MAX), static_cast<uint64_t>(INT64_MAX));
  // A file time's fraction of a second rounds down, before 1970 too.
  EXPECT_EQ(seconds_of_windows_time(116444736000000000u - 1), -1);
  EXPECT_EQ(seconds_of_windows_time(UINT64_MAX), largest_windows_seconds);
}

TEST(time_units, the_list_shows_the_year) {
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const struct {
    int64_t time;
    const char* shown;
  } cases[] = {
      {INT32_MIN, "1901/12/13 20:45:52"},     {0, "1970/01/01 00:00:00"},
      {INT32_MAX, "2038/01/19 03:14:07"},     {INT32_MAX + int64_t{1}, "2038/01/19 03:14:08"},
      {4294967295, "2106/02/07 06:28:15"},    {9223372036, "2262/04/11 23:47:16"},
      {253402300799, "9999/12/31 23:59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_entry_date(c.time, false), c.shown) << c.time;
    EXPECT_EQ(format_entry_date(c.time, true), std::string(c.shown).substr(0, 10)) << c.time;
  }
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Every edge time as the write, creation and access time of a file, in
// both layouts (the signature format keeps only the write time): a time
// record for each that the 32-bit field cannot hold, the field holding the
// nearest time it can, and none for the rest.
TEST(wide_records, times_round_trip_in_both_layouts) {
  for (const uint8_t format : {magic_format, signature_format}) {
    memory_sink sink;
    archive_writer writer(sink, format);
    ASSERT_EQ(writer.begin(), write_status::ok);
    for (const int64_t t : edge_times) {
      entry_info info = named("f" + std::to_string(t));
      info.write_time = t;
      if (format == magic_format) {
        info.creation_time = t;
        info.access_time = -t;
      }
      ASSERT_EQ(writer.add_file(info, std::string("x")), write_status::ok);
    }
    opened_archive archive(sink.bytes);
    ASSERT_EQ(archive.code, ok) << int{format};
    ASSERT_EQ(archive.handle->entries.size(), std::size(edge_times));
    for (size_t i = 0; i < std::size(edge_times); ++i) {
      const archive_entry& e = archive.entry(i);
      EXPECT_EQ(e.write_time, edge_times[i]) << int{format};
      if (format == magic_format) {
        EXPECT_EQ(e.creation_time, edge_times[i]);
        EXPECT_EQ(e.access_time, -edge_times[i]);
      }
    }
  }
}

TEST(wide_records, a_time_the_field_holds_gets_no_record) {
  entry_info info = named("f");
  info.write_time = INT32_MAX;
  const std::string fits = testing::raw_entry_header(info, false, 0, 0, 0, 0);
  info.write_time = INT32_MAX + int64_t{1};
  const std::string wide = testing::raw_entry_header(info, false, 0, 0, 0, 0);
  // Only the record differs: 12 bytes more, the field the same.
  EXPECT_EQ(wide.size(), fits.size() + 12);
  EXPECT_EQ(wide.substr(magic_write_time_offset, 4), fits.substr(magic_write_time_offset, 4));
}

// A source of `size` zero bytes that says it holds `expected`.
class zero_source final : public data_source {
 public:
  zero_source(uint64_t size, uint64_t expected) : left_(size), expected_(expected) {}
  int read(void* buffer, uint32_t count) override {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, left_));
    std::memset(buffer, 0, n);
    left_ -= n;
    return static_cast<int>(n);
  }
  int64_t expected_size() const override { return static_cast<int64_t>(expected_); }

 private:
  uint64_t left_;
  uint64_t expected_;
};

// Keeps the first bytes written (the headers) and counts the rest.
class head_sink final : public byte_sink {
 public:
  bool write(const void* data, size_t size) override {
    const size_t kept = head.size() < 4096 ? std::min(size, 4096 - head.size()) : 0;
    head.append(static_cast<const char*>(data), kept);
    written_ += static_cast<int64_t>(size);
    return true;
  }
  bool patch(int64_t offset, const void* data, size_t size) override {
    if (offset + static_cast<int64_t>(size) > static_cast<int64_t>(head.size())) return false;
    head.replace(static_cast<size_t>(offset), size, static_cast<const char*>(data), size);
    return true;
  }
  int64_t size() const override { return written_; }

  std::string head;

 private:
  int64_t written_ = 0;
};

// A stored entry of 4 GiB + 5 bytes: the size record first in its header
// with both sizes, 0 as the original size and all ones as the compressed
// size, the CRC-32 of the whole data.
TEST(wide_records, an_entry_past_4_gib_gets_the_size_record) {
  const uint64_t size = (uint64_t{1} << 32) + 5;
  for (const uint8_t format : {magic_format, signature_format}) {
    head_sink sink;
    archive_writer writer(sink, format);
    ASSERT_EQ(writer.begin(), write_status::ok);
    const size_t at = sink.head.size();
    zero_source source(size, size);
    stored_encoder encoder;
    ASSERT_EQ(writer.add_file(named("big"), source, encoder), write_status::ok);
    ASSERT_GT(sink.size(), static_cast<int64_t>(at + size));
    const uint8_t* h = reinterpret_cast<const uint8_t*>(sink.head.data() + at);
    const bool magic = format == magic_format;
    EXPECT_EQ(load_be32(h + (magic ? magic_original_size_offset : signature_original_size_offset)), 0u);
    EXPECT_EQ(load_be32(h + (magic ? magic_compressed_size_offset : signature_compressed_size_offset)), 0xFFFFFFFFu);
    const size_t first = magic ? magic_entry_fixed_length + 3 : signature_entry_fixed_length;
    EXPECT_EQ(load_be16(h + first - 2), 19u);
    EXPECT_EQ(h[first], size_record);
    EXPECT_EQ(load_be64(h + first + 1), size);
    EXPECT_EQ(load_be64(h + first + 9), size);
  }
}

// What a hand-made header of a stored entry "abc" with the records given
// opens as.
error_code open_with(std::vector<raw_record> records, uint32_t original32, uint32_t compressed32, uint8_t method = 0,
                     int64_t write_time = 0, uint8_t format = magic_format) {
  entry_info info = named("f");
  info.write_time = write_time;
  info.extra_records = std::move(records);
  std::string bytes;
  memory_sink sink;
  archive_writer writer(sink, format);
  writer.begin();
  if (format == magic_format) {
    magic_entry_header header = build_magic_header(info, false, utf8, method);
    header.original_size = original32;
    header.compressed_size = compressed32;
    encode_header(header, bytes);
  } else {
    signature_entry_header header = build_signature_header(info, false, method);
    header.original_size = original32;
    header.compressed_size = compressed32;
    encode_header(header, bytes);
  }
  writer.write_raw(bytes + "abc");
  opened_archive archive(sink.bytes);
  return archive.code;
}

raw_record sizes(uint64_t original, uint64_t compressed) {
  return {size_record, be64(original) + be64(compressed), {}};
}

TEST(wide_records, size_records_the_reader_takes) {
  for (const uint8_t format : {magic_format, signature_format}) {
    memory_sink sink;
    archive_writer writer(sink, format);
    writer.begin();
    // A source that says it is large gets the record, whatever it gives.
    zero_source source(3, uint64_t{5} << 30);
    stored_encoder encoder;
    ASSERT_EQ(writer.add_file(named("f"), source, encoder), write_status::ok);
    opened_archive archive(sink.bytes);
    ASSERT_EQ(archive.code, ok);
    EXPECT_EQ(archive.entry(0).original_size, 3u);
    EXPECT_EQ(archive.entry(0).compressed_size, 3u);
    EXPECT_TRUE(archive.entry(0).optional_fields & has_size_record);
  }
}

TEST(wide_records, records_the_reader_refuses) {
  const int64_t late = INT32_MAX + int64_t{100};
  const struct {
    const char* what;
    std::vector<raw_record> records;
    uint32_t original32;
    uint32_t compressed32;
    uint8_t method;
    int64_t write_time;  // writes a record of its own when past 2038
    uint8_t format;
    error_code code;
  } cases[] = {
      {"sizes as they should be", {sizes(3, 3)}, 0, 3, 0, 0, magic_format, ok},
      {"signature format", {sizes(3, 3)}, 0, 3, 0, 0, signature_format, ok},
      {"short body", {{size_record, be64(3), {}}}, 0, 3, 0, 0, magic_format, archive_corrupted},
      {"two size records", {sizes(3, 3), sizes(3, 3)}, 0, 3, 0, 0, magic_format, archive_corrupted},
      {"original past 2^63", {sizes(uint64_t{1} << 63, 3)}, 0, 3, 6, 0, magic_format, archive_corrupted},
      {"compressed past 2^63", {sizes(3, ~uint64_t{0})}, 0, 0xFFFFFFFF, 0, 0, magic_format, archive_corrupted},
      {"original field not 0", {sizes(3, 3)}, 3, 3, 0, 0, magic_format, archive_corrupted},
      {"compressed field differs", {sizes(3, 3)}, 0, 4, 0, 0, signature_format, archive_corrupted},
      {"stored sizes differ", {sizes(4, 3)}, 0, 3, 0, 0, magic_format, archive_corrupted},
      {"ZAR sizes may differ", {sizes(32768, 3)}, 0, 3, 6, 0, magic_format, ok},
      {"more than a block per 3 bytes", {sizes(2 * 32768, 3)}, 0, 3, 6, 0, magic_format, archive_corrupted},
      {"past the entry area", {sizes(uint64_t{5} << 32, uint64_t{5} << 32)}, 0, 0xFFFFFFFF, 0, 0, magic_format,
       archive_corrupted},
      {"time as it should be", {}, 0, 0, 0, late, magic_format, ok},
      {"time short", {{time_record, be64(late), {}}}, 0, 0, 0, 0, magic_format, archive_corrupted},
      {"two write times", {{time_record, time_body(0, late), {}}}, 0, 0, 0, late, magic_format, archive_corrupted},
      {"field not the nearest", {{time_record, time_body(0, late), {}}}, 0, 0, 0, 0, magic_format,
       archive_corrupted},
      {"time of no kind", {{time_record, time_body(3, 0), {}}}, 0, 0, 0, 0, magic_format, archive_corrupted},
      {"creation time without its record", {{time_record, time_body(1, late), {}}}, 0, 0, 0, 0, magic_format,
       archive_corrupted},
      {"creation time in the signature format", {{time_record, time_body(1, late), {}}}, 0, 0, 0, 0,
       signature_format, archive_corrupted},
  };
  for (const auto& c : cases) {
    // The data "abc" counts 3 bytes: the 32-bit fields of the cases
    // without a size record say so.
    const bool sized = !c.records.empty() && c.records[0].type == size_record;
    EXPECT_EQ(open_with(c.records, sized ? c.original32 : 3, sized ? c.compressed32 : 3, c.method, c.write_time,
                        c.format),
              c.code)
        << c.what;
  }
}

}  // namespace
}  // namespace zark
