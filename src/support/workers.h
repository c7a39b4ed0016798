// Worker threads: a pool that runs numbered jobs on them and hands them
// back in the order they were posted, and the worker context a program's
// entry makes (how many threads, one pool, one memory budget) and hands down
// to every user of threads.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "support/platform.h"

namespace zark {

// Jobs numbered 0, 1, 2, ... in the order of post, taken by the workers in
// that order. The caller keeps the data of at most `depth` jobs that are
// posted and not yet awaited, in slots indexed by job number % depth;
// `work` runs a job with the number of the worker that runs it, so that
// each worker can keep state of its own. One thread posts and awaits.
//
// A pool may serve one use after another: finish ends a use and keeps the
// threads waiting, and the next start takes them up again, so that a
// caller with many short uses (the entries of an archive) starts its
// threads once.
class worker_pool {
 public:
  using work_function = void (*)(void* context, uint64_t job, unsigned worker);

  worker_pool() = default;
  // A pool that never starts a thread: start always gives 0.
  explicit worker_pool(bool starts_threads) : starts_threads_(starts_threads) {}
  ~worker_pool() { stop(); }
  worker_pool(const worker_pool&) = delete;
  worker_pool& operator=(const worker_pool&) = delete;

  // Begins a use with up to `workers` threads (at most max_workers),
  // numbering jobs from 0 again. Threads already running are kept (those
  // beyond `workers` end) and only the missing ones are started. Returns
  // how many threads serve this use, numbered from 0: 0 when the system
  // gave none, and the caller then works alone.
  unsigned start(unsigned workers, uint32_t depth, work_function work, void* context);

  // Hands the next job to the workers; at most `depth` may be outstanding.
  void post();

  // Waits until job `job` (posted earlier) is done.
  void await(uint64_t job);

  // The same, but while it is not done the calling thread runs the jobs
  // that no worker has taken yet itself, as worker number `helper` (which
  // the work function must serve): the caller works instead of sleeping.
  void await_helping(uint64_t job, unsigned helper);

  // Ends a use: lets the jobs being run finish and drops those not taken.
  // The threads stay, waiting for the next start.
  void finish();

  // Finishes, then ends the threads. The pool may then be started again.
  void stop();

  // The threads running: those that served the last start until stop.
  unsigned threads() const { return started_; }

  static constexpr unsigned max_workers = 64;

 private:
  static void worker_main(void* argument);
  void serve(unsigned worker);
  bool next_job(unsigned worker, bool finished, uint64_t& job);
  void end_threads(unsigned keep);

  struct worker_seat {
    worker_pool* pool;
    unsigned number;
  };

  platform::mutex* mutex_ = nullptr;
  platform::condition* work_ready_ = nullptr;  // a job was posted, or threads are to end
  platform::condition* job_done_ = nullptr;    // the awaited job is done, or the last one run
  platform::thread* threads_[max_workers] = {};
  worker_seat seats_[max_workers] = {};
  bool starts_threads_ = true;
  unsigned started_ = 0;
  unsigned keep_ = 0;  // workers numbered from this on end
  work_function work_ = nullptr;
  void* context_ = nullptr;
  uint32_t depth_ = 0;
  // done_[job % depth] is job + 1 once the job is done. Fixed room, so that
  // posting allocates nothing.
  static constexpr uint32_t max_depth = 4 * max_workers;
  uint64_t done_[max_depth] = {};
  uint64_t posted_ = 0;
  uint64_t taken_ = 0;
  uint64_t awaited_ = UINT64_MAX;  // the job the poster sleeps for
  unsigned running_ = 0;           // jobs taken and not done
  unsigned idle_ = 0;              // workers asleep waiting for a job
  bool finishing_ = false;         // the poster sleeps until running_ is 0
};

// The memory the threads of one user may hold at once (their models,
// buffers and the work in flight), whatever the thread count: with the rest
// of the program an extraction stays well under 8 MiB.
constexpr size_t default_worker_memory = 4u << 20;

// The threads a program may use and the one pool they run in, made by the
// program's entry and handed down to the extraction, the decoder, the
// stored copy and the encoder. The pool's threads start on the first use
// and wait between uses, so that they are paid for once per run; they end
// with the context. The pool is lent to one user at a time (worker_lease):
// a user that finds it lent out works alone, so that two users never share
// the processors or hold the memory of a pool each. The context decides the
// budget for every user: whether a second thread is worth having at all
// (has_second_thread), and how many threads one job gets within the memory
// budget (threads_within).
class worker_context {
 public:
  // `threads`: the count to use, 0 for the default (threads_from_environment).
  explicit worker_context(unsigned threads = 0, size_t memory_budget = default_worker_memory);
  ~worker_context();
  worker_context(const worker_context&) = delete;
  worker_context& operator=(const worker_context&) = delete;

  // A context of `threads` whose pool never starts a thread, as where the
  // system refuses them: every user that would use threads falls back to
  // working alone. For the tests of those fall-backs.
  static worker_context without_threads(unsigned threads);

  // The threads asked for, the calling one included: at least 1. One keeps
  // all work on the calling thread.
  unsigned threads() const { return threads_; }
  size_t memory_budget() const { return memory_budget_; }

  // Whether work is to be spread at all: more threads than the calling one
  // are asked for. Every route that would use the pool asks this first;
  // with one thread, everything stays on the calling thread.
  bool has_second_thread() const { return threads_ >= 2; }

  // The threads one job may run, the calling one included, when each holds
  // `per_thread` bytes and the job `shared` bytes besides: threads(),
  // capped by the budget, by the pool's size and by `most` (what the job
  // can use), at least 1.
  unsigned threads_within(size_t per_thread, size_t shared = 0, unsigned most = UINT_MAX) const;

  // The same for a job with a memory budget of its own, `budget` bytes,
  // instead of the context's.
  unsigned threads_within_budget(uint64_t budget, uint64_t per_thread, unsigned most = UINT_MAX) const;

 private:
  friend class worker_lease;
  worker_context(unsigned threads, size_t memory_budget, bool starts_threads);

  unsigned threads_;
  size_t memory_budget_;
  worker_pool* pool_;
  std::atomic<bool> lent_{false};
};

// The default thread count: the environment variable ZARK_THREADS when it
// is a number from 1, else the processors available to the process.
unsigned threads_from_environment();

// The pool of a context, borrowed for one use or a run of them.
class worker_lease {
 public:
  explicit worker_lease(worker_context& workers);
  // Finishes the pool's use and gives it back.
  ~worker_lease();
  worker_lease(const worker_lease&) = delete;
  worker_lease& operator=(const worker_lease&) = delete;

  // The pool, or null when another user holds it or the context has no
  // threads to give.
  worker_pool* pool() const { return pool_; }

 private:
  worker_context* workers_ = nullptr;
  worker_pool* pool_ = nullptr;
};

}  // namespace zark
