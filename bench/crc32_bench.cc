// CRC-32 throughput alone: the version this processor runs by default
// (carry-less multiplication where it has it) against the table version,
// over a buffer that stays in the cache and one that does not. Prints GB/s
// (10^9 bytes) of the best of several runs.
//
//   crc32_bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/crc32.h"

namespace {

using update_function = void (*)(uint32_t&, const void*, uint32_t);

// Best GB/s of `runs` runs, each over `total` bytes fed in pieces of the
// buffer's size.
double gigabytes_per_second(update_function update, const std::vector<uint8_t>& buffer, uint64_t total, int runs,
                            uint32_t& crc) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < total; done += buffer.size())
      update(crc, buffer.data(), static_cast<uint32_t>(buffer.size()));
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return static_cast<double>(total) / best / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);

  std::printf("CRC-32 throughput, best of %d runs, GB/s (10^9 bytes)\n", runs);
  std::printf("default version: %s\n",
              zark::crc32_is_accelerated() ? "carry-less multiplication" : "tables (no carry-less multiply here)");
  const struct {
    const char* what;
    size_t size;
  } buffers[] = {{"32 KiB buffer (cache)", 32 << 10}, {"64 MiB buffer (memory)", 64 << 20}};
  uint32_t crc = 0;
  for (const auto& b : buffers) {
    std::vector<uint8_t> buffer(b.size);
    uint32_t state = 12345;
    for (auto& byte : buffer) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    const uint64_t total = uint64_t{1} << 30;
    const double fast = gigabytes_per_second(zark::crc32_update, buffer, total, runs, crc);
    const double tables = gigabytes_per_second(zark::crc32_update_portable, buffer, total / 4, runs, crc);
    std::printf("%-24s default %6.2f GB/s   tables %6.2f GB/s   ratio %5.2f\n", b.what, fast, tables, fast / tables);
  }
  // Keeps the work from being optimised away.
  std::printf("(check %08x)\n", crc);
  return 0;
}
