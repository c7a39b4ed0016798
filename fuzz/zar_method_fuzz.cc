// Runs the stored and ZAR methods over arbitrary bytes taken as an entry's
// stored data, and round-trips the same bytes through the encoder. Any
// crash, sanitizer report or mismatch is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/method.h"
#include "writer/zar_encoder.h"

namespace {

struct stream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool keeps_output = false;
  size_t at = 0;
  std::string output;
};

// Delivers what is asked, capped at what is left, as the entry reader does.
int read_stream(void* buffer, uint32_t count, void* context) {
  auto& s = *static_cast<stream*>(context);
  const size_t n = count < s.size - s.at ? count : s.size - s.at;
  std::memcpy(buffer, s.data + s.at, n);
  s.at += n;
  return static_cast<int>(n);
}

int keep_output(const void* buffer, uint32_t count, void* context) {
  auto& s = *static_cast<stream*>(context);
  if (s.keeps_output) s.output.append(static_cast<const char*>(buffer), count);
  return 1;
}

zark::error_code run(const zark::method_table& method, const uint8_t* data, size_t size,
                     std::string* output) {
  zark::method_handle handle = nullptr;
  if (method.create(&handle) != zark::ok) std::abort();
  stream s;
  s.data = data;
  s.size = size;
  s.keeps_output = output != nullptr;
  const zark::error_code result = method.run(handle, read_stream, keep_output, &s);
  method.destroy(handle);
  if (output != nullptr) *output = std::move(s.output);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string output;

  // Arbitrary bytes as a ZAR stream: any outcome but a crash is fine, as
  // long as it is one of the codes run may return.
  const zark::error_code zar_result = run(zark::zar_method, data, size, nullptr);
  if (zar_result != zark::ok && zar_result != zark::archive_corrupted &&
      zar_result != zark::unknown_error)
    std::abort();

  // The stored method copies.
  if (run(zark::stored_method, data, size, &output) != zark::ok) std::abort();
  if (output.size() != size || (size != 0 && std::memcmp(output.data(), data, size) != 0))
    std::abort();

  // Whatever the encoder makes decodes back to its input.
  // One encoder for all runs: it is built to be reused.
  static zark::zar_encoder encoder;
  static uint8_t block[zark::zar_max_encoded_block];
  std::string stream;
  for (size_t at = 0; at < size; at += zark::zar_block_size) {
    const size_t left = size - at;
    const auto n = static_cast<uint32_t>(left < zark::zar_block_size ? left : zark::zar_block_size);
    stream.append(reinterpret_cast<const char*>(block), encoder.encode_block(data + at, n, block));
  }
  if (run(zark::zar_method, reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), &output) !=
      zark::ok)
    std::abort();
  if (output.size() != size || (size != 0 && std::memcmp(output.data(), data, size) != 0))
    std::abort();
  return 0;
}
