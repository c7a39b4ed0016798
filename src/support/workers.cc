/*
 * Runs numbered jobs on a set of threads and lends that pool to one user at a time. The poster
 * raises posted_, whoever claims a job raises taken_, and done_ carries the completion back, all
 * under one mutex, while the work itself runs unlocked. A use goes from start through post and
 * await to finish, which leaves the threads asleep for the next start. A worker_lease guards the
 * pool between users and finishes the use before handing it back.
 */
#include "support/workers.h"

#include <new>
#include <string>

namespace zark {

namespace {

// ZARK_THREADS when it is a number from 1, else 0.
unsigned count_from_environment() {
  std::string value;
  // Six digits at most keep n below 1000000, so the arithmetic cannot overflow.
  if (!platform::environment_variable("ZARK_THREADS", value) || value.empty() || value.size() > 6) return 0;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

unsigned threads_from_environment() {
  const unsigned n = count_from_environment();
  if (n != 0) return n;
  const unsigned processors = platform::available_processors();
  return processors != 0 ? processors : 1;
}

unsigned worker_pool::start(unsigned workers, uint32_t depth, work_function work, void* context) {
  if (workers > max_workers) workers = max_workers;
  if (workers == 0 || depth == 0 || depth > max_depth || !starts_threads_) {
    stop();
    return 0;
  }
  // No job of the earlier use may still run when work_, context_ and depth_ are replaced below.
  finish();
  if (started_ > workers) end_threads(workers);
  if (mutex_ == nullptr) {
    mutex_ = platform::create_mutex();
    work_ready_ = platform::create_condition();
    job_done_ = platform::create_condition();
    if (mutex_ == nullptr || work_ready_ == nullptr || job_done_ == nullptr) {
      stop();
      return 0;
    }
  }
  {
    // The waiting workers see the new use once they take the lock.
    platform::mutex_lock lock(mutex_);
    work_ = work;
    context_ = context;
    depth_ = depth;
    // Job numbers restart at 0, so a leftover 1 in slot 0 would make await(0) return before the
    // job ran.
    for (uint32_t i = 0; i < depth; ++i) done_[i] = 0;
    posted_ = taken_ = 0;
    awaited_ = UINT64_MAX;
    // Must be set before threads start: next_job ends a worker whose number is not below keep_.
    keep_ = workers;
  }
  while (started_ < workers) {
    seats_[started_] = worker_seat{this, started_};
    threads_[started_] = platform::start_thread(worker_main, &seats_[started_]);
    // Fewer threads than asked still do the work, only slower.
    if (threads_[started_] == nullptr) break;
    ++started_;
  }
  if (started_ == 0) stop();
  return started_;
}

void worker_pool::post() {
  bool wake = false;
  {
    platform::mutex_lock lock(mutex_);
    ++posted_;
    // A worker that is not asleep compares taken_ with posted_ under the lock before it waits, so
    // it needs no wake.
    wake = idle_ > 0;
  }
  if (wake) platform::wake_one(work_ready_);
}

void worker_pool::await(uint64_t job) {
  platform::mutex_lock lock(mutex_);
  // With depth 4, job 5 uses slot 1, which may still hold 2 from job 1; only 6 means job 5 is
  // done.
  while (done_[job % depth_] != job + 1) {
    awaited_ = job;
    lock.wait(job_done_);
  }
  awaited_ = UINT64_MAX;
}

void worker_pool::finish() {
  if (started_ == 0) return;
  platform::mutex_lock lock(mutex_);
  // Jobs not yet taken vanish here, since workers then see nothing left to claim.
  posted_ = taken_;
  finishing_ = true;
  while (running_ > 0) lock.wait(job_done_);
  finishing_ = false;
}

void worker_pool::await_helping(uint64_t job, unsigned helper) {
  bool helped = false;
  uint64_t next = 0;
  for (;;) {
    {
      platform::mutex_lock lock(mutex_);
      if (helped) done_[next % depth_] = next + 1;
      // Sleeps only when every posted job is taken, so the awaited one is then running on a
      // worker.
      while (done_[job % depth_] != job + 1 && taken_ == posted_) {
        awaited_ = job;
        lock.wait(job_done_);
      }
      awaited_ = UINT64_MAX;
      if (done_[job % depth_] == job + 1) return;
      next = taken_++;
    }
    work_(context_, next, helper);
    helped = true;
  }
}

void worker_pool::stop() {
  if (started_ > 0) {
    finish();
    end_threads(0);
  }
  platform::destroy_condition(job_done_);
  platform::destroy_condition(work_ready_);
  platform::destroy_mutex(mutex_);
  job_done_ = work_ready_ = nullptr;
  mutex_ = nullptr;
}

// Ends the workers numbered from `keep` on, which wait for work.
void worker_pool::end_threads(unsigned keep) {
  {
    platform::mutex_lock lock(mutex_);
    keep_ = keep;
  }
  // keep_ must be lowered before the wake, or a woken worker would sleep again and the join would
  // hang.
  platform::wake_all(work_ready_);
  for (unsigned i = keep; i < started_; ++i) {
    platform::join_thread(threads_[i]);
    threads_[i] = nullptr;
  }
  started_ = keep;
}

void worker_pool::worker_main(void* argument) {
  const auto* seat = static_cast<const worker_seat*>(argument);
  seat->pool->serve(seat->number);
}

void worker_pool::serve(unsigned worker) {
  uint64_t job = 0;
  bool finished = false;
  while (next_job(worker, finished, job)) {
    work_(context_, job, worker);
    finished = true;
  }
}

// Marks `job` done when `finished`, then waits for the next job and takes
// it: false when the worker is to end instead. One hold of the lock for
// both, so that a busy worker takes it once a job.
bool worker_pool::next_job(unsigned worker, bool finished, uint64_t& job) {
  platform::mutex_lock lock(mutex_);
  if (finished) {
    done_[job % depth_] = job + 1;
    --running_;
    if (awaited_ == job || (finishing_ && running_ == 0)) platform::wake_one(job_done_);
  }
  for (;;) {
    if (worker >= keep_) return false;
    if (taken_ != posted_) break;
    ++idle_;
    lock.wait(work_ready_);
    --idle_;
  }
  job = taken_++;
  ++running_;
  return true;
}

worker_context::worker_context(unsigned threads, size_t memory_budget)
    : worker_context(threads, memory_budget, true) {}

worker_context::worker_context(unsigned threads, size_t memory_budget, bool starts_threads)
    : threads_(threads != 0 ? threads : threads_from_environment()),
      memory_budget_(memory_budget),
      pool_(threads_ > 1 ? new (std::nothrow) worker_pool(starts_threads) : nullptr) {}

worker_context::~worker_context() { delete pool_; }

worker_context worker_context::without_threads(unsigned threads) {
  return worker_context(threads, default_worker_memory, false);
}

unsigned worker_context::threads_within(size_t per_thread, size_t shared, unsigned most) const {
  // With 4 MiB, 1 MiB shared and 1 MiB per thread, three threads fit; a shared part that uses up
  // the budget leaves 0, which still yields one.
  return threads_within_budget(memory_budget_ > shared ? memory_budget_ - shared : 0, per_thread, most);
}

unsigned worker_context::threads_within_budget(uint64_t budget, uint64_t per_thread, unsigned most) const {
  uint64_t fit = per_thread != 0 ? budget / per_thread : threads_;
  // The calling thread and the pool's workers.
  uint64_t cap = threads_;
  if (cap > worker_pool::max_workers + 1) cap = worker_pool::max_workers + 1;
  if (cap > most) cap = most;
  if (fit > cap) fit = cap;
  return fit > 1 ? static_cast<unsigned>(fit) : 1;
}

worker_lease::worker_lease(worker_context& workers) {
  // The exchange lets just one lease win; its acquire pairs with the release in the destructor, so
  // the new holder sees the pool as the last one left it.
  if (workers.pool_ == nullptr || workers.lent_.exchange(true, std::memory_order_acquire)) return;
  workers_ = &workers;
  pool_ = workers.pool_;
}

worker_lease::~worker_lease() {
  if (pool_ == nullptr) return;
  pool_->finish();
  workers_->lent_.store(false, std::memory_order_release);
}

}  // namespace zark
