// Opens arbitrary bytes as an archive and walks the catalogue. Any result
// code is fine; a crash, hang, leak or over-read is not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archive_handle.h"

namespace {

const std::string& scratch_path() {
  static const std::string path = "/tmp/open_archive_fuzz." + std::to_string(getpid());
  return path;
}

// Keeps the walk from being optimised away.
volatile uint64_t walked_bytes = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(scratch_path().c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  zark::archive_handle* handle = nullptr;
  const zark::error_code code = zark::open_archive(&handle, scratch_path(), zark::open_read_only);
  if (handle == nullptr) {
    if (code == zark::ok || code == zark::bad_executable) __builtin_trap();
    return 0;
  }
  uint64_t total = 0;
  uint32_t count = 0;
  for (const zark::archive_entry& entry : handle->entries) {
    if (entry.name.empty()) __builtin_trap();
    total += entry.compressed_size + entry.name.size() + entry.directory.size() + entry.extra_text.size();
    ++count;
  }
  if (count != handle->entry_count) __builtin_trap();
  if (zark::close_archive(handle) != zark::ok) __builtin_trap();
  walked_bytes = total;
  return 0;
}
