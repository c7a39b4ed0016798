#include "extract/stored_copy.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>

#include "support/crc32.h"
#include "support/workers.h"

namespace zark {

namespace {

// Pieces whose folding is posted and not yet joined, at most, and how many
// pieces the joins trail the copy by: the workers then read up to
// depth - lag pieces ahead of the copy.
constexpr uint32_t depth = 6;
constexpr uint32_t lag = 2;
static_assert(lag < depth, "the workers must run ahead of the copy");
// The buffer each worker reads a piece through: with reads of 128 KiB the
// extraction measured as fast as with 64 KiB or up to 15% faster, and
// faster than with 256 KiB. Each page of a fresh buffer costs a fault.
constexpr uint32_t read_size = 131072;

// Reads `size` bytes of `file` from `start` through `buffer` and folds them
// into `crc`; false when they cannot all be read.
bool fold_file(file_handle& file, int64_t start, uint32_t size, uint8_t* buffer, uint32_t& crc) {
  while (size > 0) {
    const uint32_t n = std::min(size, read_size);
    if (file.read_at(start, buffer, static_cast<int>(n)) != static_cast<int>(n)) return false;
    crc32_update(crc, buffer, n);
    start += n;
    size -= n;
  }
  return true;
}

// Whether `file` ends at `at`, as a read finds it. A copy by the system
// that moves nothing is believed to have met the end only when a read
// agrees: some file systems answer so for a copy they cannot make.
bool ends_at(file_handle& file, int64_t at) {
  uint8_t byte;
  return file.read_at(at, &byte, 1) == 0;
}

// One copy of `size` bytes from `offset` of `archive`, in pieces of
// stored_copy_piece; piece j is folded by job j, whose outcome is kept in
// slot j % depth.
struct copy_run {
  file_handle* archive = nullptr;
  int64_t offset = 0;
  uint64_t size = 0;
  std::unique_ptr<uint8_t[]> buffers;  // read_size bytes for each worker
  uint32_t crc[depth] = {};            // the piece folded into a register of 0
  bool read[depth] = {};               // the whole piece could be read

  uint32_t piece_size(uint64_t piece) const {
    return static_cast<uint32_t>(std::min<uint64_t>(size - piece * stored_copy_piece, stored_copy_piece));
  }
};

void fold_job(void* context, uint64_t job, unsigned worker) {
  auto& run = *static_cast<copy_run*>(context);
  const uint32_t slot = static_cast<uint32_t>(job % depth);
  uint32_t crc = 0;
  run.read[slot] = fold_file(*run.archive, run.offset + static_cast<int64_t>(job) * stored_copy_piece,
                             run.piece_size(job), run.buffers.get() + size_t{worker} * read_size, crc);
  run.crc[slot] = crc;
}

}  // namespace

bool stored_copy_gains(uint64_t size, int64_t offset, const worker_context& workers) {
  return size >= stored_copy_threshold && offset % stored_data_alignment == 0 && workers.has_second_thread();
}

stored_copy_result copy_stored_data(file_handle& archive, int64_t offset, file_handle& output, uint64_t size,
                                    uint32_t& crc, worker_context& workers,
                                    void (*piece_copied)(uint64_t copied, void* context), void* context) {
  assert(stored_copy_gains(size, offset, workers));
  stored_copy_result result;
  // Nothing is set up before the system has shown that it copies between
  // these two files; what that first copy wrote is written again by the
  // caller when the rest cannot be had.
  const int64_t first = output.copy_from(archive, offset, 0, 1);
  if (first <= 0) {
    result.source_ended = first == 0 && ends_at(archive, offset);
    return result;
  }
  copy_run run;
  run.archive = &archive;
  run.offset = offset;
  run.size = size;
  worker_lease lease(workers);
  worker_pool* pool = lease.pool();
  if (pool == nullptr) return result;
  // Every thread but the calling one, which copies, folds the pieces it
  // takes apart, and they are joined in order; more than `depth` would
  // find no piece to take.
  const unsigned folders = workers.threads_within(read_size, 0, depth + 1) - 1;
  run.buffers.reset(new (std::nothrow) uint8_t[size_t{folders} * read_size]);
  if (run.buffers == nullptr || pool->start(folders, depth, fold_job, &run) == 0) return result;

  const uint64_t pieces = (size + stored_copy_piece - 1) / stored_copy_piece;
  uint64_t posted = 0;
  uint64_t joined = 0;     // pieces whose CRC-32 is in `crc`
  uint64_t position = 0;   // their bytes
  bool unreadable = false;  // a piece that could not be read to fold it
  // The workers read the archive's bytes ahead of the copy, which then
  // finds them in the cache.
  auto post_ahead = [&]() {
    for (; posted < pieces && posted < joined + depth; ++posted) pool->post();
  };
  // Joins the next piece, copied whole, once its folding is done.
  auto join_next = [&]() {
    pool->await(joined);
    const uint32_t slot = static_cast<uint32_t>(joined % depth);
    const uint32_t bytes = run.piece_size(joined);
    // A piece the workers could not read (the archive changed or failed
    // under them) is left to the caller, who meets the same failure.
    unreadable = !run.read[slot];
    if (unreadable) return;
    crc = crc32_combine(crc, run.crc[slot], bytes);
    position += bytes;
    ++joined;
    post_ahead();
    piece_copied(position, context);
  };
  post_ahead();
  uint64_t copied = 0;  // pieces copied whole
  uint32_t got = 0;     // bytes of the piece after them, when the copy stopped
  bool stopped = false;
  while (copied < pieces && !unreadable) {
    const uint32_t want = run.piece_size(copied);
    const int64_t at = static_cast<int64_t>(copied) * stored_copy_piece;
    while (got < want) {
      const int64_t n = output.copy_from(archive, offset + at + got, at + got, want - got);
      if (n <= 0) {
        result.source_ended = n == 0 && ends_at(archive, offset + at + got);
        stopped = true;
        break;
      }
      got += static_cast<uint32_t>(n);
    }
    if (stopped) break;
    ++copied;
    got = 0;
    // The joins trail the copy by `lag` pieces: the workers' first piece
    // takes their start as well, and the copy need not wait for it.
    while (joined + lag < copied && !unreadable) join_next();
  }
  while (joined < copied && !unreadable) join_next();
  if (stopped && !unreadable && got > 0) {
    // A piece copied in part: its bytes are folded here, once the workers
    // are done with their buffers. A part that cannot be read whole
    // leaves `crc` as it was: the caller folds it again as it reads it.
    pool->finish();
    uint32_t part_crc = crc;
    unreadable = !fold_file(archive, offset + static_cast<int64_t>(position), got, run.buffers.get(), part_crc);
    if (!unreadable) {
      crc = part_crc;
      position += got;
      piece_copied(position, context);
    }
  }
  // The caller reads on from what could be folded and meets the end or the
  // failure itself.
  if (unreadable) result.source_ended = false;
  result.copied = position;
  return result;
}

}  // namespace zark
