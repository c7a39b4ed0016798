#include "support/workers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zark {
namespace {

// Each job records its number and the worker that ran it in its slot.
struct job_log {
  uint32_t depth;
  std::vector<uint64_t> jobs;
  std::vector<unsigned> workers;

  explicit job_log(uint32_t d) : depth(d), jobs(d, UINT64_MAX), workers(d, ~0u) {}

  static void work(void* context, uint64_t job, unsigned worker) {
    auto& log = *static_cast<job_log*>(context);
    log.jobs[job % log.depth] = job;
    log.workers[job % log.depth] = worker;
  }
};

// Posts `count` jobs, keeping at most `depth` outstanding, and checks each
// as it is awaited.
void run_jobs(worker_pool& pool, job_log& log, unsigned threads, uint64_t count) {
  uint64_t posted = 0;
  for (uint64_t job = 0; job < count; ++job) {
    while (posted < count && posted - job < log.depth) {
      log.jobs[posted % log.depth] = UINT64_MAX;
      pool.post();
      ++posted;
    }
    pool.await(job);
    ASSERT_EQ(log.jobs[job % log.depth], job);
    ASSERT_LT(log.workers[job % log.depth], threads);
  }
}

// One pool for use after use: the threads stay between uses, grow and
// shrink to the count asked, and every use numbers its jobs from 0 again,
// also after a use that ended with jobs never awaited.
TEST(worker_pool, ServesUseAfterUse) {
  worker_pool pool;
  for (unsigned threads : {3u, 3u, 1u, 5u, 2u}) {
    job_log log(2 * threads);
    ASSERT_EQ(pool.start(threads, log.depth, job_log::work, &log), threads);
    run_jobs(pool, log, threads, 100);
    // Jobs left behind: finish drops or completes them, and must not let
    // them count as done in the next use.
    for (uint32_t i = 0; i < log.depth; ++i) pool.post();
    pool.finish();
    EXPECT_EQ(pool.threads(), threads);
  }
  pool.stop();
  EXPECT_EQ(pool.threads(), 0u);
}

// The process's pool goes to one lease at a time and keeps its threads
// from one lease to the next.
TEST(worker_lease, LendsThePoolToOneUserAtATime) {
  {
    worker_lease first;
    ASSERT_NE(first.pool(), nullptr);
    {
      worker_lease second;
      EXPECT_EQ(second.pool(), nullptr);
    }
    job_log log(4);
    ASSERT_EQ(first.pool()->start(2, log.depth, job_log::work, &log), 2u);
    run_jobs(*first.pool(), log, 2, 10);
  }
  worker_lease again;
  ASSERT_NE(again.pool(), nullptr);
  EXPECT_EQ(again.pool()->threads(), 2u);
}

}  // namespace
}  // namespace zark
