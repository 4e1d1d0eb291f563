// Helpers for tests that run programs: a runner that captures a program's standard
// output, standard error and exit status, in a scratch directory (TempDir).
//
//   TempDir dir;
//   dir.Write("keys", std::string("ab\0", 3));
//   ProgramRun run = RunWordgristIn(dir.path(), {"-I", "keys", ...});
//   EXPECT_EQ(run.status, 0);   // exit code, or 128 + signal as a shell reports it
//
// For a program that must be signalled while it runs, or fed its input bit by bit, start
// it as a StartedProgram (Send, ReadOutput, CloseInput) and finish it with Wait.
#ifndef WORDGRIST_TESTS_RUN_PROGRAM_H_
#define WORDGRIST_TESTS_RUN_PROGRAM_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/temp_dir.h"

namespace wordgrist {

// The small British-to-American dictionary most program tests use, as dir/keys and
// dir/repl: colour -> color, centre -> center.
inline void WriteSpellingDictionary(const TempDir& dir) {
  dir.Write("keys", std::string("colour\0centre\0", 14));
  dir.Write("repl", std::string("color\0center\0", 13));
}

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or 128 + the signal that ended the program

  // Standard error cut into lines, without their newlines.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// For a child about to exec a program: every signal as an interactive shell would hand
// it over: not SIGPIPE ignored, as this process has it after its first StartedProgram,
// nor SIGINT and SIGQUIT, as a script's background job has them (an ignored signal stays
// ignored across exec), nor any blocked. Async-signal-safe.
inline void EverySignalAtItsDefault() {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
  sigprocmask(SIG_SETMASK, &byDefault.sa_mask, nullptr);
}

// argv as execvp takes it, ended by a null pointer; made before the fork, since the child
// may make only async-signal-safe calls (no allocation) until it execs. It points into
// argv, which must outlive it.
inline std::vector<char*> ExecArgv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// A started program with pipes on its standard input, output and error.
class StartedProgram {
 public:
  // argv[0] is looked up in PATH when it holds no '/'. The program runs in dir.
  StartedProgram(const std::vector<std::string>& argv, const std::string& dir) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    std::vector<char*> args = ExecArgv(argv);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // In the child only async-signal-safe calls until exec.
      if (chdir(dir.c_str()) != 0) _exit(126);
      EverySignalAtItsDefault();
      // With a standard descriptor closed in the test, a pipe may already sit at its
      // place; it must then merely survive the exec.
      for (auto [from, to] : {std::pair{in[0], STDIN_FILENO}, std::pair{out[1], STDOUT_FILENO},
                              std::pair{err[1], STDERR_FILENO}}) {
        if (from == to ? fcntl(to, F_SETFD, 0) != 0 : dup2(from, to) < 0) _exit(126);
      }
      execvp(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // A program that stops reading its input must not kill the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
  }
  ~StartedProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to the program's standard input, which stays open for more.
  bool Send(const std::string& data) {
    for (size_t done = 0; done < data.size();) {
      ssize_t n = write(in_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Closes the program's standard input: it sees the end of its input.
  void CloseInput() { CloseFd(in_); }

  // What the program writes to standard output until it has written bytes more or the
  // time is up, whichever comes first.
  std::string ReadOutput(size_t bytes, std::chrono::milliseconds within) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (out_ >= 0 && got.size() < bytes) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(out_, buffer, std::min(sizeof buffer, bytes - got.size()));
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        CloseFd(out_);
      }
    }
    return got;
  }

  // Feeds input to standard input, closes it, collects output until the program ends.
  ProgramRun Wait(const std::string& input = {}) {
    ProgramRun run;
    size_t fed = 0;
    if (input.empty()) CloseFd(in_);
    if (in_ >= 0) fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
    while (out_ >= 0 || err_ >= 0) {
      pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      Drain(fds[0], out_, run.out);
      Drain(fds[1], err_, run.err);
      if (in_ >= 0 && fds[2].revents != 0) {
        ssize_t n = write(in_, input.data() + fed, input.size() - fed);
        if (n > 0) fed += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) fed = input.size();
        if (fed == input.size()) CloseFd(in_);
      }
    }
    CloseFd(in_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return run;
  }

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  static void Drain(const pollfd& p, int& fd, std::string& to) {
    if (fd < 0 || p.revents == 0) return;
    char buffer[65536];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      to.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      CloseFd(fd);
    }
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
};

inline ProgramRun RunProgramIn(const std::string& dir, const std::vector<std::string>& argv,
                               const std::string& input = {}) {
  return StartedProgram(argv, dir).Wait(input);
}

// Runs the built wordgrist with these arguments (the program name is added).
inline ProgramRun RunWordgristIn(const std::string& dir, std::vector<std::string> args,
                                 const std::string& input = {}) {
  args.insert(args.begin(), WORDGRIST_EXE);
  return RunProgramIn(dir, args, input);
}

// The write end of a FIFO, opened once a program has opened its read end (within a
// minute); -1 if it never does.
inline int OpenFifoForWriting(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_RUN_PROGRAM_H_
