#include "extract/solid_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>

#include "archive/layout.h"
#include "extract/group_stream.h"
#include "support/large_memory.h"
#include "support/platform.h"

namespace zark {

namespace {

// The pieces in which entries are handed on: a decoding step's output.
constexpr size_t piece_size = group_stream::step_size;

}  // namespace

// One group decoded ahead: its bytes, how many were made, and how the
// stream ended. The decoding thread alone writes `made` and `code`; it
// publishes `made` in `mark` (release) as it goes and sets
// `finished` (release) last, so that a reader that sees a mark (acquire)
// sees the bytes below it, and one that sees `finished` sees the outcome.
struct ahead_group {
  int64_t group_data = 0;
  int64_t stored_size = 0;
  uint64_t size = 0;
  uint64_t memory = 0;  // counted against solid_ahead_memory
  large_buffer bytes;
  uint64_t made = 0;
  // ok, what stopped the stream at `made`, or once all bytes are made,
  // how the stream ends behind them (unknown_error: it holds more)
  error_code code = ok;
  uint64_t job = 0;
  std::atomic<uint64_t> mark{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> claimed{false};  // a thread has taken it to decode
};

// The look-ahead: the groups posted (in catalogue order), where in the
// catalogue it looks next, and the pool.
struct solid_ahead {
  archive_handle* archive = nullptr;
  std::unique_ptr<worker_lease> lease;
  worker_pool* pool = nullptr;
  solid_handover handover = solid_handover::streamed;
  unsigned helper = 0;        // the worker number of the calling thread
  uint32_t depth = 0;
  std::deque<ahead_group> groups;
  ahead_group* slots[4 * worker_pool::max_workers] = {};  // by job % depth
  size_t next_entry = 0;      // the catalogue index the look-ahead goes on from
  uint64_t held = 0;          // memory of the groups in `groups`
  uint64_t posted = 0;
  // Wakes the calling thread when a mark moves or a group finishes.
  platform::mutex* mutex = nullptr;
  platform::condition* progress = nullptr;
  std::atomic<bool> stopping{false};  // the run ends: decoders give up

