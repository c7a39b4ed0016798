// Decoding methods. A method is a table of operations that pulls an
// entry's stored bytes through a read callback and pushes decoded bytes
// through a write callback; it knows nothing of files, CRCs or progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/layout.h"
#include "support/errors.h"
#include "support/workers.h"

namespace zark {

// Places up to `count` bytes in `buffer`: the number placed, 0 when the
// entry's stored data is exhausted, -1 on a read error.
using read_callback = int (*)(void* buffer, uint32_t count, void* context);

// Takes `count` decoded bytes: nonzero when all were taken, 0 on failure.
// `position` is the number of stored bytes that the method had taken
// through the read callback when these bytes were complete, as a method
// decoding on one thread takes them: a method that reads ahead for its
// worker threads still reports progress as one that does not.
using write_callback = int (*)(const void* buffer, uint32_t count, uint64_t position, void* context);

using method_handle = void*;

struct method_table {
  // Makes the working state; 0 on success. `workers`, when not null, are
  // the threads the state may decode with; null keeps it on the calling
  // thread.
  error_code (*create)(method_handle* handle, worker_context* workers);
  // Releases it; callers ignore the result.
  error_code (*destroy)(method_handle handle);
  // Decodes every stored byte: 0 when the read callback ended at a point
  // where a new unit may start; archive_corrupted when the stored data
  // ended early or could not be read; output_no_space when a write failed;
  // unknown_error when a block did not decode; invalid_handle for a null
  // handle.
  error_code (*run)(method_handle handle, read_callback read, write_callback write, void* context);
  // Whether the last run decoded on the worker threads (false for a
  // method that never does).
  bool (*ran_on_workers)(method_handle handle);
};

extern const method_table stored_method;
extern const method_table zar_method;

// The stored method copies in pieces of stored_transfer_size bytes (each
// write carries what the read before it delivered) through one buffer on
// the stack: larger pieces measured slower, their buffer falling out of
// the processor's cache between the read and the write and costing a page
// fault for every 4 KiB of it. Its progress is counted as by a copy in
// pieces of stored_progress_step bytes: one report per step of stored
// bytes read, and one for a shorter last piece.
constexpr uint32_t stored_progress_step = 65536;
constexpr uint32_t stored_transfer_size = stored_progress_step;

// The table of a method code; null for a code that has none.
const method_table* find_method(uint8_t method);

// Runs `method` over `size` stored bytes held in memory, read as the entry
// reader delivers them (capped at what is left), and appends what it writes
// to *output, which may be null to drop it: the code run gives. `handle` is
// a working state made by method.create; one serves any number of streams,
// one after another.
error_code run_method(const method_table& method, method_handle handle, const void* data, size_t size,
                      std::string* output);

// The same, handing each write to `write` with `context` as it comes.
error_code run_method(const method_table& method, method_handle handle, const void* data, size_t size,
                      write_callback write, void* context);

}  // namespace zark
