// The threads a call splits its work over are kept between calls, and a forked child,
// which has none of them, still gets all its work done.
#include "matching/helper_threads.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "matching/text_chunks.h"

namespace wordgrist {
namespace {

// Items long enough that helpers take some of them before the caller is through.
void Busy() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
  while (std::chrono::steady_clock::now() < until) {
  }
}

TEST(HelperThreads, AreKeptFromOneCallToTheNext) {
  std::mutex lock;
  std::set<long> workers;
  constexpr int kCalls = 60;
  for (int call = 0; call < kCalls; ++call) {
    std::vector<std::atomic<int>> done(32);
    ForEachItem(4, done.size(), [&](size_t i) {
      Busy();
      ++done[i];
      std::lock_guard<std::mutex> hold(lock);
      workers.insert(syscall(SYS_gettid));
    });
    for (const auto& d : done) ASSERT_EQ(d.load(), 1) << "call " << call;
  }
  // Helpers started for each call would give about three new threads a call (the
  // kernel does not hand a thread id out again soon); kept ones give a handful in all.
  EXPECT_GT(workers.size(), 1u) << "no helper ever took an item";
  EXPECT_LT(workers.size(), 40u);
}

// A child that waits for a lock a helper held at the fork never ends: each child gets
// ten seconds. One fork in about a dozen met a held lock before the fork was handled.
TEST(HelperThreads, AForkedChildWithoutThemStillGetsEveryItemDone) {
  for (int round = 0; round < 50; ++round) {
    // Helpers exist, and some are busy, when the process forks.
    std::atomic<size_t> before{0};
    ForEachItem(4, 16, [&](size_t) {
      Busy();
      ++before;
    });
    ASSERT_EQ(before.load(), 16u);
    HelperThreads::Lend(2, [] { Busy(); });
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::atomic<size_t> items{0};
      ForEachItem(4, 64, [&](size_t) { ++items; });
      std::atomic<size_t> again{0};
      ForEachItem(4, 64, [&](size_t) { ++again; });
      _exit(items == 64 && again == 64 ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(1000);
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "round " << round << ": the child hung";
    }
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
  }
}

}  // namespace
}  // namespace wordgrist
