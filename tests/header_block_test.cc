// Header blocks (method_headers): the catalogue read from blocks is the one
// the same entries give with their headers in the file, and a block beyond
// its bounds or with a header it may not hold makes the archive corrupt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "archive/archive_reader.h"
#include "archive_test_util.h"
#include "codec/lzma_encoder.h"
#include "test_util.h"

namespace zark {
namespace {

using testing::crc_of;
using testing::named;
using testing::raw_entry_header;

// Runs the whole text through the encoder in a single encode call. The same helper makes the
// bodies of groups and of header blocks. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string stream_of(const std::string& data) {
  lzma_encoder encoder;
  std::string stream;
  EXPECT_TRUE(encoder.start(6, false, lzma_input::group, data.size(), &stream));
  EXPECT_TRUE(encoder.encode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), true, &stream));
  return stream;
}

// Lengths differ from piece to piece, so a wrong group offset yields the wrong text: piece 0 is 8
// bytes, piece 6 with its six dots is 14. The text depends on i alone, since sizes, CRCs and the
// final check each call it anew.
std::string piece(size_t i) { return "piece " + std::to_string(i) + std::string(i % 7, '.') + "\n"; }

// Folders, links, empty files and groups, with a stored file between.
void write_tree(archive_writer& writer) {
  ASSERT_EQ(writer.begin(), write_status::ok);
  for (int i = 0; i < 40; ++i) {
    // Odd folders go below "top" and even ones to the root, so the extraction test finds d39 at
    // top/d39.
    entry_info folder = named("d" + std::to_string(i), i % 2 ? "top" : "");
    folder.permissions = 0750;
    ASSERT_EQ(writer.add_directory(folder), write_status::ok);
    ASSERT_EQ(writer.add_file(named("empty" + std::to_string(i), "top"), std::string()), write_status::ok);
  }
  entry_info link = named("link", "top");
  // d1 has an odd number and so lies in "top" beside the link.
  link.link_target = "d1";
  ASSERT_EQ(writer.add_link(link), write_status::ok);
  for (const char* prefix : {"a", "b"}) {
    std::vector<entry_info> infos;
    std::vector<uint32_t> sizes, crcs;
    std::string all;
    // Sizes, CRCs and bytes are appended in one order. A member's place in the decoded group is
    // the sum of the sizes before it, so the three must stay in step.
    for (size_t i = 0; i < 30; ++i) {
      entry_info info = named(prefix + std::to_string(i), "top\\files");
      info.write_time = 1000000 + static_cast<int64_t>(i);
      infos.push_back(info);
      sizes.push_back(static_cast<uint32_t>(piece(i).size()));
      crcs.push_back(crc_of(piece(i)));
      all += piece(i);
    }
    // The stored file after each group puts real data between the headers, so they do not form one
    // unbroken run.
    ASSERT_EQ(writer.add_group(infos, sizes, crcs, stream_of(all)), write_status::ok);
    ASSERT_EQ(writer.add_file(named(std::string("between_") + prefix), "stored bytes"), write_status::ok);
  }
  ASSERT_EQ(writer.finish(), write_status::ok);
}

auto fields(const archive_entry& e) {
  return std::make_tuple(e.name, e.directory, e.is_directory, e.method, e.original_size, e.compressed_size, e.crc32,
                         e.write_time, e.permissions, e.link_target, e.continues_group, e.group_offset,
                         e.group_size, e.group_stored_size);
}

TEST(header_blocks, give_the_catalogue_of_headers_in_the_file) {
  for (const uint8_t format : {magic_format, signature_format}) {
    memory_sink plain_sink, packed_sink;
    archive_writer plain(plain_sink, format, utf8);
    archive_writer packed(packed_sink, format, utf8);
    packed.pack_headers(6);
    write_tree(plain);
    write_tree(packed);
    // Proves that the headers really were packed; if pack_headers did nothing, the comparisons
    // below would hold trivially.
    EXPECT_LT(packed_sink.bytes.size() * 2, plain_sink.bytes.size()) << int(format);
    testing::opened_archive a(plain_sink.bytes), b(packed_sink.bytes);
    ASSERT_EQ(a.code, ok);
    ASSERT_EQ(b.code, ok) << int(format);
    // Must stop the test on a mismatch, as the loop indexes both catalogues by the first one's
    // size.
    ASSERT_EQ(a.handle->entries.size(), b.handle->entries.size());
    for (size_t i = 0; i < a.handle->entries.size(); ++i)
      EXPECT_TRUE(fields(a.entry(i)) == fields(b.entry(i))) << int(format) << " entry " << i;

    // Every file comes out of the packed one.
    testing::temp_dir target;
    command_options options;
    options.quiet = true;
    options.assume_yes = true;
    options.use_directory = true;
    // The target folder is made anew for each format, so the second pass cannot succeed on files
    // the first one left.
    options.extract_directory = testing::internal(target.path());
    const testing::command_run run = testing::run_captured(extract_command, *b.handle, options);
    EXPECT_TRUE(run.result) << run.err;
    // The last member of the second group: its 10 bytes start at offset 335 of the decoded group,
    // after the 29 pieces before it.
    EXPECT_EQ(testing::read_whole_file(target.file("top/files/b29")), piece(29));
    EXPECT_TRUE(std::filesystem::is_directory(target.file("top/d39")));
    EXPECT_TRUE(std::filesystem::exists(target.file("top/empty0")));
  }
}

