// Outputs that would replace a file by the same bytes: the file is left alone (same
// inode, same times, no backup), and every output that differs is still written whole,
// wherever the first difference falls.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

struct FileTimes {
  ino_t inode = 0;
  timespec modified{}, changed{};
};

FileTimes TimesOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << path << " is missing";
  return {st.st_ino, st.st_mtim, st.st_ctim};
}

bool SameTimes(const FileTimes& a, const FileTimes& b) {
  auto same = [](const timespec& x, const timespec& y) {
    return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
  };
  return a.inode == b.inode && same(a.modified, b.modified) && same(a.changed, b.changed);
}

// Sets a file's times back a year, so that a rewrite could not keep them by chance.
void Age(const std::string& path) {
  const timeval old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), old), 0);
}

// colour -> color changes bytes; same -> same matches and changes nothing.
void WriteDictionary(const TempDir& dir) {
  dir.Write("d.tsv", "colour\tcolor\nsame\tsame\n");
}

struct Case {
  const char* name;
  std::vector<std::string> options;  // before the input, which is "in"
  std::string target;                // the file that would be replaced: "in" or "out"
  std::string input;
  std::string existing;  // the target's content before the run (for "out")
  std::string expected;  // the target's content after the run
  bool keptAlone;
  std::string backup;  // a backup the run must have made ("" for none)
};

std::string Big(const std::string& tail) {
  // Several output buffers and several chunks of equal bytes before the difference.
  return Repeat("a same line of text\n", 400000) + tail;
}

TEST(Unchanged, FilesThatWouldNotChangeAreLeftAlone) {
  const std::vector<Case> cases = {
      {"in place, nothing matches", {"--in-place"}, "in", "plain\n", "", "plain\n", true, ""},
      {"in place, a key mapped to itself",
       {"--in-place"},
       "in",
       "the same\n",
       "",
       "the same\n",
       true,
       ""},
      {"in place, empty", {"--in-place"}, "in", "", "", "", true, ""},
      {"in place with a backup suffix",
       {"--in-place=.bak"},
       "in",
       "same\n",
       "",
       "same\n",
       true,
       ""},
      {"in place, a change",
       {"--in-place=.bak"},
       "in",
       "colour\n",
       "",
       "color\n",
       false,
       "colour\n"},
      {"in place, a large file",
       {"--in-place", "-j", "4"},
       "in",
       Big("same\n"),
       "",
       Big("same\n"),
       true,
       ""},
      {"in place, a change after a long equal start",
       {"--in-place", "-j", "4"},
       "in",
       Big("colour\n"),
       "",
       Big("color\n"),
       false,
       ""},
      {"an existing output of the same bytes",
       {"-o", "out"},
       "out",
       "colour same\n",
       "color same\n",
       "color same\n",
       true,
       ""},
      {"an existing output that differs",
       {"-o", "out"},
       "out",
       "colour\n",
       "colour\n",
       "color\n",
       false,
       ""},
      {"an existing output longer than the conversion",
       {"-o", "out"},
       "out",
       "colour\n",
       "color\nand more\n",
       "color\n",
       false,
       ""},
      {"an existing output shorter than the conversion",
       {"-o", "out"},
       "out",
       "colour\nx\n",
       "color\n",
       "color\nx\n",
       false,
       ""},
      {"an existing large output that differs at its end",
       {"-o", "out", "-j", "4"},
       "out",
       Big("colour"),
       Big("colour"),
       Big("color"),
       false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteDictionary(dir);
    dir.Write("in", c.input);
    if (c.target == "out") dir.Write("out", c.existing);
    Age(dir / c.target);
    const FileTimes before = TimesOf(dir / c.target);
    std::vector<std::string> args = {"--pairs", "d.tsv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in");

    ProgramRun run = RunWordgristIn(dir.path(), args);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string after = dir.Read(c.target);
    EXPECT_TRUE(after == c.expected) << after.size() << " bytes, not " << c.expected.size();
    EXPECT_EQ(SameTimes(before, TimesOf(dir / c.target)), c.keptAlone);
    EXPECT_EQ(dir.Exists("in.bak"), !c.backup.empty());
    if (!c.backup.empty()) {
      EXPECT_EQ(dir.Read("in.bak"), c.backup);
    }
    // No temporary is left behind, whichever way it went.
    EXPECT_EQ(dir.List().size(), c.target == "out" ? 3u : 2u + !c.backup.empty());
  }
}

// An output left alone is still the output of its input: a later input of the same
// output name is refused as it would be after a rewrite.
TEST(Unchanged, AnOutputLeftAloneIsStillClaimed) {
  TempDir dir;
  WriteDictionary(dir);
  dir.Write("a", "colour\n");
  dir.Write("sub/a", "something else\n");
  dir.Write("out/a", "color\n");

  ProgramRun run = RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "-o", "out/*", "a", "sub/a"});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "wordgrist: sub/a: its output out/a is already the output of a; not converted\n");
  EXPECT_EQ(dir.Read("out/a"), "color\n");
}

// --stats says which inputs were left alone, and how many in all.
TEST(Unchanged, StatsMarkTheInputsLeftAlone) {
  TempDir dir;
  WriteDictionary(dir);
  dir.Write("a", "same\n");
  dir.Write("b", "colour\n");

  ProgramRun run =
      RunWordgristIn(dir.path(), {"--stats", "--pairs", "d.tsv", "--in-place", "a", "b"});

  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = run.ErrLines();
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "wordgrist: a: 5 bytes read, 5 bytes written, 1 replacement, unchanged");
  EXPECT_EQ(lines[1], "wordgrist: b: 7 bytes read, 6 bytes written, 1 replacement");
  EXPECT_NE(lines[2].find("2 inputs (1 unchanged), "), std::string::npos) << lines[2];
}

}  // namespace
}  // namespace wordgrist
