// The ZAR method on worker threads. Every block starts from a fresh model
// and its header gives its length, so the blocks of an entry can be read
// one after the other by headers alone and decoded independently. The
// calling thread reads blocks ahead into a ring of slots, the workers and
// the calling thread itself decode them, each with a model of its own, and
// the calling thread writes the outputs in stream order, so that the
// callbacks see what a decoder on one thread would have shown them.
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "codec/zar_decoder.h"
#include "support/byte_order.h"
#include "support/workers.h"

namespace zark {

namespace {

// Blocks in flight: per thread one being decoded and one read ahead, and a
// few more, so that a thread that finishes while the calling thread is
// still busy with a slow block of its own finds the next one read.
constexpr uint32_t slots_per_thread = 2;
constexpr uint32_t spare_slots = 4;
// Each thread decodes a compressed block in buffers of its own (the calling
// thread in the decoder's), which stay in its cache from block to block,
// and then copies the output to the block's slot at once: the decoding
// writes it a byte or a match at a time, which is slow into lines that
// another thread's cache holds.
// The memory of the blocks in flight and the workers' models, counted
// against the worker context's budget.
constexpr size_t memory_per_thread = sizeof(zar_model) + (slots_per_thread + 1) * sizeof(zar_block_buffers);
constexpr size_t memory_shared = spare_slots * sizeof(zar_block_buffers);
static_assert(memory_shared + 2 * memory_per_thread <= default_worker_memory,
              "the default budget must allow two threads");
// The pool's workers and the calling thread.
constexpr unsigned max_threads = worker_pool::max_workers + 1;
constexpr uint32_t max_slots = slots_per_thread * max_threads + spare_slots;

uint32_t slot_count(unsigned threads) { return slots_per_thread * threads + spare_slots; }

struct block_slot {
  zar_block_buffers* buffers;
  uint32_t input_size;
  uint32_t output_size;
  uint64_t position;  // stored bytes taken up to this block's end
  bool is_stored;
  bool decoded;
};

// What the workers share with the calling thread. The calling thread fills
// a slot before posting its job and reads it after awaiting it; the pool's
// lock orders these accesses.
struct parallel_run {
  zar_model* models[max_threads];
  zar_block_buffers* own_buffers[max_threads];
  block_slot slots[max_slots];
  uint32_t depth;
};

void decode_job(void* context, uint64_t job, unsigned worker) {
  auto& run = *static_cast<parallel_run*>(context);
  block_slot& slot = run.slots[job % run.depth];
  zar_model& model = *run.models[worker];
  if (slot.is_stored) {
    slot.decoded = zar_decode_block(model, *slot.buffers, slot.input_size, true, &slot.output_size);
    return;
  }
  zar_block_buffers& own = *run.own_buffers[worker];
  std::memcpy(own.input, slot.buffers->input, slot.input_size);
  slot.decoded = zar_decode_block(model, own, slot.input_size, false, &slot.output_size);
  if (slot.decoded) std::memcpy(slot.buffers->output(), own.output(), slot.output_size);
}

// Memory for `threads` threads; null when it cannot be had.
zar_parallel_memory* make_memory(unsigned threads) {
  std::unique_ptr<zar_parallel_memory> memory(new (std::nothrow) zar_parallel_memory);
  if (memory == nullptr) return nullptr;
  memory->models.reset(new (std::nothrow) zar_model[threads - 1]);
  // The slots' buffers, then the workers' own.
  memory->buffers.reset(new (std::nothrow) zar_block_buffers[slot_count(threads) + threads - 1]);
  if (memory->models == nullptr || memory->buffers == nullptr) return nullptr;
  memory->threads = threads;
  return memory.release();
}

}  // namespace

unsigned zar_decode_threads(const worker_context& workers) {
  return workers.threads_within(memory_per_thread, memory_shared);
}

bool zar_run_parallel(zar_decoder& decoder, unsigned threads, uint16_t header, uint64_t position,
                      read_callback read, write_callback write, void* context, error_code* result) {
  assert(decoder.workers != nullptr && threads >= 2 && threads <= zar_decode_threads(*decoder.workers));
  if (decoder.workers == nullptr || threads < 2) return false;
  // The context's pool: its threads are started once and kept between
  // entries.
  worker_lease lease(*decoder.workers);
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
  run.depth = slot_count(threads);
  for (uint32_t i = 0; i < run.depth; ++i) {
    run.slots[i].buffers = &memory.buffers[i];
    zar_init_buffers(*run.slots[i].buffers);
  }
  // The calling thread decodes too, as the last worker, while it waits for
  // the block it is to write next: with as many threads as processors none
  // of them sleeps, and the pool's workers rarely wait for work.
  const unsigned helper = threads - 1;
  for (unsigned i = 0; i < helper; ++i) {
    run.models[i] = &memory.models[i];
    zar_init_model(*run.models[i]);
    run.own_buffers[i] = &memory.buffers[run.depth + i];
    zar_init_buffers(*run.own_buffers[i]);
  }
  run.models[helper] = &decoder.model;
  run.own_buffers[helper] = &decoder.buffers;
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
        header = load_be16(bytes);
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
