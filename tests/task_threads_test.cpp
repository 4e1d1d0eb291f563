// RunOnThreads: every task runs once whatever the number of threads, the calling thread
// among those that run them, and a task's exception reaches the caller once all ended.
#include "conversion/task_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace wordgrist {
namespace {

TEST(TaskThreads, RunsEveryTaskOnceOnAtMostTheThreadsGiven) {
  struct Case {
    unsigned threads;
    size_t tasks;
  };
  const std::vector<Case> cases = {{1, 5}, {3, 1}, {3, 100}, {8, 7}, {64, 20}, {4, 0}};
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.threads) + " threads, " + std::to_string(c.tasks) + " tasks";
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[c.tasks + 1]());
    std::mutex seen;
    std::set<std::thread::id> threads;
    RunOnThreads(c.threads, c.tasks, [&](size_t i) {
      runs[i].fetch_add(1);
      {
        const std::lock_guard<std::mutex> hold(seen);
        threads.insert(std::this_thread::get_id());
      }
      // Long enough that every thread started has a task to take.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (size_t i = 0; i < c.tasks; ++i) EXPECT_EQ(runs[i].load(), 1) << label << ", task " << i;
    EXPECT_LE(threads.size(), std::min<size_t>(c.threads, c.tasks)) << label;
    if (c.threads == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()}) << label;
    }
  }
}

TEST(TaskThreads, ThrowsATasksExceptionOnceAllHaveEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(RunOnThreads(4, 50,
                            [&](size_t i) {
                              ended.fetch_add(1);
                              if (i == 17) throw std::runtime_error("task 17");
                            }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 50);
}

}  // namespace
}  // namespace wordgrist
