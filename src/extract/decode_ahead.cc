#include "extract/decode_ahead.h"

#include <cstring>
#include <new>

#include "archive/layout.h"
#include "codec/method.h"
#include "codec/zar_decoder.h"
#include "extract/entry_route.h"
#include "support/workers.h"

namespace zark {

namespace {

// Room for the stored and decoded bytes of the entries in flight: at least
// four of the largest. Entries are given room in catalogue order and freed
// in that order, so the room is used as a ring.
constexpr uint32_t arena_size = 1u << 20;
static_assert(arena_size >= 4 * 2 * decode_ahead_max_size, "room for four entries");
// Entries in flight at most.
constexpr uint32_t job_slots = 64;
// Each thread that decodes, the calling one included, holds a decoder of
// about 200 KiB, and the arena is shared: the worker context's budget caps
// the threads by these.
constexpr size_t memory_per_thread = sizeof(zar_decoder);
constexpr unsigned max_threads = worker_pool::max_workers + 1;

struct ahead_job {
  uint64_t index = 0;  // the entry's place in the catalogue
  uint32_t offset = 0;  // its room in the arena: stored bytes, then output
  uint32_t input_size = 0;
  uint32_t output_limit = 0;  // the entry's original size
  decoded_entry decoded;
  bool usable = false;  // set by the worker: the record is complete
};

// Where a worker's method run writes to.
struct job_output {
  uint8_t* output;
  uint32_t limit;
  uint32_t produced;
  decoded_entry* decoded;
  bool too_many_chunks;
};

// Records a chunk. One that would run past the original size is recorded
// without its bytes and ends the run, as the entry writer refuses it.
int record_chunk(const void* buffer, uint32_t count, uint64_t position, void* context) {
  auto& io = *static_cast<job_output*>(context);
  decoded_entry& d = *io.decoded;
  if (d.chunk_count == decoded_entry::max_chunks) {
    io.too_many_chunks = true;
    return 0;
  }
  d.chunk_size[d.chunk_count] = count;
  d.chunk_position[d.chunk_count] = static_cast<uint32_t>(position);  // entries of at most decode_ahead_max_size
  ++d.chunk_count;
  if (count > io.limit - io.produced) return 0;
  std::memcpy(io.output + io.produced, buffer, count);
  io.produced += count;
  return 1;
}

}  // namespace

// Jobs [released, posted) are in flight, in catalogue order, job j in slot
// j % job_slots; the calling thread fills a slot before posting it and
// reads it after awaiting it, the pool's lock ordering the two. The pool is
// the worker context's, borrowed while entries are decoded ahead.
struct ahead_state {
  std::unique_ptr<uint8_t[]> arena;
  method_handle decoders[max_threads] = {};  // one a thread; the calling thread's last
  ahead_job jobs[job_slots];
  uint64_t posted = 0;
  uint64_t released = 0;
  uint32_t head = 0;  // arena offset behind the latest job's room
  bool started = false;
  // The catalogue index of the entry last asked for, and of the next one
  // to look at for posting.
  uint64_t current_index = 0;
  uint64_t next_index = 0;
  std::unique_ptr<worker_lease> lease;
  worker_pool* pool = nullptr;

  ahead_job& front() { return jobs[released % job_slots]; }

