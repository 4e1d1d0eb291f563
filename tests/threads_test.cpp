// --threads at the command line: the output is the same byte for byte at every number of
// threads, for a file large enough to be cut into chunks and for a stream that comes
// fast enough to be; a number that is no number is wrong parameters.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/messages.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

// About 9 MiB of text, more than three chunks, with keys across every kind of place;
// and what it becomes.
struct Text {
  std::string input, output;
};

Text MakeText() {
  Text t;
  for (int i = 0; t.input.size() < (size_t{9} << 20); ++i) {
    t.input += "the colour of the centre, colourcentre " + std::to_string(i) + "\n";
    t.output += "the color of the center, colorcenter " + std::to_string(i) + "\n";
  }
  return t;
}

TEST(Threads, EveryNumberGivesTheSameOutput) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  const Text t = MakeText();
  const std::string& text = t.input;
  const std::string& expected = t.output;
  dir.Write("in", text);
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(threads);
    const ProgramRun file = RunWordgristIn(
        dir.path(), {"--threads", threads, "-I", "keys", "-O", "repl", "-o", "out", "in"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "");
    EXPECT_TRUE(dir.Read("out") == expected);
    const ProgramRun stream = RunWordgristIn(
        dir.path(), {"-j", threads, "-I", "keys", "-O", "repl", "-o", "/dev/stdout", "/dev/stdin"},
        text);
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_EQ(stream.err, "");
    EXPECT_TRUE(stream.out == expected);
  }
}

// --keep-case on every number of threads, from a file and from a stream: text of more than
// three chunks whose keys come in every case pattern, a dictionary in lower case.
TEST(Threads, KeepCaseGivesTheSameOutputOnEveryNumber) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  std::string text, expected;
  for (int i = 0; text.size() < (size_t{9} << 20); ++i) {
    text += "The Colour of the CENTRE, COLOURcentre cOlOuR " + std::to_string(i) + "\n";
    expected += "The Color of the CENTER, COLORcenter color " + std::to_string(i) + "\n";
  }
  dir.Write("in", text);
  for (const char* threads : {"1", "3", "8"}) {
    SCOPED_TRACE(threads);
    const ProgramRun file = RunWordgristIn(dir.path(), {"--keep-case", "--threads", threads, "-I",
                                                        "keys", "-O", "repl", "-o", "out", "in"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_TRUE(dir.Read("out") == expected);
    const ProgramRun stream = RunWordgristIn(dir.path(),
                                             {"--keep-case", "-j", threads, "-I", "keys", "-O",
                                              "repl", "-o", "/dev/stdout", "/dev/stdin"},
                                             text);
    EXPECT_EQ(stream.status, 0) << stream.err;
    EXPECT_TRUE(stream.out == expected);
  }
}

// --stats names the threads an input went on. An input too small to pay for chunks is
// converted on the calling thread, whether the number is left to the program or given;
// one of more than three chunks is cut into them on the number given.
TEST(Threads, ASmallInputTakesNoThreads) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  const Text large = MakeText();
  dir.Write("large", large.input);
  dir.Write("small", large.input.substr(0, size_t{1} << 20));
  struct Case {
    const char* name;
    std::vector<std::string> threads;
    const char* input;
    const char* onThreads;  // what the line of --stats ends with
  };
  const Case cases[] = {
      {"small, threads left to the program", {}, "small", ""},
      {"small, four threads given", {"-j", "4"}, "small", ""},
      {"large, four threads given", {"-j", "4"}, "large", ", on 4 threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.threads;
    // To standard output, which the small files converted several at a time never write.
    for (const char* a : {"--stats", "-I", "keys", "-O", "repl", "-o", "-"}) args.push_back(a);
    args.push_back(c.input);
    const ProgramRun run = RunWordgristIn(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.ErrLines().size(), 2u) << run.err;
    const std::string line = run.ErrLines()[0];
    const std::string tail = std::string(" replacements") + c.onThreads;
    EXPECT_TRUE(line.size() > tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        << line;
  }
}

TEST(Threads, ANumberThatIsNoNumberIsWrongParameters) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  dir.Write("in", "colour");
  const ProgramRun run =
      RunWordgristIn(dir.path(), {"--threads=many", "-I", "keys", "-O", "repl", "-o", "out", "in"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kWrongParametersMessage);
  ASSERT_FALSE(run.ErrLines().empty());
  EXPECT_EQ(run.ErrLines()[0], "wordgrist: --threads: \"many\" is no number from 1 to 1024");
  EXPECT_FALSE(dir.Exists("out"));
}

// A stream that pauses: what has arrived is written before more comes, on one thread and
// after the stream has gone over to several; only a tail that may still begin a key
// waits. The program's standard output is read while its input is held open.
TEST(Threads, WhatArrivesIsWrittenBeforeTheStreamGoesOn) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const std::string keys = dir / "keys", repl = dir / "repl";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      struct sigaction byDefault = {};
      byDefault.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &byDefault, nullptr);
      if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(126);
      execl(WORDGRIST_EXE, WORDGRIST_EXE, "-j", threads, "-I", keys.c_str(), "-O", repl.c_str(),
            "-o", "/dev/stdout", "/dev/stdin", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // First more than three chunks without a pause (the stream then goes over to the
    // threads), then a last line, and the input stays open.
    std::string sent = Repeat("a colour, a centre.\n", 400000) + "the last colour is grey\n";
    std::string expected = Repeat("a color, a center.\n", 400000) + "the last color is grey\n";
    std::thread writer([fd = in[1], &sent] {
      for (size_t at = 0; at < sent.size();) {
        const ssize_t n = write(fd, sent.data() + at, sent.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
      }
    });
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[65536];
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size()
                                 << " bytes came out while the input was held open";
    close(in[1]);
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace wordgrist
