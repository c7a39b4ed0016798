// Each route an entry's bytes can take against the plain route, their
// reference: the same code, progress calls, bytes and files, with the
// route read back to show that the fast one really ran. The system copy's
// own comparison is in stored_copy_test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "codec/zar_decoder.h"
#include "extract/decode_ahead.h"
#include "extract/entry_io.h"
#include "extract/entry_route.h"
#include "test_util.h"
#include "codec/zar_encoder.h"

namespace zark {

void PrintTo(entry_route route, std::ostream* out) { *out << route_name(route); }

namespace {

using testing::archive_ptr;
using testing::crc_of;
using testing::internal;
using testing::named_at;
using testing::random_bytes;

// Bytes that the ZAR method compresses.
std::string text_bytes(size_t size, uint32_t seed) {
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += "record " + std::to_string(seed % 5000) + " of the table\n";
  }
  out.resize(size);
  return out;
}

using outcome = testing::entry_outcome;

void expect_same(const outcome& fast, const outcome& plain, const std::string& what) {
  EXPECT_EQ(fast.code, plain.code) << what;
  EXPECT_EQ(fast.progress, plain.progress) << what;
  EXPECT_EQ(fast.exists, plain.exists) << what;
  EXPECT_TRUE(fast.bytes == plain.bytes) << what;
  EXPECT_EQ(plain.route, entry_route::plain) << what;
}

// Where block `n` of a ZAR stream starts (its header), or the stream's end
// when it has fewer blocks.
size_t block_at(const std::string& stream, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at + zar_header_size <= stream.size(); ++i)
    at += zar_header_size + zar_header_block_size(load_be16(reinterpret_cast<const uint8_t*>(stream.data() + at)));
  return at < stream.size() ? at : stream.size();
}

// A ZAR entry in every shape the decoder meets: sound, of one block to
// several, and damaged in each way that fails it.
struct zar_case {
  const char* what;
  std::string data;
  std::string stream;
  uint32_t original;
  uint32_t crc;
};

std::vector<zar_case> zar_cases(size_t large) {
  std::vector<zar_case> cases;
  auto add = [&](const char* what, const std::string& data) {
    cases.push_back({what, data, zar_encode(data), static_cast<uint32_t>(data.size()), crc_of(data)});
    return &cases.back();
  };
  add("one block", text_bytes(5000, 1));
  add("two blocks", text_bytes(zar_block_size + 10, 2));
  add("noise, stored blocks", random_bytes(3 * zar_block_size + 5, 3));
  add("many blocks", text_bytes(large, 4));
  add("bad CRC", text_bytes(3 * zar_block_size, 5))->crc ^= 1;
  zar_case* cut = add("stream cut short", text_bytes(3 * zar_block_size + 99, 6));
  cut->stream.resize(cut->stream.size() - 7);
  add("output past the original size", text_bytes(3 * zar_block_size + 1, 7))->original -= 1000;
  add("original size past the output", text_bytes(3 * zar_block_size + 2, 8))->original += 1;
  zar_case* broken = add("a damaged third block", text_bytes(4 * zar_block_size, 9));
  const size_t third = block_at(broken->stream, 2) + zar_header_size;
  for (size_t i = third; i < third + 40; ++i) broken->stream[i] = '\xFF';
  return cases;
}

class entry_route_test : public testing::archive_test {
 protected:
  // Extracts entry `index` to out/<name> (or tests it, when `name` is
  // empty) with `options`.
  outcome carry(archive_handle* archive, size_t index, const std::string& name, const entry_options& options) {
    if (!name.empty()) std::filesystem::create_directories(dir_.file("out"));
    return testing::carry_entry(archive, archive->entries.at(index), name.empty() ? name : dir_.file("out/" + name),
                                options);
  }
};

// Blocks on workers: every ZAR entry, extracted and tested, as the plain
// route gives it; the workers ran wherever a third block was reached.
TEST_F(entry_route_test, blocks_on_workers_match_the_plain_route) {
  const std::vector<zar_case> cases = zar_cases(20 * zar_block_size + 123);
  for (const zar_case& c : cases) add_raw(named_at(0, c.what), method_zar, c.stream, c.original, c.crc);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  worker_context workers(3);
  const entry_route plain = entry_route::plain;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string what = cases[i].what;
    entry_options chosen;
    chosen.workers = &workers;
    entry_options forced_plain = chosen;
    forced_plain.forced_route = &plain;
    for (const bool extract : {true, false}) {
      const outcome reference = carry(archive.get(), i, extract ? "plain" : "", forced_plain);
      const outcome fast = carry(archive.get(), i, extract ? "fast" : "", chosen);
      expect_same(fast, reference, what + (extract ? ", extracted" : ", tested"));
      const bool third_block = block_at(cases[i].stream, 2) + zar_header_size <= cases[i].stream.size();
      EXPECT_EQ(fast.route, third_block ? entry_route::worker_blocks : plain) << what;
    }
    const outcome one_thread = carry(archive.get(), i, "alone", entry_options());
    expect_same(one_thread, carry(archive.get(), i, "plain", forced_plain), what + ", no context");
  }
}

