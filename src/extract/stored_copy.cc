#include "extract/stored_copy.h"

#include <algorithm>
#include <memory>
#include <new>

#include "support/crc32.h"
#include "support/workers.h"

namespace zark {

namespace {

// Pieces copied and not yet folded at most; each has a read-back buffer
// of its own, so that two workers may fold two pieces at once.
constexpr uint32_t depth = 4;
// The read-back buffer of a piece: small, as each page of a fresh buffer
// costs a fault, and the bytes are folded while they are in the cache.
constexpr uint32_t readback_size = 65536;

// Reads back `size` bytes of `output` from `start` through `buffer` and
// folds them into `crc`; false when they cannot all be read.
bool fold_written(file_handle& output, int64_t start, uint32_t size, uint8_t* buffer, uint32_t& crc) {
  while (size > 0) {
    const uint32_t n = std::min(size, readback_size);
    if (output.read_at(start, buffer, static_cast<int>(n)) != static_cast<int>(n)) return false;
    crc32_update(crc, buffer, n);
    start += n;
    size -= n;
  }
  return true;
}

// One copy: the pieces in flight, in slot job % depth. The calling thread
// fills a slot before posting it and reads it after awaiting it.
struct copy_run {
  file_handle* output = nullptr;
  std::unique_ptr<uint8_t[]> buffers;  // depth buffers of readback_size
  int64_t start[depth] = {};
  uint32_t size[depth] = {};
  uint32_t crc[depth] = {};  // the piece folded into a register of 0
  bool failed[depth] = {};
};

void fold_job(void* context, uint64_t job, unsigned /*worker*/) {
  auto& run = *static_cast<copy_run*>(context);
  const uint32_t slot = static_cast<uint32_t>(job % depth);
  uint32_t crc = 0;
  run.failed[slot] = !fold_written(*run.output, run.start[slot], run.size[slot],
                                   run.buffers.get() + size_t{slot} * readback_size, crc);
  run.crc[slot] = crc;
}

}  // namespace

stored_copy_result copy_stored_data(file_handle& archive, int64_t offset, file_handle& output, uint32_t size,
                                    uint32_t& crc, void (*piece_copied)(uint32_t copied, void* context),
                                    void* context) {
  stored_copy_result result;
  if (size < stored_copy_threshold || offset % stored_data_alignment != 0 || thread_count() < 2) return result;
  // Nothing is set up before the system has shown that it copies between
  // these two files; what that first copy wrote is written again by the
  // caller when the rest cannot be had.
  const int64_t first = output.copy_from(archive, offset, 0, 1);
  if (first <= 0) {
    result.source_ended = first == 0;
    return result;
  }
  copy_run run;
  run.output = &output;
  run.buffers.reset(new (std::nothrow) uint8_t[size_t{depth} * readback_size]);
  if (run.buffers == nullptr) return result;
  worker_lease lease;
  worker_pool* pool = lease.pool();
  // Threads the pool already runs are kept for the methods that want them
  // all; the pieces are folded apart and joined in order.
  if (pool == nullptr || pool->start(std::max(1u, pool->threads()), depth, fold_job, &run) == 0) return result;

  uint64_t posted = 0;
  uint64_t folded = 0;
  // Joins the oldest piece in flight to the register.
  auto fold_next = [&]() {
    pool->await(folded);
    const uint32_t slot = static_cast<uint32_t>(folded % depth);
    if (run.failed[slot]) result.unreadable = true;
    crc = crc32_combine(crc, run.crc[slot], run.size[slot]);
    ++folded;
  };

  uint32_t position = 0;
  bool stopped = false;
  while (position < size && !stopped && !result.unreadable) {
    const uint32_t want = std::min(size - position, stored_copy_piece);
    uint32_t got = 0;
    while (got < want) {
      const int64_t n = output.copy_from(archive, offset + position + got, position + got, want - got);
      if (n <= 0) {
        result.source_ended = n == 0;
        stopped = true;
        break;
      }
      got += static_cast<uint32_t>(n);
    }
    if (got == 0) break;
    if (posted - folded == depth) fold_next();
    const uint32_t slot = static_cast<uint32_t>(posted % depth);
    run.start[slot] = position;
    run.size[slot] = got;
    pool->post();
    ++posted;
    position += got;
    piece_copied(position, context);
  }
  while (folded < posted) fold_next();
  result.copied = position;
  return result;
}

}  // namespace zark
