// The program as a stage of a pipeline: a filter from standard input to standard output,
// stopped by a signal in mid-stream, and run many at once by GNU parallel and xargs -P.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

TEST(PipeFilter, StandardInputToStandardOutputAndNothingElse) {
  struct Case {
    const char* name;
    std::string input;
    std::string output;
  };
  // Lines of odd length, so that keys fall across every kind of read boundary.
  const Case cases[] = {
      {"empty", "", ""},
      {"one line", "colour centre\n", "color center\n"},
      {"far more than a pipe holds", Repeat("a colour, a centre.\n", 20000),
       Repeat("a color, a center.\n", 20000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    ProgramRun run = RunWordgristIn(
        dir.path(), {"-I", "keys", "-O", "repl", "-o", "/dev/stdout", "/dev/stdin"}, c.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == c.output) << "output of " << run.out.size() << " bytes";
    EXPECT_EQ(dir.AllPaths(), (std::set<std::string>{"keys", "repl"}));
  }
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, MidConversionLeavesNoTemporaryAndDiesOfTheSignal) {
  const int signal = GetParam();
  TempDir dir;
  WriteSpellingDictionary(dir);
  ASSERT_EQ(mkfifo((dir / "input").c_str(), 0600), 0);
  const std::set<std::string> before = dir.AllPaths();

  StartedProgram program({WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out.txt", "input"},
                         dir.path());
  int fifo = OpenFifoForWriting(dir / "input");
  ASSERT_GE(fifo, 0) << "the program never opened its input";
  std::string chunk = Repeat("colour centre ", 10000);
  ASSERT_EQ(write(fifo, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));

  // The conversion is under way once its temporary output exists; the input stays open,
  // so the program waits for more.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dir.AllPaths().size() == before.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(dir.AllPaths().size(), before.size() + 1) << "no temporary output appeared";

  kill(program.pid(), signal);
  ProgramRun run = program.Wait();
  close(fifo);

  EXPECT_EQ(run.status, 128 + signal);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(dir.AllPaths(), before);  // neither the temporary nor out.txt
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

bool HaveGnuParallel() {
  TempDir dir;
  ProgramRun run = RunProgramIn(dir.path(), {"parallel", "--version"});
  return run.status == 0 && run.out.find("GNU parallel") != std::string::npos;
}

// Runs one of the README's recipes for many files on a hundred files.
class ManyAtOnce : public testing::Test {
 protected:
  void SetUp() override {
    WriteSpellingDictionary(dir_);
    dir_.MakeDir("out");
    for (int i = 0; i < kFiles; ++i) {
      inputs_.push_back("in/f" + std::to_string(i) + ".txt");
      dir_.Write(inputs_.back(), "file " + std::to_string(i) + ": colour centre\n");
    }
  }

  void RunAndExpectAllConverted(std::vector<std::string> argv) {
    argv.insert(argv.end(), inputs_.begin(), inputs_.end());
    ProgramRun run = RunProgramIn(dir_.path(), argv);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir_.List("out").size(), static_cast<size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
      std::string name = "out/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(dir_.Read(name), "file " + std::to_string(i) + ": color center\n") << name;
    }
  }

  static constexpr int kFiles = 100;
  const std::string exe_ = WORDGRIST_EXE;
  TempDir dir_;
  std::vector<std::string> inputs_;
};

TEST_F(ManyAtOnce, XargsRunningSeveralAtOnce) {
  RunAndExpectAllConverted(
      {"sh", "-c",
       "printf '%s\\0' \"$@\" | xargs -0 -n 7 -P 4 '" + exe_ + "' -I keys -O repl -o 'out/*'",
       "sh"});
}

TEST_F(ManyAtOnce, GnuParallelOneStreamPerFile) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  RunAndExpectAllConverted(
      {"parallel", exe_ + " -I keys -O repl -o /dev/stdout /dev/stdin < {} > out/{/}", ":::"});
}

TEST_F(ManyAtOnce, GnuParallelManyFilesPerRun) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed";
  RunAndExpectAllConverted(
      {"parallel", "-q", "-X", exe_, "-I", "keys", "-O", "repl", "-o", "out/*", ":::"});
}

}  // namespace
}  // namespace wordgrist
