// Method 6 for the archive writer: the entry's data as a ZAR stream, one
// block per 32,768 input bytes. With more than one thread the encoder takes
// several blocks per call and codes them on the worker context's threads,
// each with an encoder of its own; blocks are independent, so the stream is
// the same byte for byte whatever the thread count.
#pragma once

#include <memory>

#include "support/workers.h"
#include "codec/entry_encoder.h"
#include "codec/zar_encoder.h"

namespace zark {

class zar_entry_encoder final : public entry_encoder {
 public:
  // Codes on the threads of `workers` that its memory budget allows; null
  // codes on the calling thread alone. The pool is borrowed from the first
  // call that codes several blocks until the encoder goes.
  explicit zar_entry_encoder(worker_context* workers);
  ~zar_entry_encoder() override;

  uint8_t method() const override { return method_zar; }
  uint32_t chunk_size() const override { return blocks_ * zar_block_size; }
  uint32_t output_capacity() const override { return blocks_ * zar_max_encoded_block; }
  uint32_t encode(const uint8_t* in, uint32_t size, uint8_t* out) override;

  // One block's job, for the workers.
  struct block_job {
    const uint8_t* in;
    uint32_t size;
    uint8_t* out;
    uint32_t written;
  };

 private:
  bool start_workers();
  static void encode_job(void* context, uint64_t job, unsigned worker);

  worker_context* workers_;
  unsigned threads_;
  uint32_t blocks_;  // per call
  std::unique_ptr<zar_encoder> encoders_[worker_pool::max_workers];
  std::unique_ptr<block_job[]> jobs_;
  std::unique_ptr<worker_lease> lease_;
  worker_pool* pool_ = nullptr;
  bool started_ = false;
  bool failed_ = false;  // the workers could not start: code alone
  uint64_t next_job_ = 0;
};

}  // namespace zark
