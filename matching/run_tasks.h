// RunTasks: how a caller lends threads to work the matching code splits into slices
// (the load of a compiled dictionary), which itself starts none.
#ifndef WORDGRIST_MATCHING_RUN_TASKS_H_
#define WORDGRIST_MATCHING_RUN_TASKS_H_

#include <cstddef>
#include <functional>

namespace wordgrist {

// Runs task(0), ..., task(count - 1), each once, in any order and on as many threads as
// the caller sees fit, and returns when all have. The tasks share nothing they write.
// Null: one after another on the calling thread.
using RunTasks = std::function<void(size_t count, const std::function<void(size_t)>& task)>;

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_RUN_TASKS_H_
