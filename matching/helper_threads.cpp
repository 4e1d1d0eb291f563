#include "matching/helper_threads.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace wordgrist {

namespace {

struct Helpers {
  std::mutex lock;
  std::condition_variable asked;
  std::deque<std::function<void()>> tasks;
  unsigned started = 0;
  unsigned idle = 0;
};

Helpers* theHelpers = nullptr;

// A fork copies the helpers' state but none of the helpers: the child starts with none,
// and the lock is held across the fork so that no helper holds it in the copy.
void BeforeFork() {
  theHelpers->lock.lock();
}
void AfterForkInParent() {
  theHelpers->lock.unlock();
}
void AfterForkInChild() {
  Helpers& h = *theHelpers;
  // The tasks' jobs belong to callers of the parent; their copies are left, not run.
  new (&h.tasks) std::deque<std::function<void()>>();
  new (&h.asked) std::condition_variable();
  h.started = 0;
  h.idle = 0;
  h.lock.unlock();
}

// Never destroyed: helpers may still wait on it while the process exits.
Helpers& TheHelpers() {
  static Helpers* helpers = [] {
    theHelpers = new Helpers;
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return theHelpers;
  }();
  return *helpers;
}

void Serve(Helpers& h) {
  std::unique_lock<std::mutex> lock(h.lock);
  for (;;) {
    ++h.idle;
    h.asked.wait(lock, [&h] { return !h.tasks.empty(); });
    --h.idle;
    std::function<void()> task = std::move(h.tasks.front());
    h.tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds is let go before the helper waits again
    lock.lock();
  }
}

}  // namespace

void HelperThreads::Lend(unsigned copies, const std::function<void()>& task) {
  Helpers& h = TheHelpers();
  std::lock_guard<std::mutex> lock(h.lock);
  for (unsigned i = 0; i < copies; ++i) {
    try {
      h.tasks.push_back(task);
    } catch (const std::bad_alloc&) {
      return;  // the caller does the rest itself
    }
    if (h.tasks.size() > h.idle && h.started < kMaxHelpers) {
      try {
        std::thread([&h] { Serve(h); }).detach();
        ++h.started;
      } catch (const std::system_error&) {
        // No thread now: the ones there are, and the caller, do the work.
      }
    }
  }
  h.asked.notify_all();
}

}  // namespace wordgrist
