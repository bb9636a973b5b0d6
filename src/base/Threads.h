#pragma once

#include <functional>
#include <memory>

// The CPUs this process may run on: its affinity mask, which is also what a
// cluster's allocation or `taskset` gives it, not the machine's count. At least 1.
int usableCores();

// Runs the independent tasks of one step (a block's channels, a batch of
// frames) on a fixed set of threads: the caller's and threads - 1 workers kept
// for the pool's life, so a step costs a wake-up, not a thread start.
class WorkerPool {
 public:
  // threads >= 1; 1 runs every task on the caller's thread, in order.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const noexcept { return threads_; }

  // Runs task(0) ... task(count - 1), each exactly once, spread over the
  // threads, and returns when all have finished. A task may run on any thread,
  // so tasks must not share what they write. If tasks throw, the first
  // exception is rethrown here once every task has ended.
  void run(int count, const std::function<void(int)>& task);

 private:
  struct Shared;
  const int threads_;
  std::unique_ptr<Shared> shared_;
};
