// Throughput of the ZAR encoder and decoder on the bytes of the given files
// (concatenated). Prints sizes, ratio and MB/s of processor time; the decode
// figure is the best of several runs of zar_decode. Processor time keeps the
// figures steady on a busy machine.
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

#include "codec/zar_decoder.h"
#include "support/workers.h"
#include "codec/zar_encoder.h"

namespace {

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main(int argc, char** argv) {
  // Decoding with every processor (ZARK_THREADS), as the extractor does.
  zark::worker_context workers;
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
      std::string output;
      const bool good = zark::zar_decode(stream, &output, &workers) == zark::ok;
      std::printf("decoded %zu bytes%s\n", output.size(), good ? "" : " (stream failed)");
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
  std::string output;
  output.reserve(data.size());
  for (int r = 0; r < runs; ++r) {
    const std::clock_t start = std::clock();
    const bool good = zark::zar_decode(stream, &output, &workers) == zark::ok;
    best = std::min(best, seconds_since(start));
    if (!good || output != data) {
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
