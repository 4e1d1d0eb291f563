// --threads at the command line: the output is the same byte for byte at every number of
// threads, for a file large enough to be cut into chunks and for a stream that comes
// fast enough to be; a number that is no number is wrong parameters.
#include <string>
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

}  // namespace
}  // namespace wordgrist
