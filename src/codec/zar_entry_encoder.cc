#include "codec/zar_entry_encoder.h"

#include <cstring>
#include <new>

namespace zark {

namespace {

// Blocks per call and worker: enough that the reading, CRC and writing done
// between calls on the calling thread are small beside the coding.
constexpr uint32_t blocks_per_worker = 8;
// The pool holds at most this many jobs in flight.
constexpr unsigned max_encoder_threads = worker_pool::max_workers / 2;
static_assert(blocks_per_worker * max_encoder_threads <= 4 * worker_pool::max_workers,
              "a call's blocks must fit the pool's depth");
// What each thread holds, counted against the worker context's budget: an
// encoder's trees and prediction table.
constexpr size_t memory_per_thread = 288 * 1024;

unsigned encoder_threads(const worker_context* workers) {
  if (workers == nullptr) return 1;
  return workers->threads_within(memory_per_thread, 0, max_encoder_threads);
}

}  // namespace

zar_entry_encoder::zar_entry_encoder(worker_context* workers)
    : workers_(workers), threads_(encoder_threads(workers)) {
  blocks_ = threads_ > 1 ? blocks_per_worker * threads_ : 1;
  encoders_[0] = std::make_unique<zar_encoder>();
}

zar_entry_encoder::~zar_entry_encoder() { lease_.reset(); }

bool zar_entry_encoder::start_workers() {
  if (started_) return true;
  if (failed_) return false;
  // The encoders are made before the threads that use them.
  jobs_.reset(new (std::nothrow) block_job[blocks_]);
  for (unsigned i = 1; i < threads_ && jobs_ != nullptr; ++i) {
    encoders_[i].reset(new (std::nothrow) zar_encoder);
    if (encoders_[i] == nullptr) break;
  }
  unsigned made = 0;
  while (made < threads_ && encoders_[made] != nullptr) ++made;
  if (jobs_ != nullptr && made > 1) {
    lease_.reset(new (std::nothrow) worker_lease(*workers_));
    pool_ = lease_ != nullptr ? lease_->pool() : nullptr;
  }
  started_ = pool_ != nullptr && pool_->start(made, blocks_, encode_job, this) > 0;
  if (!started_) {
    lease_.reset();
    pool_ = nullptr;
    failed_ = true;
  }
  return started_;
}

void zar_entry_encoder::encode_job(void* context, uint64_t job, unsigned worker) {
  auto& self = *static_cast<zar_entry_encoder*>(context);
  block_job& j = self.jobs_[job % self.blocks_];
  j.written = self.encoders_[worker]->encode_block(j.in, j.size, j.out);
}

uint32_t zar_entry_encoder::encode(const uint8_t* in, uint32_t size, uint8_t* out) {
  const uint32_t count = (size + zar_block_size - 1) / zar_block_size;
  if (count <= 1 || !start_workers()) {
    uint32_t total = 0;
    for (uint32_t at = 0; at < size; at += zar_block_size) {
      const uint32_t n = size - at < zar_block_size ? size - at : zar_block_size;
      total += encoders_[0]->encode_block(in + at, n, out + total);
    }
    return total;
  }
  // Block b is coded at out + b * zar_max_encoded_block, then moved down
  // behind the blocks before it, in order.
  const uint64_t first = next_job_;
  for (uint32_t b = 0; b < count; ++b) {
    block_job& j = jobs_[(first + b) % blocks_];
    j.in = in + b * zar_block_size;
    j.size = size - b * zar_block_size < zar_block_size ? size - b * zar_block_size : zar_block_size;
    j.out = out + b * zar_max_encoded_block;
    pool_->post();
  }
  next_job_ += count;
  uint32_t total = 0;
  for (uint32_t b = 0; b < count; ++b) {
    pool_->await(first + b);
    const block_job& j = jobs_[(first + b) % blocks_];
    std::memmove(out + total, j.out, j.written);
    total += j.written;
  }
  return total;
}

}  // namespace zark
