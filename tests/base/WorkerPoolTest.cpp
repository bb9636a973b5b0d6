/*
 * Tests usableCores and WorkerPool by what callers can see. usableCores must match the process's
 * CPU affinity mask. run(count, task) must call the task once for each index from 0 to count-1 and
 * return only after all of them have ended. The parameterised tests repeat this for pools of 1, 2
 * and 4 threads, including a failing task whose exception leaves run after the other tasks finish,
 * with the pool still usable afterwards. Two fixed-size tests check that a two-thread pool runs
 * tasks on two distinct threads and that a one-thread pool runs them in index order on the caller.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Threads.h"

namespace {

TEST(UsableCoresTest, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // With pid 0, sched_getaffinity reads the calling thread's mask, so the expected value is the
  // number of CPUs this process may use, not how many the machine has.
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(usableCores(), CPU_COUNT(&set));
}

class WorkerPoolTest : public ::testing::TestWithParam<int> {};

TEST_P(WorkerPoolTest, RunsEveryTaskExactlyOnceAndWaitsForAll) {
  WorkerPool pool(GetParam());
  for (int count : {1, 2, 3, 7, 64}) {
    // Each index has its own atomic counter because tasks on several threads write at once; a
    // count other than 1 means a task was lost or run twice.
    std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
    pool.run(count, [&](int index) { runs[static_cast<size_t>(index)].fetch_add(1); });
    for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
  }
}

TEST_P(WorkerPoolTest, ManyShortStepsInARowLoseNoTask) {
  WorkerPool pool(GetParam());
  std::vector<long> sums(2, 0);
  long expected = 0;
  for (int step = 0; step < 2000; ++step) {
    // Each task writes only its own slot, so the plain longs need no lock. The lambda reads `step`
    // by reference, so the sums come out right only if run waits for both tasks before the loop
    // moves `step` on.
    pool.run(2, [&](int index) { sums[static_cast<size_t>(index)] += step; });
    expected += step;
  }
  EXPECT_EQ(sums[0], expected);
  EXPECT_EQ(sums[1], expected);
}

TEST_P(WorkerPoolTest, RethrowsATaskFailureAfterTheOthersEnded) {
  WorkerPool pool(GetParam());
  std::atomic<int> ended{0};
  EXPECT_THROW(pool.run(5,
                        [&](int index) {
                          if (index == 2) throw std::runtime_error("task 2 failed");
                          ended.fetch_add(1);
                        }),
               std::runtime_error);
  // Exactly the four tasks other than index 2 counted, and they had all ended by the time the
  // exception came out of run.
  EXPECT_EQ(ended.load(), 4);
  // The pool is still usable after a failed step.
  std::atomic<int> again{0};
  pool.run(3, [&](int) { again.fetch_add(1); });
  EXPECT_EQ(again.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerPoolTest, ::testing::Values(1, 2, 4));

TEST(WorkerPoolTest, UsesMoreThanOneThreadWhenItHasThem) {
  WorkerPool pool(2);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  // Each task waits until both have started, which one thread alone never sees.
  std::atomic<int> started{0};
  pool.run(2, [&](int) {
    started.fetch_add(1);
    while (started.load() < 2) std::this_thread::yield();
    std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
  });
  // Two distinct ids show the tasks ran at the same time on two threads.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(WorkerPoolTest, ASingleThreadRunsTasksInOrderOnTheCaller) {
  WorkerPool pool(1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  pool.run(4, [&](int index) {
    // With one thread, every task runs on the thread that called run, one after another.
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(index);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
