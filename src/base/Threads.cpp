#include "base/Threads.h"

#include <sched.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

struct WorkerPool::Shared {
  // Tasks are coarse (a block's channel, a batch of frames), so claiming each
  // under the one mutex costs nothing measurable and keeps every field guarded.
  std::mutex mutex;
  std::condition_variable wake;      // workers: tasks to claim, or the pool ends
  std::condition_variable finished;  // the caller: the step's last task ended
  const std::function<void(int)>* task = nullptr;
  int count = 0;       // tasks of the current step
  int next = 0;        // the next task index to claim
  int unfinished = 0;  // tasks of the step not yet ended
  bool stopping = false;
  std::exception_ptr failure;
  std::vector<std::thread> workers;

  // Claims and runs tasks while any is left; called and returns with `lock` held.
  void work(std::unique_lock<std::mutex>& lock) {
    while (next < count) {
      const int index = next++;
      const std::function<void(int)>& current = *task;
      lock.unlock();
      std::exception_ptr error;
      try {
        current(index);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !failure) failure = error;
      if (--unfinished == 0) finished.notify_all();
    }
  }

  void workerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || next < count; });
      if (stopping) return;
      work(lock);
    }
  }
};

WorkerPool::WorkerPool(int threads)
    : threads_(threads < 1 ? 1 : threads), shared_(std::make_unique<Shared>()) {
  shared_->workers.reserve(static_cast<size_t>(threads_ - 1));
  for (int i = 1; i < threads_; ++i) {
    shared_->workers.emplace_back([shared = shared_.get()] { shared->workerLoop(); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  for (std::thread& worker : shared_->workers) worker.join();
}

void WorkerPool::run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  if (threads_ == 1 || count == 1) {
    std::exception_ptr failure;
    for (int i = 0; i < count; ++i) {
      try {
        task(i);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    return;
  }
  Shared& shared = *shared_;
  std::unique_lock lock(shared.mutex);
  shared.task = &task;
  shared.count = count;
  shared.next = 0;
  shared.unfinished = count;
  shared.failure = nullptr;
  shared.wake.notify_all();
  shared.work(lock);
  shared.finished.wait(lock, [&] { return shared.unfinished == 0; });
  shared.task = nullptr;
  shared.count = shared.next = 0;
  if (shared.failure) std::rethrow_exception(std::exchange(shared.failure, nullptr));
}
