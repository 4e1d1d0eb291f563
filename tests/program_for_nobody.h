// ProgramForNobody: the program as the user nobody starts it, through setpriv
// (util-linux), for the tests of what another user may and may not do.
//
// A build under a folder nobody may not enter (a clone in a private folder, as CI makes
// one) is out of nobody's reach: a build for another processor, above all, starts by a
// wrapper script that nobody's shell cannot open there. So nobody runs a copy of the
// program, made in a fresh folder under /tmp that anyone may enter and removed with the
// object, and for such a build a copy of the wrapper that starts that copy.
//
//   ProgramForNobody nobody;
//   SKIP_UNLESS_NOBODY_RUNS(nobody.WhyNot(dir.path()));
//   ProgramRun run = RunProgramIn(dir.path(), nobody.Argv({"-I", "keys", ...}));
#ifndef WORDGRIST_TESTS_PROGRAM_FOR_NOBODY_H_
#define WORDGRIST_TESTS_PROGRAM_FOR_NOBODY_H_

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run_program.h"
#include "tests/temp_dir.h"

namespace wordgrist {

// What runs a command as nobody, with nobody's group and no other.
inline const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                   "--clear-groups"};

// As root in CI the tests as nobody must run: a skip there would hide that what another
// user may do was never tried.
inline bool NobodyMustRun() {
  const char* ci = std::getenv("CI");
  return geteuid() == 0 && ci != nullptr && std::string_view(ci) == "true";
}

// Skips the test with the reason why nobody cannot run the program ("" when it can), or
// fails it where NobodyMustRun.
#define SKIP_UNLESS_NOBODY_RUNS(why_expression)                                              \
  if (const std::string why = (why_expression); why.empty()) {                               \
  } else if (NobodyMustRun()) {                                                              \
    GTEST_FAIL() << why << " (as root with CI=true the tests as nobody must run, not skip)"; \
  } else                                                                                     \
    GTEST_SKIP() << why

class ProgramForNobody {
 public:
  ProgramForNobody() {
    // Only root can become nobody; WhyNot says so without a copy being made.
    if (geteuid() != 0) return;
    if (chmod(dir_.path().c_str(), 0755) != 0) throw std::runtime_error("chmod " + dir_.path());
    const std::string binary = dir_ / "wordgrist";
    std::filesystem::copy_file(WORDGRIST_BINARY, binary);
    MakeRunnable(binary);
    command_ = binary;
    if (std::string_view(WORDGRIST_EXE) != WORDGRIST_BINARY) {
      // The emulator's wrapper names the build's program: its copy names the copy.
      std::string wrapper = ReadFile(WORDGRIST_EXE);
      const std::string_view original = WORDGRIST_BINARY;
      for (size_t at = 0; (at = wrapper.find(original, at)) != std::string::npos;) {
        wrapper.replace(at, original.size(), binary);
        at += binary.size();
      }
      command_ = dir_.Write("wordgrist-emulated", wrapper);
      MakeRunnable(command_);
    }
  }

  // What nobody starts: the copy, or the copy of the wrapper.
  const std::string& command() const { return command_; }

  // Why nobody cannot run the program in dir, "" when it can: it must answer no
  // arguments with the program's own message. Status 2 alone does not tell: a shell
  // that cannot open a script nobody may not read ends with 2 as well.
  std::string WhyNot(const std::string& dir) const {
    if (geteuid() != 0) return "running as another user (nobody) needs root";
    if (getpwnam("nobody") == nullptr || getgrnam("nogroup") == nullptr) {
      return "no user nobody, group nogroup";
    }
    const ProgramRun probe = RunProgramIn(dir, Argv({}));
    if (probe.status == 127 && probe.err.find("setpriv") != std::string::npos &&
        probe.err.find("Permission denied") == std::string::npos) {
      return "setpriv is not installed (Debian package util-linux)";
    }
    if (probe.status != 2 ||
        probe.out.find("The wrong parametrs are used...") == std::string::npos) {
      std::string err = probe.err;
      while (!err.empty() && err.back() == '\n') err.pop_back();
      return "nobody cannot run " + command_ + ": " + err;
    }
    return "";
  }

  // The command line that runs the program with args as nobody.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = kAsNobody;
    argv.push_back(command_);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 private:
  // Anyone may read and run it.
  static void MakeRunnable(const std::string& path) {
    if (chmod(path.c_str(), 0755) != 0) throw std::runtime_error("chmod " + path);
  }

  TempDir dir_{"/tmp"};
  std::string command_ = WORDGRIST_EXE;
};

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_PROGRAM_FOR_NOBODY_H_
