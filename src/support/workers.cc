#include "support/workers.h"

#include <string>

namespace zark {

namespace {

unsigned chosen_count = 0;       // set_thread_count's, 0 for none
unsigned environment_count = 0;  // ZARK_THREADS or the processors, once found
bool environment_read = false;

// ZARK_THREADS when it is a number from 1, else 0.
unsigned count_from_environment() {
  std::string value;
  if (!platform::environment_variable("ZARK_THREADS", value) || value.empty() || value.size() > 6) return 0;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

unsigned thread_count() {
  if (chosen_count != 0) return chosen_count;
  if (!environment_read) {
    environment_count = count_from_environment();
    if (environment_count == 0) environment_count = platform::available_processors();
    environment_read = true;
  }
  return environment_count != 0 ? environment_count : 1;
}

void set_thread_count(unsigned count) { chosen_count = count; }

unsigned worker_pool::start(unsigned workers, uint32_t depth, work_function work, void* context) {
  stop();
  if (workers > max_workers) workers = max_workers;
  if (workers == 0 || depth == 0 || depth > max_depth) return 0;
  mutex_ = platform::create_mutex();
  work_ready_ = platform::create_condition();
  job_done_ = platform::create_condition();
  if (mutex_ == nullptr || work_ready_ == nullptr || job_done_ == nullptr) {
    stop();
    return 0;
  }
  work_ = work;
  context_ = context;
  depth_ = depth;
  for (uint32_t i = 0; i < depth; ++i) done_[i] = 0;
  posted_ = taken_ = 0;
  awaited_ = UINT64_MAX;
  idle_ = 0;
  stopping_ = false;
  for (unsigned i = 0; i < workers; ++i) {
    seats_[i] = worker_seat{this, i};
    threads_[i] = platform::start_thread(worker_main, &seats_[i]);
    // Fewer threads than asked still do the work, only slower.
    if (threads_[i] == nullptr) break;
    ++started_;
  }
  if (started_ == 0) stop();
  return started_;
}

void worker_pool::post() {
  platform::lock_mutex(mutex_);
  ++posted_;
  const bool wake = idle_ > 0;
  platform::unlock_mutex(mutex_);
  if (wake) platform::wake_one(work_ready_);
}

void worker_pool::await(uint64_t job) {
  platform::lock_mutex(mutex_);
  while (done_[job % depth_] != job + 1) {
    awaited_ = job;
    platform::wait_condition(job_done_, mutex_);
  }
  awaited_ = UINT64_MAX;
  platform::unlock_mutex(mutex_);
}

void worker_pool::await_helping(uint64_t job, unsigned helper) {
  platform::lock_mutex(mutex_);
  while (done_[job % depth_] != job + 1) {
    if (taken_ < posted_) {
      const uint64_t next = taken_++;
      platform::unlock_mutex(mutex_);
      work_(context_, next, helper);
      platform::lock_mutex(mutex_);
      done_[next % depth_] = next + 1;
      continue;
    }
    awaited_ = job;
    platform::wait_condition(job_done_, mutex_);
  }
  awaited_ = UINT64_MAX;
  platform::unlock_mutex(mutex_);
}

void worker_pool::stop() {
  if (started_ > 0) {
    platform::lock_mutex(mutex_);
    stopping_ = true;
    platform::unlock_mutex(mutex_);
    platform::wake_all(work_ready_);
    for (unsigned i = 0; i < started_; ++i) {
      platform::join_thread(threads_[i]);
      threads_[i] = nullptr;
    }
    started_ = 0;
  }
  platform::destroy_condition(job_done_);
  platform::destroy_condition(work_ready_);
  platform::destroy_mutex(mutex_);
  job_done_ = work_ready_ = nullptr;
  mutex_ = nullptr;
}

void worker_pool::worker_main(void* argument) {
  const auto* seat = static_cast<const worker_seat*>(argument);
  seat->pool->serve(seat->number);
}

void worker_pool::serve(unsigned worker) {
  platform::lock_mutex(mutex_);
  for (;;) {
    if (stopping_) break;
    if (taken_ == posted_) {
      ++idle_;
      platform::wait_condition(work_ready_, mutex_);
      --idle_;
      continue;
    }
    const uint64_t job = taken_++;
    platform::unlock_mutex(mutex_);
    work_(context_, job, worker);
    platform::lock_mutex(mutex_);
    done_[job % depth_] = job + 1;
    if (awaited_ == job) platform::wake_one(job_done_);
  }
  platform::unlock_mutex(mutex_);
}

}  // namespace zark
