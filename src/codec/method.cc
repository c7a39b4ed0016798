/*
 * Looks up the operations of a method code, implements the stored method as a plain copy, and runs
 * a method over bytes in memory. For the last, a `memory_run` is the context the method sees:
 * `read_memory` takes from it, and `write_through` passes output on with the caller's own context.
 * The string form adds `append_to_string` as that caller's callback.
 */
#include "codec/method.h"

#include <cstring>
#include <new>

#include "codec/zar_decoder.h"

namespace zark {
namespace {

error_code stored_create(method_handle* handle, worker_context*) {
  // The method keeps no state; any non-null value will do.
  *handle = reinterpret_cast<method_handle>(static_cast<uintptr_t>(1));
  return ok;
}

error_code stored_destroy(method_handle) { return ok; }

bool stored_ran_on_workers(method_handle) { return false; }

// Stored and decoded bytes are the same here, so the position is also the output length. An entry
// of 150,000 bytes, read in full pieces, is written at positions 65,536, 131,072 and 150,000.
error_code stored_run(method_handle, read_callback read, write_callback write, void* context) {
  uint8_t buffer[stored_transfer_size];
  uint64_t position = 0;
  for (;;) {
    const int got = read(buffer, sizeof buffer, context);
    if (got == 0) return ok;
    // A failed read (or one claiming more than asked) means the stored data
    // cannot be trusted; passing it on would write garbage.
    if (got < 0 || static_cast<uint32_t>(got) > sizeof buffer) return archive_corrupted;
    position += static_cast<uint32_t>(got);
    if (write(buffer, static_cast<uint32_t>(got), position, context) == 0) return output_no_space;
  }
}

// A run over bytes in memory: what is left to read, and where the decoded
// bytes go.
struct memory_run {
  const uint8_t* data;
  size_t left;
  write_callback write;
  void* context;
};

int read_memory(void* buffer, uint32_t count, void* context) {
  auto& run = *static_cast<memory_run*>(context);
  const size_t n = count < run.left ? count : run.left;
  // An empty run may have a null `data`, which memcpy must not be given; the 0 returned then tells
  // the method that the data is exhausted.
  if (n != 0) std::memcpy(buffer, run.data, n);
  run.data += n;
  run.left -= n;
  return static_cast<int>(n);
}

int write_through(const void* buffer, uint32_t count, uint64_t position, void* context) {
  const auto& run = *static_cast<const memory_run*>(context);
  return run.write(buffer, count, position, run.context);
}

int append_to_string(const void* buffer, uint32_t count, uint64_t /*position*/, void* context) {
  auto* output = static_cast<std::string*>(context);
  // Dropped output counts as taken, so the method still decodes to the end.
  if (output == nullptr) return 1;
  try {
    output->append(static_cast<const char*>(buffer), count);
  } catch (const std::bad_alloc&) {
    // The exception stops here and becomes a failed write, which `stored_run` reports as
    // output_no_space.
    return 0;
  }
  return 1;
}

}  // namespace

const method_table stored_method = {stored_create, stored_destroy, stored_run, stored_ran_on_workers};
const method_table zar_method = {zar_create, zar_destroy, zar_run, zar_ran_on_workers};

const method_table* find_method(uint8_t method) {
  switch (method) {
    case method_stored:
      return &stored_method;
    case method_zar:
      return &zar_method;
    default:
      return nullptr;
  }
}

error_code run_method(const method_table& method, method_handle handle, const void* data, size_t size,
                      write_callback write, void* context) {
  // Lives on this stack frame, so a method must not use its context after `run` returns.
  memory_run run{static_cast<const uint8_t*>(data), size, write, context};
  return method.run(handle, read_memory, write_through, &run);
}

error_code run_method(const method_table& method, method_handle handle, const void* data, size_t size,
                      std::string* output) {
  return run_method(method, handle, data, size, append_to_string, output);
}

}  // namespace zark
