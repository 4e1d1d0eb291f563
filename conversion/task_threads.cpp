#include "conversion/task_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace wordgrist {

void RunOnThreads(unsigned threads, size_t count, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  std::mutex failing;
  std::exception_ptr failed;
  // Each thread takes the next task until none is left: tasks of unequal cost, or a
  // thread the machine runs late, leave no other thread idle.
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failing);
        if (!failed) failed = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t extra = std::min<size_t>(std::max(threads, 1u), count) - (count > 0 ? 1 : 0);
  try {
    helpers.reserve(extra);
    for (size_t i = 0; i < extra; ++i) helpers.emplace_back(work);
  } catch (const std::exception&) {
    // No more threads (or no memory for one): the ones there are do it all.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace wordgrist
