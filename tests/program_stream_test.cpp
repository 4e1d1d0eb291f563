// The program as a stage of a pipeline: a filter from standard input to standard output,
// that keeps pace with a slow input, whose messages then keep out of the data, with
// standard streams closed, stopped by a signal in mid-stream, showing its progress, and
// run many at once by GNU parallel and xargs -P.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_program.h"
#include "tests/terminal_program.h"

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

// `(echo colour; sleep 2; echo grey) | wordgrist ... -o - -` shows "color" at once: what
// has come is written as soon as more would have to be waited for, but for the bytes that
// may still begin a key, which wait for more input or its end. Each step sends its bytes
// and then waits (up to a deadline that only a hung program reaches) for the output to
// have grown to what the step says, and no further.
TEST(PipeFilter, WritesWhatHasArrivedWithoutWaitingForMore) {
  struct Step {
    std::string send;
    std::string shown;  // all the output so far
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string atEnd;  // the whole output once the input ends
  };
  const Case cases[] = {
      {"lines", {{"colour\n", "color\n"}, {"grey centre\n", "color\ngrey center\n"}}, ""},
      {"a key cut by a pause waits", {{"a col", "a "}, {"our", "a color"}}, "a color"},
      {"the start of a key waits for the end of the input", {{"a centr", "a "}}, "a centr"},
      {"what can no longer begin a key does not wait", {{"a cold", "a cold"}}, "a cold"},
  };
  for (const char* threads : {"1", "4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      TempDir dir;
      WriteSpellingDictionary(dir);
      StartedProgram program(
          {WORDGRIST_EXE, "-j", threads, "-I", "keys", "-O", "repl", "-o", "-", "-"}, dir.path());
      std::string shown;
      for (const Step& step : c.steps) {
        ASSERT_TRUE(program.Send(step.send));
        shown += program.ReadOutput(step.shown.size() - shown.size(), std::chrono::seconds(20));
        ASSERT_EQ(shown, step.shown);
        EXPECT_EQ(program.ReadOutput(1, std::chrono::milliseconds(200)), "") << "held back";
      }
      program.CloseInput();
      ProgramRun run = program.Wait();
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(shown + run.out, c.atEnd.empty() ? c.steps.back().shown : c.atEnd);
    }
  }
}

// Runs the program through sh with a redirection of its standard streams, such as ">&-".
ProgramRun RunRedirected(const TempDir& dir, const std::string& redirection,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + redirection, WORDGRIST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgramIn(dir.path(), argv);
}

// Each of the three messages, with an output that is standard output under each of its
// names and with one that is a file: with the former the message goes to standard error,
// unchanged, and standard output carries nothing.
TEST(Messages, GoToStandardErrorWhenStandardOutputIsTheOutput) {
  struct Trigger {
    const char* name;
    std::vector<std::string> before, after;  // the arguments around "-o OUTPUT"
    std::string message;
  };
  const Trigger triggers[] = {
      {"empty dictionary", {"-I", "empty", "-O", "empty"}, {"a.txt"}, "2\n"},
      {"wrong parameters",
       {"-I", "keys", "-O", "repl"},
       {"a.txt", "-x"},
       "\a\nThe wrong parametrs are used...\n"},
      {"several inputs without a mask",
       {"-I", "keys", "-O", "repl"},
       {"a.txt", "b.txt"},
       "\a\nFor more then one input file You mast use outputpath witch mask *\n"},
      // -o where it is wrong still says where the user reads the data.
      {"--in-place with -o",
       {"-I", "keys", "-O", "repl", "--in-place"},
       {"a.txt"},
       "\a\nThe wrong parametrs are used...\n"},
      {"--check with -o",
       {"--check", "-I", "keys", "-O", "repl"},
       {},
       "\a\nThe wrong parametrs are used...\n"},
  };
  struct Output {
    const char* path;
    bool isStandardOutput;
    const char* redirection;  // of the program's standard output into dir/result
  };
  const Output outputs[] = {
      {"-", true, ""},           {"/dev/stdout", true, ""},
      {"/dev/fd/1", true, ""},   {"/proc/self/fd/1", true, ""},
      {"stdout.link", true, ""}, {"result", true, ">result"},
      {"out.txt", false, ""},    {"out.txt", false, ">result"},
  };
  for (const Trigger& t : triggers) {
    for (const Output& o : outputs) {
      SCOPED_TRACE(std::string(t.name) + ", -o " + o.path + " " + o.redirection);
      TempDir dir;
      WriteSpellingDictionary(dir);
      dir.Write("empty", "");
      dir.Write("a.txt", "colour\n");
      dir.Write("b.txt", "centre\n");
      ASSERT_EQ(symlink("/dev/stdout", (dir / "stdout.link").c_str()), 0);
      std::vector<std::string> args = t.before;
      args.insert(args.end(), {"-o", o.path});
      args.insert(args.end(), t.after.begin(), t.after.end());

      ProgramRun run = RunRedirected(dir, o.redirection, args);
      const std::string out = *o.redirection != '\0' ? dir.Read("result") : run.out;

      EXPECT_NE(run.status, 0);
      EXPECT_EQ(out, o.isStandardOutput ? "" : t.message);
      EXPECT_EQ(run.err.substr(0, t.message.size()) == t.message, o.isStandardOutput) << run.err;
      EXPECT_FALSE(dir.Exists("out.txt"));
    }
  }
}

