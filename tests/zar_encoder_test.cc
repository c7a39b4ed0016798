/*
 * Checks the encoder at several levels: whole streams go through zar_encode and back through
 * zar_decode, the entry encoder's output is held against the serial stream byte for byte, and
 * single blocks against known bytes and exact capacities. The last test leaves blocks aside and
 * plays raw symbols through the writer and the decoder's trees. block_headers walks a stream
 * without decoding it, which lets tests count blocks and see which were stored.
 */
#include "codec/zar_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/zar_decoder.h"
#include "codec/zar_entry_encoder.h"
#include "test_util.h"

namespace zark {
namespace {

using testing::random_bytes;

// The fixed seed makes text(n) the first n bytes of any longer text; the cut can fall inside a
// word.
std::string text(size_t size) {
  static const char* const words[] = {"the ", "archive ", "block ", "tree ", "of ", "and ",
                                      "decoder\n", "{ return 0; }\n", "static ", "int "};
  std::mt19937 random(11);
  std::string s;
  while (s.size() < size) s += words[random() % 10];
  s.resize(size);
  return s;
}

// Header of each block of a stream: (is_stored, block bytes).
std::vector<std::pair<bool, uint32_t>> block_headers(const std::string& stream) {
  std::vector<std::pair<bool, uint32_t>> headers;
  // Each step passes a two-byte header and its block: a compressed block of 4 bytes at 0 puts the
  // next header at 6. Fewer than two bytes left end the walk.
  for (size_t at = 0; at + 2 <= stream.size();) {
    const uint16_t value = load_be16(reinterpret_cast<const uint8_t*>(stream.data() + at));
    // A size field of 0 must come back as a full block, or the walk would take the block's own
    // bytes for the next header.
    const uint32_t size = zar_header_block_size(value);
    headers.emplace_back((value & zar_stored_flag) != 0, size);
    at += 2 + size;
  }
  return headers;
}

TEST(zar_encoder, RoundTrips) {
  const std::string half_text = text(zar_block_size);
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"two bytes", "xy"},
      {"run", std::string(5000, 'a')},
      {"run of zeros across blocks", std::string(70000, '\0')},
      {"two-byte pattern", [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "ab";
         return s;
       }()},
      {"text", text(100000)},
      {"random", random_bytes(50000, 1)},
      {"exactly one block", text(zar_block_size)},
      {"one block and a byte", text(zar_block_size + 1)},
      {"random full block", random_bytes(zar_block_size, 2)},
      {"compressible, incompressible, compressible",
       half_text + random_bytes(zar_block_size, 3) + half_text},
      {"all byte values", [] {
         std::string s;
         // Every row holds all 256 values, reordered by the xor with r, so no two of the 40 rows
         // are alike; together they make 10,240 bytes.
         for (int r = 0; r < 40; ++r)
           for (int b = 0; b < 256; ++b) s += static_cast<char>(b ^ r);
         return s;
       }()},
  };
  for (const auto& c : cases) {
    const std::string stream = zar_encode(c.data);
    std::string out;
    EXPECT_EQ(zar_decode(stream, &out), ok) << c.what;
    EXPECT_EQ(out, c.data) << c.what;
    // Rounds up to whole blocks: 70,000 bytes need 3, exactly 32,768 need 1, and empty data needs
    // none, so its stream has no header at all.
    EXPECT_EQ(block_headers(stream).size(), (c.data.size() + zar_block_size - 1) / zar_block_size) << c.what;
  }
}

// The stream an entry encoder makes of `data`, fed in chunks as the
// archive writer feeds it.
std::string entry_stream(const std::string& data, unsigned threads) {
  // Declared before the encoder, which is handed its address, and so destroyed after it.
  worker_context workers(threads);
  zar_entry_encoder encoder(&workers);
  std::vector<uint8_t> out(encoder.output_capacity());
  std::string stream;
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t at = 0; at < data.size(); at += encoder.chunk_size()) {
    // Only the last chunk may be short. Empty data never enters the loop and gives an empty
    // stream, as zar_encode does.
    const auto n = static_cast<uint32_t>(std::min<size_t>(encoder.chunk_size(), data.size() - at));
    stream.append(reinterpret_cast<const char*>(out.data()), encoder.encode(in + at, n, out.data()));
  }
  return stream;
}

TEST(zar_entry_encoder, ThreadsWriteTheSerialStream) {
  // Text, machine-code-like records and noise; sizes around one block and
  // over several calls' worth of blocks.
  const size_t most = 40 * zar_block_size + 7;
  std::string records;
  std::mt19937 random(9);
  while (records.size() < most) {
    const uint32_t value = random() % 4096;
    // A record is three fixed bytes, a 12-bit value with its low byte first, and up to two zeros,
    // so records are 5 to 7 bytes long. The explicit length 3 keeps the string to just those
    // bytes.
    records += std::string("\x48\x8b\x45", 3) + static_cast<char>(value) + static_cast<char>(value >> 8) +
               std::string(random() % 3, '\0');
  }
  const struct {
    const char* what;
    std::string data;
  } corpora[] = {{"text", text(most)}, {"records", records.substr(0, most)}, {"random", random_bytes(most, 8)}};
  for (const auto& c : corpora)
    for (size_t size : {size_t{0}, size_t{1}, size_t{zar_block_size - 1}, size_t{zar_block_size},
                        size_t{zar_block_size + 1}, size_t{3 * zar_block_size}, most}) {
      // The longest size, 40 blocks and 7 bytes, ends in a block of 7 bytes.
      const std::string data = c.data.substr(0, size);
      const std::string serial = zar_encode(data);
      for (unsigned threads : {1u, 2u, 3u, 7u})
        EXPECT_EQ(entry_stream(data, threads), serial) << c.what << ", " << size << " bytes, threads " << threads;
    }
}

