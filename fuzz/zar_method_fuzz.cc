// Runs the stored and ZAR methods over arbitrary bytes taken as an entry's
// stored data, and round-trips the same bytes through the encoder. The ZAR
// method runs on one thread and on worker threads, which must show the same:
// code, bytes and positions of every write. Any crash, sanitizer report or
// mismatch is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/method.h"
#include "support/workers.h"
#include "codec/zar_encoder.h"

namespace {

// Working states made once: the decoder's is larger than the sanitizer's
// allocator keeps at hand, so making one per input would map and unmap
// memory each time.
zark::method_handle handle_of(const zark::method_table& method, zark::worker_context* workers) {
  zark::method_handle handle = nullptr;
  if (method.create(&handle, workers) != zark::ok) std::abort();
  return handle;
}

// What a run shows its write callback: each write's bytes and position.
struct recorded_run {
  std::string bytes;
  std::string writes;  // count and position of each write
};

int write_recorded(const void* buffer, uint32_t count, uint64_t position, void* context) {
  auto& r = *static_cast<recorded_run*>(context);
  r.bytes.append(static_cast<const char*>(buffer), count);
  const uint64_t note[2] = {count, position};
  r.writes.append(reinterpret_cast<const char*>(note), sizeof note);
  return 1;
}

// Decodes `data` as a ZAR stream with the decoder `handle`.
zark::error_code run_zar(zark::method_handle handle, const uint8_t* data, size_t size, recorded_run& run) {
  return zark::run_method(zark::zar_method, handle, data, size, write_recorded, &run);
}

bool same_bytes(const std::string& output, const uint8_t* data, size_t size) {
  return output.size() == size && (size == 0 || std::memcmp(output.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One decoder on the calling thread alone, one on three threads.
  static zark::worker_context three_threads(3);
  static const zark::method_handle zar = handle_of(zark::zar_method, nullptr);
  static const zark::method_handle zar_workers = handle_of(zark::zar_method, &three_threads);
  static const zark::method_handle stored = handle_of(zark::stored_method, nullptr);

  // Arbitrary bytes as a ZAR stream: any outcome but a crash is fine, as
  // long as it is one of the codes run may return, and the worker threads
  // (from the third block on) show what one thread shows.
  recorded_run serial{}, parallel{};
  const zark::error_code zar_result = run_zar(zar, data, size, serial);
  if (zar_result != zark::ok && zar_result != zark::archive_corrupted &&
      zar_result != zark::unknown_error)
    std::abort();
  if (run_zar(zar_workers, data, size, parallel) != zar_result || parallel.bytes != serial.bytes ||
      parallel.writes != serial.writes)
    std::abort();

  // The stored method copies.
  std::string output;
  if (zark::run_method(zark::stored_method, stored, data, size, &output) != zark::ok) std::abort();
  if (!same_bytes(output, data, size)) std::abort();

  // Whatever the encoder makes decodes back to its input. One encoder for
  // all runs: it is built to be reused, and making one clears 260 KiB.
  static zark::zar_encoder encoder;
  static uint8_t block[zark::zar_max_encoded_block];
  std::string stream;
  for (size_t at = 0; at < size; at += zark::zar_block_size) {
    const size_t left = size - at;
    const auto n = static_cast<uint32_t>(left < zark::zar_block_size ? left : zark::zar_block_size);
    stream.append(reinterpret_cast<const char*>(block), encoder.encode_block(data + at, n, block));
  }
  output.clear();
  if (zark::run_method(zark::zar_method, zar, stream.data(), stream.size(), &output) != zark::ok)
    std::abort();
  if (!same_bytes(output, data, size)) std::abort();
  return 0;
}
