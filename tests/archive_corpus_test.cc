// The fuzzing seed corpus and the inputs the fuzzer once found faults
// with. The seeds are writer output; with ZARK_WRITE_SEEDS naming a
// directory, this test writes them there afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "archive/archive_handle.h"
#include "archive/install_records.h"
#include "archive_test_util.h"
#include "test_util.h"
#include "writer/archive_writer.h"

namespace zark {
namespace {

using testing::named_at;
using testing::temp_dir;

// Builds sample archives in memory with the writer's own classes, then opens them and the stored
// fuzz inputs through open_archive. The builders write into a memory_sink and return its bytes,
// and seeds() gives each result a name. The first test writes every seed to a file and expects it
// to open with exactly two entries, so a builder that adds or drops an entry breaks it. The second
// accepts a refusal with one of two codes, or a handle whose entries match its count.
std::string archive_of(uint8_t format, int encoding) {
  memory_sink sink;
  archive_writer writer(sink, format, encoding);
  writer.begin(format == magic_format ? "x" : "");
  entry_info first = named_at(1600000000, "a\xE3\x81\x82", "d");
  first.creation_time = 1;
  first.access_time = 2;
  first.attributes = 0x20;
  first.extra_text = "t";
  first.extra_records = {{99, "zz", {}}};
  writer.add_file(first, std::string("abc"));
  writer.add_directory(named_at(1600000000, "e", "d"));
  return sink.bytes;
}

// Gives its bytes and says it holds 5 GiB: the writer gives the entry a
// size record.
class claims_large final : public data_source {
 public:
  int read(void* buffer, uint32_t count) override {
    // given_ never passes 3, so the unsigned subtraction cannot wrap. With a count of 2 the reads
    // give 2, 1 and then 0 bytes, the last being the end of the source.
    const int n = count < 3 - given_ ? static_cast<int>(count) : static_cast<int>(3 - given_);
    std::memcpy(buffer, "abc" + given_, static_cast<size_t>(n));
    given_ += static_cast<uint32_t>(n);
    return n;
  }
  // The shift is done in 64 bits: 5 << 30 is 5,368,709,120, more than 32 bits can hold.
  int64_t expected_size() const override { return int64_t{5} << 30; }

 private:
  uint32_t given_ = 0;
};

// An entry with a size record and one with time records (a write time in
// 2100; creation and access times before 1901 and in 2200).
std::string wide_archive(uint8_t format) {
  memory_sink sink;
  archive_writer writer(sink, format, utf8);
  writer.begin();
  claims_large source;
  stored_encoder encoder;
  writer.add_file(named_at(1600000000, "sized"), source, encoder);
  entry_info late = named_at(0, "late");
  // Above the signed 32-bit maximum of 2,147,483,647 but still within the unsigned one.
  late.write_time = 4102444800;
  if (format == magic_format) {
    // Neither time fits in 32 bits: this one lies below -2,147,483,648 and the access time above
    // 4,294,967,295. The signature seed gets the late write time alone.
    late.creation_time = -4102444800;
    late.access_time = 7258118400;
  }
  writer.add_file(late, std::string("xyz"));
  return sink.bytes;
}

// An installer's archive: the run and licence records in its header.
std::string installer_archive() {
  memory_sink sink;
  archive_writer writer(sink, magic_format, utf8);
  const run_command run{"d\\a", {"-q", "two words"}, true};
  writer.begin("x", {{archive_record_run, encode_run_record(run, utf8), {}},
                     {archive_record_licence, encode_licence_record("Licence\nline", utf8), {}}});
  writer.add_directory(named_at(1600000000, "d"));
  writer.add_file(named_at(1600000000, "a", "d"), std::string("#!/bin/sh\n"));
  return sink.bytes;
}

std::string self_extracting(uint8_t format, trailer_kind trailer, const std::string& stub = "MZ") {
  memory_sink sink;
  // The 4 is the prefix length and matters for the prefix kinds only. Such a block fills 4 + 3
  // bytes, so behind the two-byte stub the archive starts at 9; a plain CRC puts it at 6.
  sfx_writer sfx(sink, {trailer, 4});
  memory_source source(stub);
  sfx.write_executable_part(source);
  // Appending to the string directly still counts as written, since the sink's size() is the
  // string's length. The order is fixed: executable part, archive, then the trailer from finish().
  sink.bytes += archive_of(format, utf8);
  sfx.finish();
  return sink.bytes;
}

// The keys serve as file names too. They must differ, as the map would silently drop a second seed
// of the same name.
std::map<std::string, std::string> seeds() {
  return {
      {"magic_utf8", archive_of(magic_format, utf8)},
      {"magic_ucs4", archive_of(magic_format, ucs4_be)},
      {"magic_shift_jis", archive_of(magic_format, shift_jis)},
      {"magic_euc_jp", archive_of(magic_format, euc_jp)},
      {"magic_installer", installer_archive()},
      {"signature", archive_of(signature_format, shift_jis)},
      {"magic_wide", wide_archive(magic_format)},
      {"signature_wide", wide_archive(signature_format)},
      {"sfx_magic", self_extracting(magic_format, trailer_kind::plain)},
      {"sfx_prefix_be", self_extracting(signature_format, trailer_kind::prefix_block_big_endian)},
      {"sfx_prefix_le", self_extracting(signature_format, trailer_kind::prefix_block_little_endian)},
      {"sfx_signed", testing::signed_copy(self_extracting(magic_format, trailer_kind::plain, testing::pe_stub(0x140)))},
  };
}

TEST(archive_corpus, seeds_open_completely) {
  temp_dir dir;
  const char* target = std::getenv("ZARK_WRITE_SEEDS");
  for (const auto& [name, bytes] : seeds()) {
    // Written before the checks, so a seed that fails to open is still there to look at; the seeds
    // after it are not written, because the failed ASSERT ends the test.
    if (target != nullptr) testing::write_whole_file(std::string(target) + "/" + name, bytes);
    testing::write_whole_file(dir.file(name), bytes);
    archive_handle* handle = nullptr;
    ASSERT_EQ(open_archive(&handle, dir.file(name), open_read_only), ok) << name;
    EXPECT_EQ(handle->entry_count, 2u) << name;
    EXPECT_EQ(close_archive(handle), ok);
  }
}

// Every stored input opens with a code, and a delivered handle holds a
// consistent catalogue.
TEST(archive_corpus, stored_inputs_never_fault) {
  temp_dir dir;
  const std::map<std::string, std::string> inputs = testing::fuzz_inputs("open_archive_fuzz");
  // Without this an empty set of inputs would pass, the loop having checked nothing.
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, bytes] : inputs) {
    testing::write_whole_file(dir.file("input"), bytes);
    archive_handle* handle = nullptr;
    const error_code code = open_archive(&handle, dir.file("input"), open_read_only);
    // The handle decides, not the code: a damaged executable part, for one, gives bad_executable
    // together with a usable handle.
    if (handle == nullptr) {
      EXPECT_TRUE(code == archive_corrupted || code == not_supported) << name << " " << code;
      continue;
    }
    size_t walked = 0;
    for (const archive_entry& entry : handle->entries) {
      EXPECT_FALSE(entry.name.empty()) << name;
      ++walked;
    }
    EXPECT_EQ(walked, handle->entry_count) << name;
    EXPECT_EQ(close_archive(handle), ok);
  }
}

}  // namespace
}  // namespace zark