// Decoded ahead: the record of each small entry, replayed, writes what
// decoding it there and then writes, the damaged ones included, and so
// does an entry whose neighbours were decoded ahead while it was not.
TEST_F(entry_route_test, decoded_ahead_replays_what_the_plain_route_writes) {
  const std::vector<zar_case> cases = zar_cases(decode_ahead_max_size - 1000);
  for (const zar_case& c : cases) add_raw(named_at(0, c.what), method_zar, c.stream, c.original, c.crc);
  add_stored(named_at(0, "stored between them"), text_bytes(3000, 10));
  add_raw(named_at(0, "a method without a table"), 3, "abc", 3, crc_of("abc"));
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  worker_context workers(3);
  const entry_route plain = entry_route::plain;
  decode_ahead ahead(*archive, workers);
  size_t replayed = 0;
  for (size_t i = 0; i < archive->entries.size(); ++i) {
    const archive_entry& entry = archive->entries[i];
    entry_options chosen;
    chosen.workers = &workers;
    chosen.decoded = ahead.take(entry);
    EXPECT_EQ(chosen.decoded != nullptr, decodes_ahead(entry)) << entry.name;
    const outcome fast = carry(archive.get(), i, "ahead", chosen);
    entry_options forced_plain;
    forced_plain.forced_route = &plain;
    expect_same(fast, carry(archive.get(), i, "plain", forced_plain), entry.name);
    if (chosen.decoded != nullptr) {
      EXPECT_EQ(fast.route, entry_route::decoded_ahead) << entry.name;
      ++replayed;
    }
  }
  EXPECT_EQ(replayed, cases.size());
}

// A context whose threads cannot start leaves every route to the plain one,
// with the same outcome.
TEST_F(entry_route_test, without_threads_every_entry_goes_plain) {
  const std::vector<zar_case> cases = zar_cases(8 * zar_block_size);
  for (const zar_case& c : cases) add_raw(named_at(0, c.what), method_zar, c.stream, c.original, c.crc);
  archive_ptr archive = open();
  ASSERT_TRUE(archive);
  worker_context refusing = worker_context::without_threads(4);
  decode_ahead ahead(*archive, refusing);
  for (size_t i = 0; i < cases.size(); ++i) {
    entry_options options;
    options.workers = &refusing;
    options.decoded = ahead.take(archive->entries[i]);
    EXPECT_EQ(options.decoded, nullptr) << cases[i].what;
    const outcome refused = carry(archive.get(), i, "refused", options);
    expect_same(refused, carry(archive.get(), i, "plain", entry_options()), cases[i].what);
    EXPECT_EQ(refused.route, entry_route::plain) << cases[i].what;
  }
}

// The decider: each gate, and a forced route only where it can carry the
// entry.
TEST(entry_route, gates) {
  worker_context two(2), one(1);
  archive_entry zar;
  zar.method = method_zar;
  zar.compressed_size = zar.original_size = 1000;
  archive_entry big_stored;
  big_stored.method = method_stored;
  big_stored.compressed_size = big_stored.original_size = aligned_stored_size;
  big_stored.header_offset = 4 * stored_data_alignment - 40;
  big_stored.header_length = 40;
  archive_entry off_page = big_stored;
  off_page.header_length = 41;
  archive_entry small_stored = big_stored;
  small_stored.compressed_size = small_stored.original_size = aligned_stored_size - 1;
  archive_entry directory;
  directory.is_directory = true;

  const auto inputs = [](worker_context* workers, bool to_file, bool decoded) {
    route_inputs in;
    in.workers = workers;
    in.to_file = to_file;
    in.decoded = decoded;
    return in;
  };
  const struct {
    const char* what;
    const archive_entry& entry;
    route_inputs in;
    entry_route expected;
  } cases[] = {
      {"ZAR entry", zar, inputs(&two, true, false), entry_route::worker_blocks},
      {"ZAR entry tested", zar, inputs(&two, false, false), entry_route::worker_blocks},
      {"ZAR entry, one thread", zar, inputs(&one, true, false), entry_route::plain},
      {"ZAR entry, no context", zar, inputs(nullptr, true, false), entry_route::plain},
      {"ZAR entry decoded ahead", zar, inputs(&two, true, true), entry_route::decoded_ahead},
      {"large stored entry on a page", big_stored, inputs(&two, true, false), entry_route::system_copy},
      {"the same tested", big_stored, inputs(&two, false, false), entry_route::plain},
      {"the same, one thread", big_stored, inputs(&one, true, false), entry_route::plain},
      {"large stored entry off a page", off_page, inputs(&two, true, false), entry_route::plain},
      {"stored entry below the threshold", small_stored, inputs(&two, true, false), entry_route::plain},
      {"directory", directory, inputs(&two, true, false), entry_route::plain},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_route(c.entry, c.in), c.expected) << c.what;

  EXPECT_TRUE(route_applies(entry_route::system_copy, off_page, inputs(&two, true, false)));
  EXPECT_FALSE(route_applies(entry_route::system_copy, zar, inputs(&two, true, false)));
  EXPECT_FALSE(route_applies(entry_route::system_copy, big_stored, inputs(&two, false, false)));
  EXPECT_FALSE(route_applies(entry_route::worker_blocks, zar, inputs(&one, true, false)));
  EXPECT_FALSE(route_applies(entry_route::decoded_ahead, zar, inputs(&two, true, false)));
  EXPECT_TRUE(route_applies(entry_route::plain, directory, inputs(nullptr, false, false)));
}

}  // namespace
}  // namespace zark