  ~solid_ahead() {
    if (progress) platform::destroy_condition(progress);
    if (mutex) platform::destroy_mutex(mutex);
  }
};

namespace {

// The memory a group decoded ahead holds: its bytes, and its decoder with
// the dictionary its stream's header asks for, held to the group's size
// (the whole group where the header cannot be read: its decoding fails).
uint64_t ahead_memory(archive_handle& archive, const archive_entry& e) {
  uint64_t dictionary = e.group_size;
  uint8_t header[lzma_stream_header_size];
  if (e.group_stored_size >= sizeof header &&
      archive.file.read_at(e.group_data, header, sizeof header) == static_cast<int>(sizeof header)) {
    const uint64_t asked = lzma2_dictionary_size(header[1]);
    if (asked != 0 && asked < dictionary) dictionary = asked;
  }
  return e.group_size + lzma_decoder::memory_for(dictionary);
}

// Wakes the calling thread. The mutex, taken after the store, keeps the
// wake from falling between its test and its sleep.
void announce(solid_ahead& a) {
  { platform::mutex_lock lock(a.mutex); }
  platform::wake_all(a.progress);
}

int read_positioned(void* context, int64_t offset, uint8_t* buffer, int count) {
  return static_cast<file_handle*>(context)->read_at(offset, buffer, count);
}

// Decodes a whole group into its buffer, reading its stored bytes at their
// offsets (the archive's data reader is the calling thread's), and
// publishing the bytes made after each step.
void decode_group(solid_ahead& a, ahead_group& g) {
  group_stream stream;
  g.code = stream.start(read_positioned, &a.archive->file, g.group_data, static_cast<uint64_t>(g.stored_size), g.size);
  while (g.code == ok && stream.made() < g.size && !stream.ended()) {
    if (a.stopping.load(std::memory_order_relaxed)) {
      g.code = unknown_error;  // never handed on: the run has ended
      return;
    }
    size_t got = 0;
    g.code = stream.step(g.bytes.get() + stream.made(), got);
    if (got != 0) {
      g.made = stream.made();
      g.mark.store(g.made, std::memory_order_release);
      announce(a);
    }
  }
  if (g.code == ok && stream.made() == g.size) g.code = stream.check_end();
}

// Decodes `g` unless another thread has taken it, then tells its end.
void take_group(solid_ahead& a, ahead_group& g) {
  if (g.claimed.exchange(true, std::memory_order_acq_rel)) return;
  decode_group(a, g);
  g.finished.store(true, std::memory_order_release);
  announce(a);
}

// Decodes a group that no thread has taken yet; false when none is left.
bool help_once(solid_ahead& a) {
  for (ahead_group& g : a.groups) {
    if (g.claimed.load(std::memory_order_relaxed)) continue;
    take_group(a, g);
    return true;
  }
  return false;
}

// The bytes of `g` made: at least `want` of them, or all of them once the
// group is finished (`finished` says which). While it waits, the calling
// thread decodes the groups no worker has taken, and sleeps only when
// there are none.
uint64_t await_mark(solid_ahead& a, ahead_group& g, uint64_t want, bool& finished) {
  for (;;) {
    // `finished` first: once it is seen, the mark read after it is final.
    finished = g.finished.load(std::memory_order_acquire);
    const uint64_t mark = g.mark.load(std::memory_order_acquire);
    if (finished || mark >= want) return mark;
    if (!help_once(a)) break;
  }
  platform::mutex_lock lock(a.mutex);
  for (;;) {
    finished = g.finished.load(std::memory_order_acquire);
    const uint64_t mark = g.mark.load(std::memory_order_acquire);
    if (finished || mark >= want) return mark;
    lock.wait(a.progress);
  }
}

void decode_job(void* context, uint64_t job, unsigned /*worker*/) {
  auto& a = *static_cast<solid_ahead*>(context);
  take_group(a, *a.slots[job % a.depth]);
}

// Posts the groups from the look-ahead point on while the pool's depth and
// the memory bound allow. A group too large to be held stops it.
void fill(solid_ahead& a) {
  auto& entries = a.archive->entries;
  while (a.next_entry < entries.size() && a.groups.size() < a.depth) {
    const archive_entry& e = entries[a.next_entry];
    if (e.method != method_lzma || e.continues_group) {
      ++a.next_entry;
      continue;
    }
    if (e.group_size > solid_ahead_max_size) return;
    const uint64_t need = ahead_memory(*a.archive, e);
    if (!a.groups.empty() && a.held + need > solid_ahead_memory) return;
    large_buffer bytes(static_cast<size_t>(e.group_size ? e.group_size : 1));
    if (!bytes.get()) return;
    // In place: the workers hold the groups by their address.
    ahead_group& g = a.groups.emplace_back();
    g.group_data = e.group_data;
    g.stored_size = static_cast<int64_t>(e.group_stored_size);
    g.size = e.group_size;
    g.memory = need;
    g.bytes = std::move(bytes);
    g.job = a.posted;
    a.slots[a.posted % a.depth] = &g;
    a.held += need;
    a.pool->post();
    ++a.posted;
    ++a.next_entry;
  }
}

}  // namespace

solid_reader::solid_reader() = default;

solid_reader::solid_reader(archive_handle& archive, worker_context& workers, solid_handover handover) {
  // The pool is held for the whole run: only an archive with groups takes
  // it from the other users.
  bool has_groups = false;
  for (const archive_entry& e : archive.entries) has_groups = has_groups || e.method == method_lzma;
  if (!workers.has_second_thread() || !has_groups) return;
  auto a = std::make_unique<solid_ahead>();
  a->archive = &archive;
  a->handover = handover;
  a->mutex = platform::create_mutex();
  a->progress = platform::create_condition();
  if (a->mutex == nullptr || a->progress == nullptr) return;
  a->lease = std::make_unique<worker_lease>(workers);
  a->pool = a->lease->pool();
  if (a->pool == nullptr) return;
  // Its memory is bounded by solid_ahead_memory, not by the threads. One
  // group more than the threads: while the calling thread writes the
  // entries of one, every worker decodes another.
  const unsigned threads = workers.threads_within(0);
  a->depth = threads + 1;
  if (a->depth > worker_pool::max_workers) a->depth = worker_pool::max_workers;
  a->helper = a->pool->start(threads - 1, a->depth, decode_job, a.get());
  if (a->helper == 0) return;
  ahead_ = std::move(a);
}

solid_reader::~solid_reader() {
  // The workers give up the groups they hold and are done with them before
  // these go; none waits on the calling thread, so none is left blocked.
  if (ahead_) {
    ahead_->stopping.store(true, std::memory_order_relaxed);
    ahead_->pool->finish();
  }
}

bool solid_reader::run_ahead(const archive_entry& entry, write_callback write, void* context, error_code& result) {
  solid_ahead& a = *ahead_;
  // Groups before the entry's are passed over.
  while (!a.groups.empty() && a.groups.front().group_data < entry.group_data) {
    // A group not taken yet is taken here, to be passed over at once.
    a.groups.front().claimed.store(true, std::memory_order_relaxed);
    a.pool->await_helping(a.groups.front().job, a.helper);
    a.held -= a.groups.front().memory;
    a.groups.pop_front();
  }
  if (a.groups.empty() && a.next_entry < a.archive->entries.size()) {
    // The look-ahead starts at the entry's group, or catches up with it.
    while (a.next_entry < a.archive->entries.size() &&
           a.archive->entries[a.next_entry].group_data < entry.group_data)
      ++a.next_entry;
  }
  fill(a);
  if (a.groups.empty() || a.groups.front().group_data != entry.group_data) return false;
  ahead_group& g = a.groups.front();
  const uint64_t end = entry.group_offset + entry.original_size;
  uint64_t done = entry.group_offset;
  result = ok;
  while (done < end) {
    // A piece's worth at a time, or the whole group for the reference.
    const uint64_t want =
        a.handover == solid_handover::whole_group ? UINT64_MAX : std::min<uint64_t>(end, done + piece_size);
    bool finished = false;
    const uint64_t made = std::min<uint64_t>(await_mark(a, g, want, finished), end);
    // Nothing more comes: the group is finished short of the entry's end.
    if (made <= done) break;
    while (done < made) {
      const uint64_t n = std::min<uint64_t>(made - done, piece_size);
      // Whole pieces while more is to come, so that the pieces (and the
      // progress) are those of the whole-group hand-over.
      if (n < piece_size && done + n < end && !finished) break;
      if (write(g.bytes.get() + done, static_cast<uint32_t>(n), static_cast<uint32_t>(done + n - entry.group_offset),
                context) == 0) {
        result = output_no_space;
        return true;
      }
      done += n;
    }
  }
  if (done < end) {
    result = g.code != ok ? g.code : archive_corrupted;
  } else if (end == g.size) {
    // The group's last entry: how the stream ended counts too.
    bool finished = false;
    await_mark(a, g, UINT64_MAX, finished);
    if (g.code != ok) result = g.code;
  }
  return true;
}

namespace {

int read_through_data_reader(void* context, int64_t offset, uint8_t* buffer, int count) {
  byte_reader& reader = *static_cast<archive_handle*>(context)->data_reader;
  // The data reader may have been moved for other entries meanwhile.
  reader.seek(offset);
  return static_cast<int>(reader.read(buffer, static_cast<size_t>(count)));
}

}  // namespace

error_code solid_reader::restart(archive_handle& archive, const archive_entry& entry) {
  group_data_ = entry.group_data;
  position_ = 0;
  buffered_from_ = 0;
  failed_ = ok;
  if (!out_) out_.reset(new (std::nothrow) uint8_t[2 * group_stream::step_size]);
  if (!stream_) stream_.reset(new (std::nothrow) group_stream);
  if (!out_ || !stream_) return failed_ = out_of_memory;
  return failed_ = stream_->start(read_through_data_reader, &archive, entry.group_data, entry.group_stored_size,
                                  entry.group_size);
}

error_code solid_reader::produce(uint64_t count, write_callback write, void* context) {
  constexpr size_t step_size = group_stream::step_size;
  uint64_t done = 0;
  while (done < count) {
    // Pieces of a step's size from the first byte, as the groups decoded
    // ahead hand them on.
    uint64_t n = std::min<uint64_t>(step_size, count - done);
    error_code code = ok;
    while (code == ok && stream_->made() - position_ < n) {
      // The bytes not handed on yet move to the front where the next step
      // would not fit behind them.
      if (buffered_from_ + 2 * step_size - stream_->made() < stream_->room()) {
        std::memmove(out_.get(), out_.get() + (position_ - buffered_from_), stream_->made() - position_);
        buffered_from_ = position_;
      }
      size_t got = 0;
      code = stream_->step(out_.get() + (stream_->made() - buffered_from_), got);
      // The stream ended before its entries did.
      if (code == ok && got == 0 && stream_->ended()) code = archive_corrupted;
    }
    // What was made before the stream broke is handed on first.
    if (code != ok) n = stream_->made() - position_;
    const uint8_t* bytes = out_.get() + (position_ - buffered_from_);
    position_ += n;
    done += n;
    if (n != 0 && write != nullptr &&
        write(bytes, static_cast<uint32_t>(n), static_cast<uint32_t>(done), context) == 0)
      return output_no_space;
    if (code != ok) return failed_ = code;
  }
  return ok;
}

error_code solid_reader::run(archive_handle& archive, const archive_entry& entry, write_callback write,
                             void* context) {
  error_code ahead_result = ok;
  if (ahead_ && ahead_->archive == &archive && run_ahead(entry, write, context, ahead_result)) return ahead_result;
  if (!archive.data_reader) archive.data_reader = std::make_unique<byte_reader>(archive.file);
  const bool same_group = entry.group_data == group_data_;
  // Past the point where the group's stream broke, nothing can be read.
  if (same_group && failed_ != ok && entry.group_offset + entry.original_size > position_) return failed_;
  if (!same_group || failed_ != ok || entry.group_offset < position_) {
    const error_code code = restart(archive, entry);
    if (code != ok) return code;
  }
  error_code code = produce(entry.group_offset - position_, nullptr, nullptr);
  if (code == ok) code = produce(entry.original_size, write, context);
  if (code == ok && entry.group_offset + entry.original_size == entry.group_size) {
    code = stream_->check_end();
    if (code != ok) failed_ = code;
  }
  return code;
}

}  // namespace zark
