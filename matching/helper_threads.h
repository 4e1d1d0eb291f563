// HelperThreads: threads kept for the life of the process, lent to calls that split
// their work, so that a program calling a conversion on threads many times (a Python
// loop, a test) starts a few threads once instead of new ones each call.
//
//   HelperThreads::Lend(3, [job] { TakeItems(*job); });  // up to 3 helpers run it
//
// A lent task may start late, or never (after fork only the forking thread is left in
// the child; when no thread can be started): a caller must do the work itself meanwhile
// and keep what a task touches alive until the task has run, as ForEachItem does with
// a shared job. Helpers never end; their number grows only while tasks wait and all are
// busy, up to kMaxHelpers.
#ifndef WORDGRIST_MATCHING_HELPER_THREADS_H_
#define WORDGRIST_MATCHING_HELPER_THREADS_H_

#include <functional>

namespace wordgrist {

class HelperThreads {
 public:
  static constexpr unsigned kMaxHelpers = 256;

  // Queues task copies times, starting helpers while more tasks wait than helpers idle.
  static void Lend(unsigned copies, const std::function<void()>& task);
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_HELPER_THREADS_H_
