// The program as a stage of a pipeline: a filter from standard input to standard output,
// that keeps pace with a slow input, whose messages then keep out of the data, with
// standard streams closed, stopped by a signal in mid-stream, showing its progress, and
// run many at once by GNU parallel and xargs -P.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/case_name.h"
#include "tests/program_for_nobody.h"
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

// Runs argv (looked up in PATH) in dir with standard input on the descriptor in,
// collecting standard output and error.
ProgramRun RunWithStandardInput(const TempDir& dir, int in, const std::vector<std::string>& argv) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> args = ExecArgv(argv);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) {
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* to[2] = {&run.out, &run.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        to[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return run;
}

// "-" reads the descriptor the program was given as standard input, as it stands: from
// where an earlier reader left it, whatever kind of file it is open on, and with the
// access of whoever opened it.
struct StandardInputCase {
  const char* name;
  // Makes the descriptor in dir (which holds in.txt); returns it. For a socket, the
  // other end is left in peer for the test to feed.
  int (*make)(const TempDir& dir, int& peer);
  bool asNobody;  // the program drops to nobody before it starts
  std::vector<std::string> options;
};

void PrintTo(const StandardInputCase& c, std::ostream* os) {
  *os << c.name;
}

class StandardInput : public testing::TestWithParam<StandardInputCase> {};

// in.txt: a first line that an earlier reader takes, then what the program converts.
const std::string kFirstLine = "colour first\n";
const std::string kRest = Repeat("a colour, a centre.\n", 330000);  // 6.6 MB: three chunks
const std::string kRestConverted = Repeat("a color, a center.\n", 330000);

int PartlyRead(const TempDir& dir, int&) {
  const int fd = open((dir / "in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  std::string first(kFirstLine.size(), '\0');
  if (fd < 0 || read(fd, first.data(), first.size()) != static_cast<ssize_t>(first.size())) {
    throw std::runtime_error("cannot read in.txt");
  }
  return fd;
}

int Socket(const TempDir&, int& peer) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error("socketpair failed");
  }
  peer = pair[1];
  return pair[0];
}

int RootOnly(const TempDir& dir, int& peer) {
  if (chmod((dir / "in.txt").c_str(), 0600) != 0) throw std::runtime_error("chmod in.txt");
  return PartlyRead(dir, peer);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, StandardInput,
    testing::Values(StandardInputCase{"PartlyReadFileOnOneThread", PartlyRead, false, {"-j", "1"}},
                    StandardInputCase{
                        "PartlyReadFileOnFourThreads", PartlyRead, false, {"-j", "4"}},
                    StandardInputCase{"Socket", Socket, false, {}},
                    StandardInputCase{"FileOnlyTheParentMayOpen", RootOnly, true, {}}),
    CaseName());

TEST_P(StandardInput, IsReadFromItsDescriptorAsItStands) {
  const StandardInputCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  WriteSpellingDictionary(dir);
  dir.Write("in.txt", kFirstLine + kRest);
  std::optional<ProgramForNobody> nobody;
  if (c.asNobody) {
    nobody.emplace();
    SKIP_UNLESS_NOBODY_RUNS(nobody->WhyNot(dir.path()));
  }
  int peer = -1;
  const int in = c.make(dir, peer);
  std::vector<std::string> args = c.options;
  for (const char* a : {"-I", "keys", "-O", "repl", "-o", "-", "-"}) args.push_back(a);
  std::vector<std::string> argv = {WORDGRIST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  if (nobody) argv = nobody->Argv(args);
  std::thread feeder;
  if (peer >= 0) {
    feeder = std::thread([peer] {
      for (size_t done = 0; done < kRest.size();) {
        const ssize_t n = send(peer, kRest.data() + done, kRest.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(peer);
    });
  }

  const ProgramRun run = RunWithStandardInput(dir, in, argv);
  close(in);  // a feeder the program never read from is let go
  if (feeder.joinable()) feeder.join();

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out == kRestConverted)
      << "output of " << run.out.size() << " bytes, " << run.out.substr(0, 40);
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
