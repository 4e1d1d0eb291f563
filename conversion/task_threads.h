// RunOnThreads: a batch of independent tasks shared out among a few threads, for work
// that is split into slices (the checks of a compiled dictionary as it is loaded).
//
//   RunOnThreads(4, slices, [&](size_t i) { sums[i] = Sum(slice(i)); });
#ifndef WORDGRIST_CONVERSION_TASK_THREADS_H_
#define WORDGRIST_CONVERSION_TASK_THREADS_H_

#include <cstddef>
#include <functional>

namespace wordgrist {

// task(0) ... task(count - 1), each once, on up to threads threads, the calling one
// among them, and returns when all have ended. A thread that cannot be started leaves its
// share to the others; an exception a task throws is thrown again here once all have
// ended (the first one, if several throw).
void RunOnThreads(unsigned threads, size_t count, const std::function<void(size_t)>& task);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_TASK_THREADS_H_
