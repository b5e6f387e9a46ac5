// Work spread over threads: the converter's readers, the merging of their tables and the
// naming of the rows all hand out numbered pieces of work to as many threads as there are;
// and the memory of what is done with, given back on a thread of its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace referers {

// Runs `work(0)` to `work(count - 1)` on `jobs` threads (this one among them), each taking the
// next as it is free; returns once every piece is done. One piece or one job runs here alone.
inline void RunAtOnce(size_t count, int jobs, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next++) < count;)
      work(i);
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < jobs && size_t(t) < count; ++t)
    threads.emplace_back(run);
  run();
  for (std::thread& thread : threads)
    thread.join();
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
  // Gives back everything kept since the last Release.
  void Release() {
    if (!onThread_ || kept_.empty()) {
      kept_.clear();
      return;
    }
    threads_.emplace_back([held = std::move(kept_)]() mutable { held.clear(); });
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
