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

// A context's pool goes to one lease at a time and keeps its threads from
// one lease to the next; a context of one thread has no pool to lend, and
// one without threads lends a pool that starts none.
TEST(worker_context, LendsItsPoolToOneUserAtATime) {
  worker_context workers(3);
  {
    worker_lease first(workers);
    ASSERT_NE(first.pool(), nullptr);
    {
      worker_lease second(workers);
      EXPECT_EQ(second.pool(), nullptr);
    }
    job_log log(4);
    ASSERT_EQ(first.pool()->start(2, log.depth, job_log::work, &log), 2u);
    run_jobs(*first.pool(), log, 2, 10);
  }
  worker_lease again(workers);
  ASSERT_NE(again.pool(), nullptr);
  EXPECT_EQ(again.pool()->threads(), 2u);

  worker_context one(1);
  EXPECT_EQ(worker_lease(one).pool(), nullptr);
  worker_context refusing = worker_context::without_threads(4);
  EXPECT_EQ(refusing.threads(), 4u);
  worker_lease refused(refusing);
  ASSERT_NE(refused.pool(), nullptr);
  job_log log(4);
  EXPECT_EQ(refused.pool()->start(3, log.depth, job_log::work, &log), 0u);
}

// Every user sizes its threads by the one budget: as many as fit beside
// what it shares, at least the calling thread, at most the count asked and
// what the pool holds besides the calling thread.
TEST(worker_context, ThreadsWithinTheBudget) {
  const struct {
    unsigned threads;
    size_t budget, per_thread, shared;
    unsigned expected;
  } cases[] = {
      {8, 1000, 100, 0, 8},   {8, 1000, 100, 500, 5}, {8, 1000, 300, 0, 3},
      {8, 1000, 2000, 0, 1},  {8, 1000, 100, 2000, 1}, {1, 1000, 1, 0, 1},
      {500, size_t{1} << 40, 1, 0, worker_pool::max_workers + 1},
  };
  for (const auto& c : cases) {
    worker_context workers(c.threads, c.budget);
    EXPECT_EQ(workers.threads_within(c.per_thread, c.shared), c.expected)
        << c.threads << " threads, " << c.budget << " bytes, " << c.per_thread << " a thread, " << c.shared;
  }
}

// A job that can use only so many threads, or that has a budget of its
// own, is sized by the same rule; a second thread is worth having only
// where more than one is asked for.
TEST(worker_context, ThreadsForOneJob) {
  const struct {
    unsigned threads;
    uint64_t budget, per_thread;
    unsigned most;
    unsigned expected;
  } cases[] = {
      {8, 1000, 100, 3, 3},   {8, 1000, 300, 5, 3},  {8, 1000, 100, 1, 1},  {8, 1000, 2000, 4, 1},
      {2, 1000, 100, 64, 2},  {100, 1000, 0, 64, 64}, {100, 1000, 0, 1000, worker_pool::max_workers + 1},
      {8, uint64_t{1} << 40, 1, 0, 1},
  };
  for (const auto& c : cases) {
    worker_context workers(c.threads, default_worker_memory);
    EXPECT_EQ(workers.threads_within_budget(c.budget, c.per_thread, c.most), c.expected)
        << c.threads << " threads, " << c.budget << " bytes, " << c.per_thread << " a thread, at most " << c.most;
    // The context's own budget, less what the job shares, by the same rule.
    worker_context budgeted(c.threads, static_cast<size_t>(c.budget) + 100);
    EXPECT_EQ(budgeted.threads_within(static_cast<size_t>(c.per_thread), 100, c.most), c.expected);
  }
  for (unsigned threads : {1u, 2u, 3u}) EXPECT_EQ(worker_context(threads).has_second_thread(), threads >= 2);
}

}  // namespace
}  // namespace zark
