// PipeHolding: a stream whose whole input is already waiting in a pipe, so that it never
// pauses: a conversion's calling thread converts its first chunks, telling their matches
// one by one, and the threads take over where the stream has kept coming long enough.
//
//   int readEnd = -1;
//   std::string in = PipeHolding(input, readEnd);   // "/dev/fd/N"; "" when it cannot
//   ... convert in ...
//   close(readEnd);
#ifndef WORDGRIST_TESTS_PIPE_HOLDING_H_
#define WORDGRIST_TESTS_PIPE_HOLDING_H_

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace wordgrist {

// "" when the pipe cannot hold the input.
inline std::string PipeHolding(const std::string& input, int& readEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  if (fcntl(fds[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(input.size()) ||
      write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    close(fds[0]);
    close(fds[1]);
    return "";
  }
  close(fds[1]);
  readEnd = fds[0];
  return "/dev/fd/" + std::to_string(fds[0]);
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_PIPE_HOLDING_H_