TEST(header_blocks, out_of_bounds_or_mixed_blocks_are_corrupt) {
  const std::string folder = raw_entry_header(named("d"), true, method_stored, 0, 0, 0);
  const std::string file = raw_entry_header(named("f"), false, method_stored, 0, 0, 0);
  // Announces one stored byte, which a header inside a block has no place for.
  const std::string with_data = raw_entry_header(named("g"), false, method_stored, 1, 1, crc_of("x"));
  const std::string good = folder + file + folder;
  // Only whole, valid headers, at least 200000 bytes of them. Such repetition encodes to very
  // little, so the ratio is what refuses the block.
  std::string repeated;
  while (repeated.size() < 200000) repeated += folder;
  const std::string inner_block = raw_entry_header(named("headers"), false, method_headers, 0, 0, 0);

  struct block_case {
    const char* what;
    std::string decoded;
    int size_change;       // added to the recorded original size
    bool wrong_crc;
    std::string trailing;  // stored behind the stream, counted in its stored size
    error_code expected;
  };
  // The sound block comes first to show that the hand-built archive opens at all; each later case
  // then changes one thing. With a size change of 1 the header promises one byte more than the
  // stream decodes to, with -1 one byte less.
  const block_case cases[] = {
      {"a sound block", good, 0, false, "", ok},
      {"a CRC-32 that fails", good, 0, true, "", archive_corrupted},
      {"a stream that decodes short", good, 1, false, "", archive_corrupted},
      {"a stream that decodes long", good, -1, false, "", archive_corrupted},
      {"bytes behind the stream", good, 0, false, "x", archive_corrupted},
      {"a header cut short", good.substr(0, good.size() - 3), 0, false, "", archive_corrupted},
      {"a header with stored data", file + with_data, 0, false, "", archive_corrupted},
      {"a block in a block", file + inner_block, 0, false, "", archive_corrupted},
      {"more than its ratio allows", repeated, 0, false, "", archive_corrupted},
  };
  for (const block_case& c : cases) {
    const std::string stored = stream_of(c.decoded) + c.trailing;
    memory_sink sink;
    archive_writer writer(sink, magic_format, utf8);
    ASSERT_EQ(writer.begin(), write_status::ok);
    // Flipping the lowest bit is certain to give a different CRC, whatever the content.
    const uint32_t crc = crc_of(c.decoded) ^ (c.wrong_crc ? 1u : 0u);
    const uint32_t size = static_cast<uint32_t>(static_cast<int>(c.decoded.size()) + c.size_change);
    // A plain file header follows the block, so the sound case also needs the reader to carry on
    // at the right place behind the stored bytes.
    ASSERT_EQ(writer.write_raw(raw_entry_header(named("headers"), false, method_headers,
                                                static_cast<uint32_t>(stored.size()), size, crc) +
                               stored + file),
              write_status::ok);
    testing::opened_archive opened(sink.bytes);
    EXPECT_EQ(opened.code, c.expected) << c.what;
  }

  // A damaged byte inside the stream.
  memory_sink sink;
  archive_writer writer(sink, magic_format, utf8);
  ASSERT_EQ(writer.begin(), write_status::ok);
  std::string stored = stream_of(good);
  // XOR with a nonzero value always changes the byte. The header below still records the sizes and
  // CRC of the undamaged block, so the stream alone is at fault.
  stored[stored.size() / 2] = static_cast<char>(stored[stored.size() / 2] ^ 0x41);
  ASSERT_EQ(writer.write_raw(raw_entry_header(named("headers"), false, method_headers,
                                              static_cast<uint32_t>(stored.size()),
                                              static_cast<uint32_t>(good.size()), crc_of(good)) +
                             stored),
            write_status::ok);
  EXPECT_EQ(testing::opened_archive(sink.bytes).code, archive_corrupted);
}

}  // namespace
}  // namespace zark