  // Room for `size` bytes behind the jobs in flight; false when there is
  // none now.
  bool allocate(uint32_t size, uint32_t* offset) {
    if (posted == released) {
      *offset = 0;
      return size <= arena_size;
    }
    const uint32_t first = front().offset;
    const uint32_t last = jobs[(posted - 1) % job_slots].offset;
    if (last >= first) {  // in use: [first, head)
      if (arena_size - head >= size) {
        *offset = head;
        return true;
      }
      *offset = 0;
      return size <= first;
    }
    // In use: [first, arena_size) and [0, head).
    *offset = head;
    return first - head >= size;
  }
};

namespace {

void decode_job(void* context, uint64_t job_number, unsigned worker) {
  auto& state = *static_cast<ahead_state*>(context);
  ahead_job& job = state.jobs[job_number % job_slots];
  uint8_t* room = state.arena.get() + job.offset;
  job.decoded = decoded_entry();
  job.decoded.bytes = room + job.input_size;
  job_output io{room + job.input_size, job.output_limit, 0, &job.decoded, false};
  // The stored bytes are read as the entry reader delivers them.
  job.decoded.result =
      run_method(zar_method, state.decoders[worker], room, job.input_size, record_chunk, &io);
  job.usable = !io.too_many_chunks;
}

}  // namespace

decode_ahead::decode_ahead(archive_handle& archive, worker_context& workers) : archive_(archive), workers_(workers) {
  // Without a second thread within the budget, nothing is decoded ahead.
  const unsigned threads = workers.threads_within(memory_per_thread, arena_size);
  threads_ = threads > 1 ? threads : 0;
  if (threads_ == 0) return;
  state_.reset(new (std::nothrow) ahead_state);
  if (state_ == nullptr) {
    threads_ = 0;
    return;
  }
}

decode_ahead::~decode_ahead() { release(); }

void decode_ahead::release() {
  if (state_ == nullptr || !state_->started) return;
  ahead_state& s = *state_;
  // Giving the pool back lets its workers finish first.
  s.lease.reset();
  s.pool = nullptr;
  for (method_handle& decoder : s.decoders) {
    if (decoder != nullptr) zar_method.destroy(decoder);
    decoder = nullptr;
  }
  // The arena stays for the next start: a C library that unmaps large
  // blocks when they are freed (musl) would fault in every page of a new one.
  s.posted = s.released = 0;
  s.head = 0;
  s.started = false;
}

const decoded_entry* decode_ahead::take(const archive_entry& entry) {
  if (threads_ == 0) return nullptr;
  ahead_state& s = *state_;
  const std::deque<archive_entry>& entries = archive_.entries;
  // Entries are asked for in catalogue order: the one asked for is found
  // from the last one on.
  uint64_t index = s.current_index;
  while (index < entries.size() && &entries[index] != &entry) ++index;
  if (index == entries.size()) return nullptr;
  s.current_index = index;

  // The entries passed over since the last call are dropped; their workers
  // may still be writing into the room that is given back.
  while (s.released != s.posted && s.front().index < s.current_index) {
    if (s.started) s.pool->await_helping(s.released, threads_ - 1);
    ++s.released;
  }
  if (!look_ahead_passes(entry)) {
    // The look-ahead stopped before this entry: nothing is in flight.
    release();
    return nullptr;
  }
  if (!s.started) {
    if (!decodes_ahead(entry)) return nullptr;
    // Whatever cannot be had leaves the extraction to the calling thread.
    if (s.arena == nullptr) s.arena.reset(new (std::nothrow) uint8_t[arena_size]);
    bool made = s.arena != nullptr;
    for (unsigned w = 0; made && w < threads_; ++w) {
      // Each decoder decodes on its own thread alone.
      made = zar_method.create(&s.decoders[w], nullptr) == ok;
    }
    s.started = true;
    if (made) {
      s.lease.reset(new (std::nothrow) worker_lease(workers_));
      s.pool = s.lease != nullptr ? s.lease->pool() : nullptr;
    }
    // The calling thread decodes too while it waits for an entry.
    if (s.pool == nullptr || s.pool->start(threads_ - 1, job_slots, decode_job, &s) == 0) {
      release();
      threads_ = 0;
      return nullptr;
    }
  }
  // Entries are posted in batches, so that a worker asleep is woken once
  // a batch, not once an entry.
  const bool in_flight = s.released != s.posted && s.front().index == s.current_index;
  if (!in_flight || s.posted - s.released <= job_slots / 2) fill();
  if (s.released == s.posted || s.front().index != s.current_index) return nullptr;
  s.pool->await_helping(s.released, threads_ - 1);
  return s.front().usable ? &s.front().decoded : nullptr;
}

void decode_ahead::fill() {
  ahead_state& s = *state_;
  if (s.next_index < s.current_index) s.next_index = s.current_index;
  if (!archive_.data_reader) archive_.data_reader = std::make_unique<byte_reader>(archive_.file);
  byte_reader& reader = *archive_.data_reader;
  const std::deque<archive_entry>& entries = archive_.entries;
  for (; s.next_index < entries.size() && s.posted - s.released < job_slots; ++s.next_index) {
    const archive_entry& entry = entries[s.next_index];
    if (!look_ahead_passes(entry)) break;
    if (!decodes_ahead(entry)) continue;
    // Both sizes are at most decode_ahead_max_size.
    const uint32_t size = static_cast<uint32_t>(entry.compressed_size + entry.original_size);
    uint32_t offset = 0;
    if (!s.allocate(size, &offset)) break;
    reader.seek(entry.header_offset + entry.header_length);
    // Stored data that is not all there is left to the usual extraction,
    // which meets the same end.
    if (reader.read(s.arena.get() + offset, entry.compressed_size) != entry.compressed_size) continue;
    ahead_job& job = s.jobs[s.posted % job_slots];
    job.index = s.next_index;
    job.offset = offset;
    job.input_size = static_cast<uint32_t>(entry.compressed_size);
    job.output_limit = static_cast<uint32_t>(entry.original_size);
    job.usable = false;
    s.head = offset + size;
    s.pool->post();
    ++s.posted;
  }
}

}  // namespace zark
