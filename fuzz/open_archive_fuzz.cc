// Opens arbitrary bytes as an archive and walks the catalogue. Any result
// code is fine; a crash, hang, leak or over-read is not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_handle.h"
#include "scratch.h"

namespace {

// Keeps the walk from being optimised away.
volatile uint64_t walked_bytes = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_scratch::input_file file(fuzz_scratch::folder("open_archive_fuzz"));
  file.hold(data, size);

  zark::archive_handle* handle = nullptr;
  const zark::error_code code = zark::open_archive(&handle, file.path(), zark::open_read_only);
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
