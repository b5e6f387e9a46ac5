// Work spread over threads: the converter's readers, the merging of their tables and the
// naming of the rows all hand out numbered pieces of work to as many threads as there are;
// and the memory of what is done with, given back on a thread of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace referers {

// Threads kept for RunAtOnce, each waiting for its next task once it is done with one: a run's
// last steps hand out work to every core a dozen times in a fifth of a second, and starting
// and ending 14 threads each time took about a millisecond. A task is given to a waiting
// thread, or to a new one when none waits, so that a task that itself runs work at once never
// waits for a thread. The threads are never ended: they wait until the process ends.
class WaitingThreads {
public:
  static WaitingThreads& Shared() {
    static WaitingThreads* threads = new WaitingThreads; // never destroyed, as its threads
    return *threads;
  }

  // Runs `task` on a waiting thread, or a new one.
  void Run(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waiting_.empty()) {
      lock.unlock();
      Waiter* waiter = new Waiter; // the thread's own, for as long as the process runs
      waiter->task = std::move(task);
      std::thread([this, waiter] { Serve(waiter); }).detach();
      return;
    }
    Waiter* waiter = waiting_.back();
    waiting_.pop_back();
    lock.unlock();
    {
      std::lock_guard<std::mutex> held(waiter->mutex);
      waiter->task = std::move(task);
    }
    waiter->given.notify_one();
  }

private:
  struct Waiter {
    std::mutex mutex;
    std::condition_variable given;
    std::function<void()> task; // empty while it waits
  };

  // A thread's life: its task, then waiting for the next.
  void Serve(Waiter* waiter) {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(waiter->mutex);
        waiter->given.wait(lock, [waiter] { return bool(waiter->task); });
        task = std::move(waiter->task);
        waiter->task = nullptr;
      }
      task();
      task = nullptr; // what it holds goes before the thread waits again
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(waiter);
    }
  }

  std::mutex mutex_;
  std::vector<Waiter*> waiting_;
};

// Runs `work(0)` to `work(count - 1)` on `jobs` threads (this one among them, the others kept
// waiting between calls: WaitingThreads), each taking the next as it is free; returns once
// every piece is done. One piece or one job runs here alone.
inline void RunAtOnce(size_t count, int jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next++) < count;)
      work(i);
  };
  const size_t threads = std::min(size_t(std::max(jobs, 1)), count);
  const size_t helpers = threads > 0 ? threads - 1 : 0;
  if (helpers == 0) {
    run();
    return;
  }
  std::mutex mutex;
  std::condition_variable done;
  size_t running = helpers;
  for (size_t t = 0; t < helpers; ++t)
    WaitingThreads::Shared().Run([&] {
      run();
      // Told under the lock, so that this call's state is not gone before the helper is done
      // with it.
      std::lock_guard<std::mutex> lock(mutex);
      if (--running == 0)
        done.notify_one();
    });
  // Should a piece here fail, the others still read this call's state: they finish first.
  auto waitForHelpers = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return running == 0; });
  };
  try {
    run();
  } catch (...) {
    next = count;
    waitForHelpers();
    throw;
  }
  waitForHelpers();
}

// Memory given back while the work goes on, rather than where the work waits for it: the
// tables of rows that the last steps are done with are a hundred megabytes and more, which took
// tens of milliseconds to give back, and given back on many threads at once they waited on one
// another in the system. What Keep takes is held until Release, which gives it all back on a
// thread of its own (or there and then, `onThread` false: one job); the destructor waits for
// every such thread, so nothing outlives its owner.
class MemoryRelease {
public:
  explicit MemoryRelease(bool onThread) : onThread_(onThread) {}
  MemoryRelease(const MemoryRelease&) = delete;
  MemoryRelease& operator=(const MemoryRelease&) = delete;
  ~MemoryRelease() { Wait(); }

  // Holds `thing` until Release.
  template <typename Thing> void Keep(Thing thing) {
    kept_.push_back(std::make_shared<Thing>(std::move(thing)));
  }
  // Gives back everything kept since the last Release; with `unused`, on a thread, then also
  // the memory that the heap holds unused, freed by any thread before: it stays the process's
  // to the end otherwise, and the system's taking back of its pages when the process ends took
  // most of the end's time (some 7 ms for 70 MB).
  void Release(bool unused = false) {
    if (!onThread_ || (kept_.empty() && !unused)) {
      kept_.clear();
      return;
    }
    threads_.emplace_back([held = std::move(kept_), unused]() mutable {
      held.clear();
      if (unused)
        malloc_trim(0);
    });
    kept_.clear();
  }
  // Returns once everything released is given back.
  void Wait() {
    for (std::thread& thread : threads_)
      thread.join();
    threads_.clear();
  }

private:
  bool onThread_;
  std::vector<std::shared_ptr<void>> kept_;
  std::vector<std::thread> threads_;
};

} // namespace referers
