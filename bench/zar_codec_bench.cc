// Throughput of the ZAR encoder and decoder on the bytes of the given files
// (concatenated). Prints sizes, ratio and MB/s of processor time; the decode
// figure is the best of several runs through zar_method with in-memory
// callbacks. Processor time keeps the figures steady on a busy machine.
//
//   zar_codec_bench [--runs N] [--save-stream OUT] FILE...
//   zar_codec_bench --decode-stream STREAM   (decode once, e.g. under a profiler)
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/method.h"
#include "writer/zar_encoder.h"

namespace {

struct memory_stream {
  const std::string* input = nullptr;
  size_t at = 0;
  uint64_t produced = 0;
  uint32_t check = 0;
};

int read_memory(void* buffer, uint32_t count, void* context) {
  auto& s = *static_cast<memory_stream*>(context);
  const size_t n = std::min<size_t>(count, s.input->size() - s.at);
  std::memcpy(buffer, s.input->data() + s.at, n);
  s.at += n;
  return static_cast<int>(n);
}

int count_output(const void* buffer, uint32_t count, void* context) {
  auto& s = *static_cast<memory_stream*>(context);
  s.produced += count;
  // Touch the output so that it is not optimised away.
  s.check += count ? static_cast<const uint8_t*>(buffer)[count - 1] : 0;
  return 1;
}

bool decode(const std::string& stream, uint64_t* produced) {
  zark::method_handle handle = nullptr;
  if (zark::zar_method.create(&handle) != zark::ok) return false;
  memory_stream s;
  s.input = &stream;
  const zark::error_code result = zark::zar_method.run(handle, read_memory, count_output, &s);
  zark::zar_method.destroy(handle);
  *produced = s.produced;
  return result == zark::ok;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  const char* save_path = nullptr;
  std::string data;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--save-stream") == 0 && i + 1 < argc) {
      save_path = argv[++i];
    } else if (std::strcmp(argv[i], "--decode-stream") == 0 && i + 1 < argc) {
      const std::string stream = read_file(argv[++i]);
      uint64_t produced = 0;
      const bool good = decode(stream, &produced);
      std::printf("decoded %llu bytes%s\n", static_cast<unsigned long long>(produced),
                  good ? "" : " (stream failed)");
      return good ? 0 : 1;
    } else {
      data += read_file(argv[i]);
    }
  }
  if (data.empty()) {
    std::fprintf(stderr, "usage: zar_codec_bench [--runs N] [--save-stream OUT] FILE...\n");
    return 2;
  }

  const std::clock_t encode_start = std::clock();
  const std::string stream = zark::zar_encode(data);
  const double encode_seconds = seconds_since(encode_start);
  if (save_path != nullptr) std::ofstream(save_path, std::ios::binary) << stream;

  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    uint64_t produced = 0;
    const std::clock_t start = std::clock();
    const bool good = decode(stream, &produced);
    best = std::min(best, seconds_since(start));
    if (!good || produced != data.size()) {
      std::fprintf(stderr, "decode failed\n");
      return 1;
    }
  }
  const double mb = data.size() / 1e6;
  std::printf("input     %12zu bytes\n", data.size());
  std::printf("encoded   %12zu bytes  (%.2f%% of input)\n", stream.size(),
              100.0 * stream.size() / data.size());
  std::printf("encode    %9.1f MB/s  (%.3f s)\n", mb / encode_seconds, encode_seconds);
  std::printf("decode    %9.1f MB/s  (%.3f s, best of %d)\n", mb / best, best, runs);
  return 0;
}
