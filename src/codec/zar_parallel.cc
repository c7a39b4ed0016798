// The ZAR method on worker threads. Every block starts from a fresh model
// and its header gives its length, so the blocks of an entry can be read
// one after the other by headers alone and decoded independently. The
// calling thread reads blocks ahead into a ring of slots, the workers and
// the calling thread itself decode them, each with a model of its own, and
// the calling thread writes the outputs in stream order, so that the
// callbacks see what a decoder on one thread would have shown them.
#include <memory>
#include <new>

#include "codec/zar_decoder.h"
#include "support/workers.h"

namespace zark {

namespace {

// The memory the workers' models and the blocks in flight may take: with
// the rest of the program this keeps an extraction well under 8 MiB.
constexpr size_t parallel_memory_budget = 4u << 20;
// Blocks in flight per worker: one being decoded, one read ahead.
constexpr uint32_t slots_per_worker = 2;
constexpr size_t memory_per_worker = sizeof(zar_model) + slots_per_worker * sizeof(zar_block_buffers);
constexpr unsigned max_threads = static_cast<unsigned>(parallel_memory_budget / memory_per_worker);
static_assert(max_threads >= 2, "the budget must allow two workers");
static_assert(max_threads <= worker_pool::max_workers, "more workers than the pool holds");

struct block_slot {
  zar_block_buffers* buffers;
  uint32_t input_size;
  uint32_t output_size;
  uint32_t position;  // stored bytes taken up to this block's end
  bool is_stored;
  bool decoded;
};

// What the workers share with the calling thread. The calling thread fills
// a slot before posting its job and reads it after awaiting it; the pool's
// lock orders these accesses.
struct parallel_run {
  zar_model* models[max_threads];
  block_slot slots[slots_per_worker * max_threads];
  uint32_t depth;
};

void decode_job(void* context, uint64_t job, unsigned worker) {
  auto& run = *static_cast<parallel_run*>(context);
  block_slot& slot = run.slots[job % run.depth];
  slot.decoded = zar_decode_block(*run.models[worker], *slot.buffers, slot.input_size, slot.is_stored,
                                  &slot.output_size);
}

// Memory for `threads` threads; null when it cannot be had.
zar_parallel_memory* make_memory(unsigned threads) {
  std::unique_ptr<zar_parallel_memory> memory(new (std::nothrow) zar_parallel_memory);
  if (memory == nullptr) return nullptr;
  memory->models.reset(new (std::nothrow) zar_model[threads - 1]);
  memory->buffers.reset(new (std::nothrow) zar_block_buffers[slots_per_worker * threads - 1]);
  if (memory->models == nullptr || memory->buffers == nullptr) return nullptr;
  memory->threads = threads;
  return memory.release();
}

}  // namespace

unsigned zar_decode_threads() {
  const unsigned n = thread_count();
  return n < max_threads ? n : max_threads;
}

bool zar_run_parallel(zar_decoder& decoder, unsigned threads, uint16_t header, uint32_t position,
                      read_callback read, write_callback write, void* context, error_code* result) {
  if (threads > max_threads) threads = max_threads;
  if (threads < 2) return false;
  // The process's pool: its threads are started once and kept between
  // entries.
  worker_lease lease;
  worker_pool* pool = lease.pool();
  if (pool == nullptr) return false;
  // The workers' memory, kept with the decoder for its next entries.
  if (decoder.parallel == nullptr || decoder.parallel->threads < threads) {
    decoder.parallel.reset();  // the old memory goes before the new is made
    decoder.parallel.reset(make_memory(threads));
    if (decoder.parallel == nullptr) return false;
  }
  const zar_parallel_memory& memory = *decoder.parallel;
  parallel_run run;
  run.depth = slots_per_worker * threads;
  run.models[0] = &decoder.model;
  for (unsigned i = 1; i < threads; ++i) {
    run.models[i] = &memory.models[i - 1];
    zar_init_model(*run.models[i]);
  }
  run.slots[0].buffers = &decoder.buffers;
  for (uint32_t i = 1; i < run.depth; ++i) {
    run.slots[i].buffers = &memory.buffers[i - 1];
    zar_init_buffers(*run.slots[i].buffers);
  }
  // The calling thread decodes too, as the last worker, while it waits for
  // the block it is to write next: with as many threads as processors none
  // of them sleeps, and the pool's workers rarely wait for work.
  const unsigned helper = threads - 1;
  if (pool->start(helper, run.depth, decode_job, &run) == 0) return false;

  // Jobs [written, posted) are in flight. `ending` is the code once the
  // stream has been read to its end or to a block that cannot be read.
  uint64_t posted = 0;
  uint64_t written = 0;
  bool have_header = true;
  bool ended = false;
  error_code ending = ok;
  error_code outcome = ok;
  for (;;) {
    while (!ended && posted - written < run.depth) {
      uint8_t bytes[zar_header_size];
      if (!have_header) {
        const int got = read(bytes, zar_header_size, context);
        if (got != static_cast<int>(zar_header_size)) {
          ended = true;
          ending = got == 0 ? ok : archive_corrupted;
          break;
        }
        header = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
      }
      have_header = false;
      block_slot& slot = run.slots[posted % run.depth];
      const uint32_t size = zar_header_block_size(header);
      if (read(slot.buffers->input, size, context) != static_cast<int>(size)) {
        ended = true;
        ending = archive_corrupted;
        break;
      }
      position += zar_header_size + size;
      slot.input_size = size;
      slot.is_stored = (header & zar_stored_flag) != 0;
      slot.position = position;
      pool->post();
      ++posted;
    }
    if (written == posted) {
      outcome = ending;
      break;
    }
    pool->await_helping(written, helper);
    const block_slot& slot = run.slots[written % run.depth];
    if (!slot.decoded) {
      outcome = unknown_error;
      break;
    }
    if (write(slot.buffers->output(), slot.output_size, slot.position, context) == 0) {
      outcome = output_no_space;
      break;
    }
    ++written;
  }
  // The workers are done with `run` before it goes.
  pool->finish();
  *result = outcome;
  return true;
}

}  // namespace zark