// A standard descriptor closed at start is reported as closed when named, and no file the
// program opens takes its place.
TEST(ClosedStandardStreams, AreReportedAsClosedAndNeverHandedOut) {
  struct Case {
    const char* name;
    const char* redirection;
    std::vector<std::string> args;  // after the dictionary
    int status;
    std::vector<std::string> err;
    std::string output;  // what out.txt holds afterwards; "" when it must not exist
  };
  const Case cases[] = {
      {"standard output closed, named as the output",
       ">&-",
       {"-o", "/dev/stdout", "a.txt"},
       1,
       {"wordgrist: /dev/stdout: standard output is closed"},
       ""},
      {"standard input and output closed, standard output named by number",
       "<&- >&-",
       {"-o", "/dev/fd/1", "a.txt"},
       1,
       {"wordgrist: /dev/fd/1: standard output is closed"},
       ""},
      {"standard output closed, a file as the output",
       ">&-",
       {"-o", "out.txt", "a.txt"},
       0,
       {},
       "color\n"},
      {"standard input closed, named as the input",
       "<&-",
       {"-o", "out.txt", "/dev/stdin"},
       1,
       {"wordgrist: /dev/stdin: standard input is closed"},
       ""},
      {"a descriptor that is not open",
       "7>&-",
       {"-o", "/dev/fd/7", "a.txt"},
       1,
       {"wordgrist: /dev/fd/7: descriptor 7 is not open"},
       ""},
      // The program itself holds the input at descriptor 3 while it opens the output.
      {"the program's own descriptor",
       "3>&-",
       {"-o", "/proc/self/fd/3", "a.txt"},
       1,
       {"wordgrist: /proc/self/fd/3: descriptor 3 is not open"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("a.txt", "colour\n");
    std::vector<std::string> args = {"-I", "keys", "-O", "repl"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    ProgramRun run = RunRedirected(dir, c.redirection, args);

    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.ErrLines(), c.err);
    EXPECT_EQ(dir.Read("a.txt"), "colour\n");
    EXPECT_EQ(dir.Read("out.txt"), c.output);
    EXPECT_EQ(dir.Exists("out.txt"), !c.output.empty());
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

// --progress shows a line on standard error, rewritten in place, ended once the input is
// done; the converted bytes are the same as without it. A regular file's line has its
// size and percentage, a stream's the bytes so far; a stream that pauses for longer than
// the time between two updates shows one before it ends.
TEST(Progress, IsShownOnStandardErrorAndChangesNoByteOfTheOutput) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  const std::string text = Repeat("a colour, a centre, nothing else.\n", 300000);  // 10 MiB
  const std::string converted = Repeat("a color, a center, nothing else.\n", 300000);
  dir.Write("big.txt", text);
  const std::vector<std::string> dict = {"-I", "keys", "-O", "repl"};
  const std::regex line(R"(wordgrist: (big\.txt|-): \d+\.\d [KM]iB( of 9\.7 MiB \(\d+%\))?)"
                        R"((, \d+\.\d MiB/s)?(, .* left)? *)");
  const std::regex last(R"(wordgrist: (big\.txt: 9\.7 MiB \(100%\)|-: 9\.7 MiB) in \d+\.\d s)"
                        R"((, \d+\.\d MiB/s)? *)");
  // The updates before the last, each after its '\r'; false if standard error holds more.
  auto updates = [&](const std::string& err, size_t& count) {
    count = 0;
    if (err.empty() || err[0] != '\r' || err.back() != '\n') return false;
    const std::string body = err.substr(1, err.size() - 2);
    size_t start = 0;
    for (size_t cr; (cr = body.find('\r', start)) != std::string::npos; start = cr + 1) {
      if (!std::regex_match(body.substr(start, cr - start), line)) return false;
      ++count;
    }
    return std::regex_match(body.substr(start), last);
  };

  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    std::vector<std::string> args = dict;
    args.insert(args.end(), {"-j", threads, "--progress", "-o", "out.txt", "big.txt"});
    ProgramRun file = RunWordgristIn(dir.path(), args);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.out, "");
    size_t count = 0;
    EXPECT_TRUE(updates(file.err, count)) << file.err;
    EXPECT_TRUE(dir.Read("out.txt") == converted);
  }

  // Standard input, in two parts some time apart: an update comes in between.
  StartedProgram program(
      {WORDGRIST_EXE, "-I", "keys", "-O", "repl", "--progress", "-o", "out.txt", "-"}, dir.path());
  ASSERT_TRUE(program.Send(text.substr(0, text.size() / 2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(program.Send(text.substr(text.size() / 2)));
  program.CloseInput();
  ProgramRun stream = program.Wait();
  EXPECT_EQ(stream.status, 0);
  size_t count = 0;
  EXPECT_TRUE(updates(stream.err, count)) << stream.err;
  EXPECT_GE(count, 1u);
  EXPECT_EQ(stream.out, "");
  EXPECT_TRUE(dir.Read("out.txt") == converted);

  // Without --progress, standard error not being a terminal, nothing is shown.
  std::vector<std::string> quiet = dict;
  quiet.insert(quiet.end(), {"-o", "out.txt", "big.txt"});
  EXPECT_EQ(RunWordgristIn(dir.path(), quiet).err, "");
}

// The rows a terminal shows of what was written to it: cut at every '\r' and '\n'.
std::vector<std::string> Rows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find_first_of("\r\n", start)) != std::string::npos;
       start = end + 1) {
    if (end > start) rows.push_back(screen.substr(start, end - start));
  }
  if (start < screen.size()) rows.push_back(screen.substr(start));
  return rows;
}

// A conversion on a terminal whose input is a FIFO with a long name, fed in pieces far
// enough apart for the progress line to show after each.
class FifoOnTerminal {
 public:
  static constexpr const char* kInput =
      "a-folder-with-a-long-name/and-a-file-with-a-longer-name-still.txt";
  // Longer than the 250 ms between updates, and than the 300 ms ReadScreen waits for the
  // line a piece brings.
  static constexpr auto kApart = std::chrono::milliseconds(400);

  explicit FifoOnTerminal(unsigned short columns) {
    WriteSpellingDictionary(dir);
    dir.MakeDir("a-folder-with-a-long-name");
    if (mkfifo((dir / kInput).c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    program = std::make_unique<TerminalProgram>(
        std::vector<std::string>{WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-j", "1", "--progress",
                                 "-o", "out.txt", kInput},
        dir.path(), columns);
    fifo_ = OpenFifoForWriting(dir / kInput);
    if (fifo_ < 0) throw std::runtime_error("the program never opened its input");
  }
  ~FifoOnTerminal() { EndInput(); }
  FifoOnTerminal(const FifoOnTerminal&) = delete;
  FifoOnTerminal& operator=(const FifoOnTerminal&) = delete;

  // A piece after a pause; true when the FIFO took it all.
  bool Feed() {
    std::this_thread::sleep_for(kApart);
    const std::string piece = Repeat("a colour, a centre.\n", 1000);
    for (size_t done = 0; done < piece.size();) {
      const ssize_t n = write(fifo_, piece.data() + done, piece.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void EndInput() {
    if (fifo_ >= 0) close(fifo_);
    fifo_ = -1;
  }

  TempDir dir;
  std::unique_ptr<TerminalProgram> program;

 private:
  int fifo_ = -1;
};

// Each update fits the terminal's width with its last column free, so that it is
// rewritten on its row instead of wrapping onto a new one; a resized window is followed
// from the next update on.
TEST(ProgressOnTerminal, FitsTheWidthAndFollowsAResize) {
  FifoOnTerminal run(50);
  ASSERT_TRUE(run.Feed());
  ASSERT_TRUE(run.Feed());
  const std::string wide = run.program->ReadScreen(std::chrono::seconds(20));
  run.program->SetColumns(30);
  ASSERT_TRUE(run.Feed());
  std::string narrow = run.program->ReadScreen(std::chrono::seconds(20));
  run.EndInput();
  EXPECT_EQ(run.program->Wait(&narrow), 0);

  // The name is too long for either width, so every row fills it to its last column.
  ASSERT_FALSE(Rows(wide).empty()) << wide;
  for (const std::string& row : Rows(wide)) {
    EXPECT_EQ(row.size(), 49u) << row;
    EXPECT_EQ(row.rfind("wordgrist: ...", 0), 0u) << row;
  }
  ASSERT_FALSE(Rows(narrow).empty()) << narrow;
  for (const std::string& row : Rows(narrow)) EXPECT_EQ(row.size(), 29u) << row;
  EXPECT_EQ(narrow.back(), '\n');
  EXPECT_EQ(run.dir.Read("out.txt"), Repeat("a color, a center.\n", 3000));
}

// A run stopped by a signal while its line shows ends the line, so that what comes next
// on the terminal starts a row of its own.
TEST(ProgressOnTerminal, IsEndedByANewlineWhenTheRunIsInterrupted) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    FifoOnTerminal run(60);
    ASSERT_TRUE(run.Feed());
    ASSERT_TRUE(run.Feed());
    std::string screen = run.program->ReadScreen(std::chrono::seconds(20));
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.find('\n'), std::string::npos) << "the line is ended while it shows";
    kill(run.program->pid(), signal);
    EXPECT_EQ(run.program->Wait(&screen), 128 + signal);
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen.back(), '\n') << screen;
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << screen;
    EXPECT_FALSE(run.dir.Exists("out.txt"));
  }
}

bool HaveGnuParallel() {
  TempDir dir;
  ProgramRun run = RunProgramIn(dir.path(), {"parallel", "--version"});
  return run.status == 0 && run.out.find("GNU parallel") != std::string::npos;
}

// Runs one of the README's recipes for many files on a hundred files.
class ManyAtOnce : public testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("d.tsv", "colour\tcolor\ncentre\tcenter\n");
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
       "printf '%s\\0' \"$@\" | xargs -0 -n 7 -P 4 '" + exe_ + "' --pairs d.tsv -o 'out/*'", "sh"});
}

TEST_F(ManyAtOnce, GnuParallelOneStreamPerFile) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
  RunAndExpectAllConverted({"parallel", exe_ + " --pairs d.tsv -o - - < {} > out/{/}", ":::"});
}

TEST_F(ManyAtOnce, GnuParallelManyFilesPerRun) {
  if (!HaveGnuParallel()) GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
  RunAndExpectAllConverted(
      {"parallel", "-q", "-X", exe_, "--pairs", "d.tsv", "-o", "out/*", ":::"});
}

}  // namespace
}  // namespace wordgrist
