// WidenPipe: a larger buffer for a pipe that a conversion reads or writes.
//
// A pipe holds 64 KiB by default, so a conversion fed by `cat` or feeding the next stage
// of a pipeline wakes its partner, and is woken by it, every 64 KiB: on 200 MB that is
// thousands of context switches, which left the threads of a conversion waiting for input
// most of the time. With 1 MiB (what an unprivileged process may ask for by default) each
// side runs for longer at a stretch.
//
//   WidenPipe(fd);   // any descriptor; only a pipe is changed, and only if allowed
#ifndef WORDGRIST_CONVERSION_PIPE_CAPACITY_H_
#define WORDGRIST_CONVERSION_PIPE_CAPACITY_H_

#include <cstddef>

namespace wordgrist {

inline constexpr size_t kPipeCapacity = size_t{1} << 20;

// Asks for kPipeCapacity bytes of buffer when fd is a pipe that holds less. A refusal
// (the system's or the user's limit on pipe memory) leaves the pipe as it was: the
// conversion works the same, only with more wake-ups.
void WidenPipe(int fd);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_PIPE_CAPACITY_H_
