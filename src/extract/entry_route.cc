#include "extract/entry_route.h"

#include "codec/method.h"
#include "extract/stored_copy.h"

namespace zark {

const char* route_name(entry_route route) {
  switch (route) {
    case entry_route::plain:
      return "plain";
    case entry_route::system_copy:
      return "system copy";
    case entry_route::worker_blocks:
      return "blocks on workers";
    case entry_route::decoded_ahead:
      return "decoded ahead";
  }
  return "?";
}

uint64_t system_copy_limit(const archive_entry& entry) {
  uint64_t limit = entry.compressed_size;
  if (limit > entry.original_size) limit = entry.original_size / stored_progress_step * stored_progress_step;
  return limit;
}

bool decodes_ahead(const archive_entry& entry) {
  // Small compressed entries: decoding them costs more than writing them,
  // and many fit in the look-ahead's room at once. A stored one costs no
  // decoding; an empty one has nothing to decode.
  return !entry.is_directory && entry.method == method_zar && entry.compressed_size != 0 &&
         entry.compressed_size <= decode_ahead_max_size && entry.original_size <= decode_ahead_max_size;
}

bool look_ahead_passes(const archive_entry& entry) {
  // Entries the calling thread extracts in little time and memory. A
  // larger one ends the look-ahead, and the pool and the decoders are
  // given back before it is extracted: its own route may want the pool.
  return entry.is_directory ||
         (entry.compressed_size <= decode_ahead_max_size && entry.original_size <= decode_ahead_max_size);
}

namespace {

// Where the stored data of `entry` starts in the archive file.
int64_t data_offset(const archive_entry& entry) { return entry.header_offset + entry.header_length; }

bool has_workers(const route_inputs& inputs) { return inputs.workers != nullptr && inputs.workers->has_second_thread(); }

}  // namespace

bool route_applies(entry_route route, const archive_entry& entry, const route_inputs& inputs) {
  switch (route) {
    case entry_route::plain:
      return true;
    case entry_route::system_copy:
      return !entry.is_directory && entry.method == method_stored && inputs.to_file && has_workers(inputs) &&
             system_copy_limit(entry) != 0;
    case entry_route::worker_blocks:
      return !entry.is_directory && entry.method == method_zar && has_workers(inputs);
    case entry_route::decoded_ahead:
      return inputs.decoded;
  }
  return false;
}

entry_route choose_route(const archive_entry& entry, const route_inputs& inputs) {
  // The look-ahead decoded the entry already (its gate: decodes_ahead,
  // and threads to spare): writing its record is all that is left.
  if (inputs.decoded) return entry_route::decoded_ahead;
  // One thread: nothing to spread the work over.
  if (entry.is_directory || !has_workers(inputs)) return entry_route::plain;
  // A large stored entry, written to a file, whose data starts on a page:
  // the system copies whole pages between the files while the workers
  // fold the CRC-32 (stored_copy_gains). Smaller ones do not pay for
  // starting the copy; off a page the system copies slower than we do.
  if (entry.method == method_stored && inputs.to_file &&
      stored_copy_gains(system_copy_limit(entry), data_offset(entry), *inputs.workers))
    return entry_route::system_copy;
  // A ZAR entry: its blocks are independent. The first two are decoded on
  // the calling thread before the threads could start, so that an entry of
  // one or two blocks never waits for them; a third block makes the entry
  // worth the threads, and from there on the blocks are decoded on the
  // workers (zar_run_parallel). The blocks' count shows only in the
  // stream, so the decoder makes that last step.
  if (entry.method == method_zar) return entry_route::worker_blocks;
  return entry_route::plain;
}

}  // namespace zark
