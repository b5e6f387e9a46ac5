// Work spread over threads: the converter's readers, the merging of their tables and the
// naming of the rows all hand out numbered pieces of work to as many threads as there are.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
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

} // namespace referers
