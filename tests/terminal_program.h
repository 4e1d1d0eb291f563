// A program whose standard error is a terminal: the far side of a pseudo-terminal of a
// width the test sets, and may change while the program runs, as a user resizing the
// window would (the kernel then sends the program SIGWINCH).
//
//   TerminalProgram program({WORDGRIST_EXE, "--progress", ...}, dir.path(), 50);
//   std::string shown = program.ReadScreen(std::chrono::seconds(10));  // what came so far
//   program.SetColumns(30);
//   int status = program.Wait(&shown);   // appends the rest
//
// The terminal is raw: bytes come through as the program wrote them ('\n' stays '\n').
// Standard input is /dev/null, standard output /dev/null; SIGINT and SIGTERM are given
// their default actions, which a background job of a script would otherwise have
// ignored and handed down.
#ifndef WORDGRIST_TESTS_TERMINAL_PROGRAM_H_
#define WORDGRIST_TESTS_TERMINAL_PROGRAM_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/run_program.h"

namespace wordgrist {

class TerminalProgram {
 public:
  TerminalProgram(const std::vector<std::string>& argv, const std::string& dir,
                  unsigned short columns) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    const std::string slave = ptsname(master_);
    SetColumns(columns);
    std::vector<char*> args = ExecArgv(argv);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // In the child only async-signal-safe calls until exec. A new session, whose first
      // terminal opened becomes its controlling terminal: resizing it signals the child.
      if (setsid() < 0 || chdir(dir.c_str()) != 0) _exit(126);
      int terminal = open(slave.c_str(), O_RDWR);
      int null = open("/dev/null", O_RDWR);
      if (terminal < 0 || null < 0) _exit(126);
      struct termios raw;
      if (tcgetattr(terminal, &raw) != 0) _exit(126);
      cfmakeraw(&raw);
      if (tcsetattr(terminal, TCSANOW, &raw) != 0) _exit(126);
      if (dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
          dup2(terminal, STDERR_FILENO) < 0) {
        _exit(126);
      }
      EverySignalAtItsDefault();
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~TerminalProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait(nullptr);
    }
    if (master_ >= 0) close(master_);
  }
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The terminal's new width; the program, once started, learns of it by SIGWINCH.
  void SetColumns(unsigned short columns) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) throw std::runtime_error("TIOCSWINSZ failed");
  }

  // What the program has written on the terminal: waits up to within for a first byte,
  // then takes what follows until nothing more has come for quiet.
  std::string ReadScreen(std::chrono::milliseconds within,
                         std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    std::string got;
    int wait = static_cast<int>(within.count());
    for (;;) {
      pollfd p = {master_, POLLIN, 0};
      const int ready = poll(&p, 1, wait);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return got;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      // EIO: every descriptor of the far side is closed.
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
      wait = static_cast<int>(quiet.count());
    }
  }

  // Waits for the program's end, appending what it still wrote to *shown; returns the
  // exit status, or 128 + the signal that ended it.
  int Wait(std::string* shown) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (shown != nullptr) {
      *shown += ReadScreen(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_TERMINAL_PROGRAM_H_