TEST(zar_encoder, ChoosesTheBlockKind) {
  // Text shrinks; random bytes and single bytes are stored; a full stored
  // block's header carries size 0.
  const std::string data = text(zar_block_size) + random_bytes(zar_block_size, 4) + "z";
  const auto headers = block_headers(zar_encode(data));
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_FALSE(headers[0].first);
  EXPECT_LT(headers[0].second, zar_block_size / 2);
  EXPECT_EQ(headers[1], std::make_pair(true, zar_block_size));
  EXPECT_EQ(headers[2], std::make_pair(true, 1u));

  // block_headers has already turned size 0 into 32,768, so the raw bytes are checked here. The
  // size field has 15 bits and holds at most 32,767; a full stored block leaves just the flag,
  // 0x8000.
  const std::string stream = zar_encode(random_bytes(zar_block_size, 4));
  EXPECT_EQ(static_cast<uint8_t>(stream[0]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(stream[1]), 0x00);
}

TEST(zar_encoder, ReproducesTheWorkedBlocks) {
  // The greedy encoder makes exactly the reference blocks.
  const struct {
    std::string data;
    std::vector<uint8_t> block;
  } cases[] = {
      {"ab", {0x62, 0x63, 0x00, 0x80}},
      {std::string(10, 'a'), {0x62, 0x62, 0xA0, 0xC0, 0x04}},
      {"abcabcabcabc", {0x62, 0x63, 0x64, 0x62, 0xAB, 0x30, 0x04}},
  };
  // Shared by all cases, so anything a block left behind in the encoder would show in the bytes of
  // the next.
  zar_encoder encoder;
  for (const auto& c : cases) {
    uint8_t out[64];
    const uint32_t size = encoder.encode_compressed(reinterpret_cast<const uint8_t*>(c.data.data()),
                                                    static_cast<uint32_t>(c.data.size()), out, 64);
    EXPECT_EQ(std::vector<uint8_t>(out, out + size), c.block) << c.data;
    // Builds the header by hand: a zero high byte means compressed with a size below 256, which
    // holds for these blocks of at most 7 bytes. For "ab" the stream is 00 04 62 63 00 80.
    std::string stream = std::string(1, '\0') + static_cast<char>(size) +
                         std::string(reinterpret_cast<char*>(out), size);
    std::string decoded;
    EXPECT_EQ(zar_decode(stream, &decoded), ok);
    EXPECT_EQ(decoded, c.data);
  }
}

TEST(zar_encoder, GivesUpPastTheCapacity) {
  zar_encoder encoder;
  const std::string data = text(1000);
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> out(2000);
  const uint32_t size = encoder.encode_compressed(in, 1000, out.data(), 2000);
  ASSERT_GT(size, 0u);
  // The first call, with room to spare, gives the true size. That exact capacity must still
  // succeed, and one byte less must return 0, the sign that the code did not fit.
  EXPECT_EQ(encoder.encode_compressed(in, 1000, out.data(), size), size);
  EXPECT_EQ(encoder.encode_compressed(in, 1000, out.data(), size - 1), 0u);
}

TEST(zar_symbol_writer_test, TreesStayInStepWithTheDecoder) {
  // Random symbols through the writer (parent links) and back through the
  // decoder's walk (no links): every symbol must come back, which holds
  // only while both sides keep identical trees.
  auto writer = std::make_unique<zar_symbol_writer>();
  std::vector<uint8_t> bits(1 << 20);
  writer->begin(bits.data(), static_cast<uint32_t>(bits.size()));
  std::mt19937 random(5);
  std::vector<std::pair<bool, uint32_t>> symbols;
  for (int i = 0; i < 100000; ++i) {
    // Skewed choices so that some leaves climb and others sink deep.
    const bool is_length = random() % 4 == 0;
    const uint32_t range = is_length ? length_symbol_count : literal_symbol_count;
    // Two draws in three take one of the symbols 0 to 7; the third takes any symbol of the tree's
    // range.
    const uint32_t symbol = random() % 3 ? random() % 8 : random() % range;
    symbols.emplace_back(is_length, symbol);
    if (is_length)
      writer->put_length(symbol);
    else
      writer->put_literal(symbol % zar_literal_tree_count, symbol);
  }
  const uint32_t size = writer->finish();
  ASSERT_GT(size, 0u);

  // The trees adapt as symbols are decoded, so they must start in their initial shape and see the
  // symbols in the order written.
  uint16_t literal_trees[zar_literal_tree_count][literal_tree_slots];
  for (auto& tree : literal_trees) init_tree(tree, literal_leaf_base);
  uint16_t length_tree[length_tree_slots];
  init_tree(length_tree, length_leaf_base);
  bit_reader reader(bits.data(), size);
  for (const auto& [is_length, symbol] : symbols) {
    const int got = is_length
                        ? decode_symbol<length_leaf_base>(length_tree, reader)
                        : decode_symbol<literal_leaf_base>(literal_trees[symbol % zar_literal_tree_count],
                                                           reader);
    // Stops at the first mismatch, since later symbols would be read from the wrong bit position
    // with trees already out of step.
    ASSERT_EQ(got, static_cast<int>(symbol));
  }
  // The reader must have taken every byte that finish counted, with none left over.
  EXPECT_EQ(reader.bytes_fetched(), size);
}

}  // namespace
}  // namespace zark
