#include "codec/zar_decoder.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/method.h"
#include "support/workers.h"
#include "test_util.h"
#include "codec/zar_encoder.h"

namespace zark {
namespace {

// An entry's stored data in memory, read the way the entry reader does
// (capped at what is left), and a record of everything written.
struct memory_io {
  std::string input;
  size_t at = 0;
  int fail_reads_from = -1;   // index of the first read that returns -1
  int short_reads_from = -1;  // index of the first read that delivers one byte less
  int fail_writes_from = -1;  // index of the first write that fails
  std::vector<uint32_t> reads;
  std::vector<std::string> writes;
  std::vector<uint32_t> positions;  // of each write

  static int read(void* buffer, uint32_t count, void* context) {
    auto& io = *static_cast<memory_io*>(context);
    const int index = static_cast<int>(io.reads.size());
    io.reads.push_back(count);
    if (io.fail_reads_from >= 0 && index >= io.fail_reads_from) return -1;
    size_t n = std::min<size_t>(count, io.input.size() - io.at);
    if (io.short_reads_from >= 0 && index >= io.short_reads_from && n > 1) --n;
    std::memcpy(buffer, io.input.data() + io.at, n);
    io.at += n;
    return static_cast<int>(n);
  }
  static int write(const void* buffer, uint32_t count, uint64_t position, void* context) {
    auto& io = *static_cast<memory_io*>(context);
    const int index = static_cast<int>(io.writes.size());
    io.writes.emplace_back(static_cast<const char*>(buffer), count);
    io.positions.push_back(position);
    return !(io.fail_writes_from >= 0 && index >= io.fail_writes_from);
  }
  std::string output() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
};

// Runs `method` over io's input with the threads of `workers` (null: the
// calling thread alone); `on_workers`, when given, tells whether the ZAR
// decoder decoded blocks on the workers.
error_code run_io(const method_table& method, memory_io& io, worker_context* workers = nullptr,
                  bool* on_workers = nullptr) {
  method_handle handle = nullptr;
  error_code created = method.create(&handle, workers);
  if (created != ok) return created;
  const error_code result = method.run(handle, memory_io::read, memory_io::write, &io);
  if (on_workers != nullptr) *on_workers = static_cast<const zar_decoder*>(handle)->ran_on_workers;
  method.destroy(handle);
  return result;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string compressed_header(size_t size) {
  return bytes({static_cast<int>(size >> 8 & 0x7F), static_cast<int>(size & 0xFF)});
}

std::string stored_header(size_t size) {
  return bytes({static_cast<int>(0x80 | (size >> 8 & 0x7F)), static_cast<int>(size & 0xFF)});
}

std::string with_header(const std::string& block) { return compressed_header(block.size()) + block; }

const std::string block_ab = bytes({0x62, 0x63, 0x00, 0x80});
const std::string block_ten_a = bytes({0x62, 0x62, 0xA0, 0xC0, 0x04});
const std::string block_abc4 = bytes({0x62, 0x63, 0x64, 0x62, 0xAB, 0x30, 0x04});

TEST(zar_decoder, WorkedBlocks) {
  const struct {
    std::string block, expected;
  } cases[] = {
      {block_ab, "ab"},
      {block_ten_a, std::string(10, 'a')},
      {block_abc4, "abcabcabcabc"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(zar_decode(with_header(c.block), &out), ok);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(zar_decoder, BlocksAreIndependent) {
  // The same compressed block twice, with a stored block between: each
  // decodes from a fresh model, one write per block.
  memory_io io;
  io.input = with_header(block_abc4) + stored_header(3) + "xyz" + with_header(block_abc4);
  ASSERT_EQ(run_io(zar_method, io), ok);
  ASSERT_EQ(io.writes.size(), 3u);
  EXPECT_EQ(io.writes[0], "abcabcabcabc");
  EXPECT_EQ(io.writes[1], "xyz");
  EXPECT_EQ(io.writes[2], "abcabcabcabc");
  // A header read and a block read per block, then the final empty read.
  EXPECT_EQ(io.reads, (std::vector<uint32_t>{2, 7, 2, 3, 2, 7, 2}));
  // Each write tells how far into the stored data its block ended.
  EXPECT_EQ(io.positions, (std::vector<uint32_t>{9, 14, 23}));
}

TEST(zar_decoder, SizeZeroAnnouncesAFullBlock) {
  std::mt19937 random(7);
  std::string data(zar_block_size, '\0');
  for (auto& c : data) c = static_cast<char>(random());

  std::string out;
  EXPECT_EQ(zar_decode(bytes({0x80, 0x00}) + data, &out), ok);
  EXPECT_EQ(out, data);

  // A compressed block of exactly 32,768 bytes: the longest prefix of
  // random data whose code fits, its last byte varied until the code lands
  // on the size exactly.
  zar_encoder encoder;
  std::vector<uint8_t> block(zar_block_size);
  auto* in = reinterpret_cast<uint8_t*>(data.data());
  uint32_t low = 2, high = zar_block_size;  // low fits, high does not
  ASSERT_EQ(encoder.encode_compressed(in, high, block.data(), zar_block_size), 0u);
  while (high - low > 1) {
    const uint32_t mid = (low + high) / 2;
    (encoder.encode_compressed(in, mid, block.data(), zar_block_size) != 0 ? low : high) = mid;
  }
  uint32_t size = 0;
  for (int value = 0; value < 256 && size != zar_block_size; ++value) {
    in[low - 1] = static_cast<uint8_t>(value);
    size = encoder.encode_compressed(in, low, block.data(), zar_block_size);
  }
  ASSERT_EQ(size, zar_block_size) << "no last byte codes to exactly 32,768 bytes";
  EXPECT_EQ(zar_decode(bytes({0x00, 0x00}) + std::string(block.begin(), block.end()), &out), ok);
  EXPECT_EQ(out, data.substr(0, low));
}

TEST(zar_decoder, EmptyStreamWritesNothing) {
  memory_io io;
  EXPECT_EQ(run_io(zar_method, io), ok);
  EXPECT_TRUE(io.writes.empty());
  EXPECT_EQ(io.reads.size(), 1u);
}

TEST(zar_decoder, IncompleteStoredDataIsCorrupt) {
  const std::string good = with_header(block_ab);
  const struct {
    const char* what;
    std::string stream;
    int fail_reads_from, short_reads_from;
    size_t writes;
  } cases[] = {
      {"one header byte", good + bytes({0x00}), -1, -1, 1},
      {"block cut short", good + good.substr(0, good.size() - 1), -1, -1, 1},
      {"header read fails", good, 2, -1, 1},
      {"block read fails", good, 1, -1, 0},
      {"short block read", good + good, -1, 3, 1},
      {"stored block cut short", stored_header(5) + "abcd", -1, -1, 0},
  };
  for (const auto& c : cases) {
    memory_io io;
    io.input = c.stream;
    io.fail_reads_from = c.fail_reads_from;
    io.short_reads_from = c.short_reads_from;
    EXPECT_EQ(run_io(zar_method, io), archive_corrupted) << c.what;
    EXPECT_EQ(io.writes.size(), c.writes) << c.what;
  }
}

TEST(zar_decoder, FailedWriteStopsAtOnce) {
  memory_io io;
  io.input = with_header(block_ab) + with_header(block_ab);
  io.fail_writes_from = 0;
  EXPECT_EQ(run_io(zar_method, io), output_no_space);
  EXPECT_EQ(io.writes.size(), 1u);
  EXPECT_EQ(io.reads.size(), 2u);
}

TEST(zar_decoder, MalformedBlocks) {
  const struct {
    const char* what;
    std::string block;
  } cases[] = {
      {"end symbol with a whole byte unread", block_ab + bytes({0x00})},
      {"code runs past the block", block_ab.substr(0, 3)},
      {"second literal runs past the block", bytes({0x62})},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(zar_decode(with_header(c.block), &out), unknown_error) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

TEST(zar_method_table, NullHandle) {
  EXPECT_EQ(zar_method.run(nullptr, memory_io::read, memory_io::write, nullptr), invalid_handle);
  EXPECT_EQ(zar_method.destroy(nullptr), invalid_handle);
}

TEST(zar_method_table, FindMethod) {
  EXPECT_EQ(find_method(0), &stored_method);
  EXPECT_EQ(find_method(6), &zar_method);
  for (int code : {1, 2, 3, 4, 5, 7, 255}) EXPECT_EQ(find_method(code), nullptr) << code;
}

// Builds a compressed block from the symbols a test names, with the
// encoder's trees. Literals take the context of the last byte output; a
// copy must end with the byte before it (as every run here does).
class block_builder {
 public:
  block_builder() : writer_(new zar_symbol_writer()), buffer_(zar_block_size) {
    writer_->begin(buffer_.data(), zar_block_size);
  }
  block_builder& literals(const std::string& text) {
    for (unsigned char c : text) literal(c);
    return *this;
  }
  block_builder& literal(uint32_t symbol) {
    writer_->put_literal(last_ & 0x7F, symbol);
    last_ = symbol & 0xFF;
    return *this;
  }
  block_builder& lengths(std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) writer_->put_length(v);
    return *this;
  }
  std::string stream() {
    literal(end_of_block);
    const uint32_t size = writer_->finish();
    EXPECT_NE(size, 0u);
    return with_header(std::string(buffer_.begin(), buffer_.begin() + size));
  }

 private:
  std::unique_ptr<zar_symbol_writer> writer_;
  std::vector<uint8_t> buffer_;
  uint32_t last_ = 0;
};

TEST(zar_decoder, LengthSequences) {
  // "aaaa": the fourth byte confirms the prediction made at the third, and
  // the copy from right behind the cursor repeats the byte.
  const struct {
    std::initializer_list<uint32_t> lengths;
    size_t copied;
  } cases[] = {{{0}, 0}, {{6}, 6}, {{31, 0}, 31}, {{31, 31, 5}, 67}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(zar_decode(block_builder().literals("aaaa").lengths(c.lengths).stream(), &out), ok);
    EXPECT_EQ(out, std::string(4 + c.copied, 'a'));
  }
}

TEST(zar_decoder, BlockLimit) {
  // Copy lengths that bring "aaaa" to 32,768 bytes: 1056 times 31, then 28.
  std::vector<uint32_t> full(1056, 31);
  auto fill = [&](block_builder& b, uint32_t last) {
    b.literals("aaaa");
    for (uint32_t v : full) b.lengths({v});
    b.lengths({last});
  };
  std::string out;
  {
    block_builder b;
    fill(b, 28);
    EXPECT_EQ(zar_decode(b.stream(), &out), ok) << "copy ending at the limit";
    EXPECT_EQ(out, std::string(zar_block_size, 'a'));
  }
  {
    block_builder b;
    fill(b, 29);
    EXPECT_EQ(zar_decode(b.stream(), &out), unknown_error) << "copy past the limit";
  }
  {
    block_builder b;
    fill(b, 28);
    b.literal('a');
    EXPECT_EQ(zar_decode(b.stream(), &out), unknown_error) << "literal past the limit";
  }
}

TEST(zar_decoder, ZeroLengthDisablesSlotOnlyForUnequalBytes) {
  std::string out;
  // Context a b c: confirmed at the second "abc", length 0, slot disabled,
  // so the later "abc"s read no length: the slot stays disabled.
  EXPECT_EQ(zar_decode(block_builder().literals("abcXabc").lengths({0}).literals("YabcZabcW").stream(),
                   &out),
            ok);
  EXPECT_EQ(out, "abcXabcYabcZabcW");
  // Context x a a: length 0 leaves the slot at the new position, so the
  // third "xaa" predicts "Rxa" and copies it.
  EXPECT_EQ(zar_decode(block_builder().literals("xaaQxaa").lengths({0}).literals("Rxaa").lengths({3}).stream(),
                   &out),
            ok);
  EXPECT_EQ(out, "xaaQxaaRxaaRxa");
}

TEST(zar_decoder, FirstTwoSymbolsAreAlwaysBytes) {
  // An end symbol in first or second place stores a zero byte.
  std::string out;
  EXPECT_EQ(zar_decode(block_builder().literal(end_of_block).literal(end_of_block).stream(), &out), ok);
  EXPECT_EQ(out, std::string(2, '\0'));
}

// Pieces of one transfer size; each write carries what the read before it
// delivered.
TEST(stored_method_test, CopiesInReadSizedChunks) {
  std::mt19937 random(3);
  constexpr size_t step = stored_progress_step, large = stored_transfer_size;
  const struct {
    size_t size;
    std::vector<size_t> writes;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {step - 1, {step - 1}},
      {step, {step}},
      {step + 1, {step, 1}},
      {step + large, {step, large}},
      {step + 2 * large + 7, {step, large, large, 7}},
  };
  for (const auto& c : cases) {
    memory_io io;
    io.input.resize(c.size);
    for (auto& byte : io.input) byte = static_cast<char>(random());
    EXPECT_EQ(run_io(stored_method, io), ok);
    EXPECT_EQ(io.output(), io.input);
    std::vector<size_t> sizes;
    for (const auto& w : io.writes) sizes.push_back(w.size());
    EXPECT_EQ(sizes, c.writes) << c.size;
    EXPECT_EQ(io.reads.size(), c.writes.size() + 1) << c.size;
    uint32_t position = 0;
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(io.positions[i], position += sizes[i]) << c.size;
  }
}

TEST(stored_method_test, Failures) {
  memory_io failed_write;
  failed_write.input = "abc";
  failed_write.fail_writes_from = 0;
  EXPECT_EQ(run_io(stored_method, failed_write), output_no_space);
  EXPECT_EQ(failed_write.reads.size(), 1u);

  memory_io failed_read;
  failed_read.input = std::string(70000, 'x');
  failed_read.fail_reads_from = 1;
  EXPECT_EQ(run_io(stored_method, failed_read), archive_corrupted);
  EXPECT_EQ(failed_read.writes.size(), 1u);
}

// Encoded blocks, header included, of every kind: full compressed blocks,
// stored ones, short ones.
std::vector<std::string> sample_blocks() {
  std::mt19937 random(11);
  const char* const words[] = {"block ", "thread ", "order ", "stream ", "write ", "\n"};
  zar_encoder encoder;
  std::vector<uint8_t> out(zar_max_encoded_block);
  std::vector<std::string> blocks;
  for (uint32_t size : {32768u, 32768u, 1000u, 32768u, 5u, 32768u, 32768u, 20000u, 32768u, 700u}) {
    std::string data;
    const bool noise = random() % 3 == 0;
    while (data.size() < size)
      data += noise ? std::string(1, static_cast<char>(random())) : words[random() % 6];
    data.resize(size);
    const uint32_t n = encoder.encode_block(reinterpret_cast<const uint8_t*>(data.data()), size, out.data());
    blocks.emplace_back(reinterpret_cast<const char*>(out.data()), n);
  }
  return blocks;
}

TEST(zar_decoder, ParallelDecodingShowsWhatSerialShows) {
  const std::vector<std::string> blocks = sample_blocks();
  const std::string malformed = with_header(block_ab + bytes({0x00}));
  auto stream = [&](int bad_block, size_t cut_in_block) {
    std::string all;
    for (int i = 0; i < static_cast<int>(blocks.size()); ++i) {
      const std::string& block = i == bad_block ? malformed : blocks[i];
      if (cut_in_block != 0 && i == bad_block) return all + blocks[i].substr(0, cut_in_block);
      all += block;
    }
    return all;
  };
  // Reads alternate header and block, so read 2k + 1 takes block k's bytes.
  const struct {
    const char* what;
    std::string stream;
    int fail_reads_from, short_reads_from, fail_writes_from;
    error_code expected;
  } cases[] = {
      {"intact", stream(-1, 0), -1, -1, -1, ok},
      {"first block does not decode", stream(0, 0), -1, -1, -1, unknown_error},
      {"first threaded block does not decode", stream(2, 0), -1, -1, -1, unknown_error},
      {"a later block does not decode", stream(6, 0), -1, -1, -1, unknown_error},
      {"last block does not decode", stream(9, 0), -1, -1, -1, unknown_error},
      {"cut inside a block", stream(4, 5), -1, -1, -1, archive_corrupted},
      {"cut inside a header", stream(7, 1), -1, -1, -1, archive_corrupted},
      {"a block read fails", stream(-1, 0), 11, -1, -1, archive_corrupted},
      {"a header read fails", stream(-1, 0), 8, -1, -1, archive_corrupted},
      {"a block read is short", stream(-1, 0), -1, 13, -1, archive_corrupted},
      {"a write fails", stream(-1, 0), -1, -1, 3, output_no_space},
      {"the last write fails", stream(-1, 0), -1, -1, 9, output_no_space},
  };
  auto run = [](const auto& c, unsigned threads) {
    worker_context workers(threads);
    memory_io io;
    io.input = c.stream;
    io.fail_reads_from = c.fail_reads_from;
    io.short_reads_from = c.short_reads_from;
    io.fail_writes_from = c.fail_writes_from;
    bool on_workers = false;
    const error_code result = run_io(zar_method, io, &workers, &on_workers);
    // The workers take over from the third block on.
    if (c.expected == ok) {
      EXPECT_EQ(on_workers, threads > 1) << c.what << ", threads " << threads;
    }
    return std::make_pair(result, io);
  };
  for (const auto& c : cases) {
    const auto serial = run(c, 1);
    EXPECT_EQ(serial.first, c.expected) << c.what;
    for (unsigned threads : {2u, 3u, 16u}) {
      const auto parallel = run(c, threads);
      EXPECT_EQ(parallel.first, serial.first) << c.what << ", threads " << threads;
      EXPECT_EQ(parallel.second.writes, serial.second.writes) << c.what << ", threads " << threads;
      EXPECT_EQ(parallel.second.positions, serial.second.positions) << c.what << ", threads " << threads;
    }
  }
}

#if defined(__linux__) && defined(__NR_clone3)
// From here on no thread can start: clone and clone3 fail with EAGAIN.
bool refuse_threads() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitized = true;
#else
constexpr bool address_sanitized = false;
#endif
#else
constexpr bool address_sanitized = false;
#endif

// From here on the process can map little more memory than it has.
bool refuse_memory() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit = {size + (256 << 10), size + (256 << 10)};
  return read && setrlimit(RLIMIT_AS, &limit) == 0;
}

// Output kept in room reserved beforehand: writing allocates nothing.
struct fixed_sink {
  std::string bytes;
  static int write(const void* buffer, uint32_t count, uint64_t, void* context) {
    auto& sink = *static_cast<fixed_sink*>(context);
    if (sink.bytes.size() + count > sink.bytes.capacity()) return 0;
    sink.bytes.append(static_cast<const char*>(buffer), count);
    return 1;
  }
};

struct sink_and_source {
  fixed_sink sink;
  memory_io source;
  static int read(void* buffer, uint32_t count, void* context) {
    return memory_io::read(buffer, count, &static_cast<sink_and_source*>(context)->source);
  }
  static int write(const void* buffer, uint32_t count, uint64_t position, void* context) {
    return fixed_sink::write(buffer, count, position, &static_cast<sink_and_source*>(context)->sink);
  }
};

TEST(zar_decoder, DecodesAloneWhenWorkersCannotStart) {
  memory_io reference;
  for (const std::string& block : sample_blocks()) reference.input += block;
  ASSERT_EQ(run_io(zar_method, reference), ok);
  const std::string expected = reference.output();

  // A context whose pool starts no thread.
  worker_context refusing = worker_context::without_threads(16);
  memory_io alone;
  alone.input = reference.input;
  bool on_workers = true;
  EXPECT_EQ(run_io(zar_method, alone, &refusing, &on_workers), ok);
  EXPECT_EQ(alone.output(), expected);
  EXPECT_FALSE(on_workers);

  // The system itself refusing threads or memory, each in a process of
  // its own, started afresh, since neither can be undone.
  const struct {
    const char* what;
    bool (*refuse)();
  } cases[] = {{"thread creation refused", refuse_threads}, {"out of memory", refuse_memory}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    // The address sanitizer maps its shadow memory lazily: under a lowered
    // address-space limit it fails by itself, before our fallback is reached.
    if (c.refuse == refuse_memory && address_sanitized) continue;
    EXPECT_EXIT(
        {
          worker_context workers(16);
          sink_and_source io;
          io.source.input = reference.input;
          io.source.reads.reserve(64);
          io.sink.bytes.reserve(expected.size());
          method_handle handle = nullptr;
          if (zar_method.create(&handle, &workers) != ok || !c.refuse()) _exit(2);
          const error_code result = zar_method.run(handle, sink_and_source::read, sink_and_source::write, &io);
          _exit(result == ok && io.sink.bytes == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}
#endif

// The method fuzz target's seeds and findings must end in a code.
TEST(zar_decoder, RegressionInputs) {
  const std::map<std::string, std::string> inputs = testing::fuzz_inputs("zar_method_fuzz");
  ASSERT_FALSE(inputs.empty());
  for (const auto& [name, bytes] : inputs) {
    std::string out;
    const error_code result = zar_decode(bytes, &out);
    EXPECT_TRUE(result == ok || result == archive_corrupted || result == unknown_error) << name << ": " << result;
  }
}

}  // namespace
}  // namespace zark
