// --diff, --list, --count and -l: what a run would change, shown and never written. A
// diff applied by patch gives the conversion, and is the one diff -u writes; the list
// is the model's replacements; nothing on disk moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "tests/model/cases.h"
#include "tests/model/replace_model.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// The dictionary as the two word files "keys" and "repl".
void WriteWordFiles(const TempDir& dir, const model::Dictionary& dictionary) {
  std::string keys, repl;
  for (const model::Pair& p : dictionary) {
    keys += p.key + '\0';
    repl += p.repl + '\0';
  }
  dir.Write("keys", keys);
  dir.Write("repl", repl);
}

// What diff -u writes below its two header lines, run on the two files.
std::string DiffBody(const TempDir& dir, const std::string& a, const std::string& b) {
  const ProgramRun run = RunProgramIn(dir.path(), {"diff", "-u", a, b});
  const size_t second = run.out.find('\n', run.out.find('\n') + 1);
  return second == std::string::npos ? "" : run.out.substr(second + 1);
}

std::string Header(const std::string& name) {
  return "--- " + name + "\n+++ " + name + "\n";
}

struct DiffCase {
  const char* name;
  model::Dictionary dictionary;
  std::string input;
  // Whether diff -u, which looks for the fewest lines changed, writes the same hunks:
  // not where a key or a replacement holds a newline.
  bool asDiffWrites = true;
};

TEST(Diff, PatchTurnsEachInputIntoItsConversion) {
  const model::Dictionary spelling = {{"colour", "color"}, {"centre", "center"}, {"same", "same"}};
  std::string longText;
  for (int i = 0; i < 60; ++i) longText += "line " + std::to_string(i) + "\n";
  std::string spread = longText;
  spread.insert(spread.find("line 3\n"), "colour ");
  spread.insert(spread.find("line 11\n"), "centre ");  // 8 lines on: a hunk of its own
  spread.insert(spread.find("line 16\n"), "colour ");  // 5 lines on: the same hunk
  spread.insert(spread.find("line 59\n"), "colour ");
  const std::vector<DiffCase> cases = {
      {"a final newline", spelling, "the colour\nis grey\n"},
      {"no final newline", spelling, "one\ntwo\nthe colour"},
      {"no newline at all", spelling, "colour centre colour"},
      {"the last line unchanged, without a newline", spelling, "colour\na\nb\nc\nd\nend"},
      {"CRLF line ends", spelling, "one\r\nthe colour\r\nthree\r\n"},
      {"changes at the very start and end", spelling, "colour\n" + longText + "centre\n"},
      {"hunks close together and far apart", spelling, spread},
      {"every line changed", spelling, Repeat("colour\n", 20)},
      {"empty lines around a change", spelling, "\n\n\ncolour\n\n\n\n"},
      {"a key mapped to itself shows nothing", spelling, "the same\nagain\n"},
      // Its newline ends a line on both sides: the line numbers count it.
      {"a key mapped to itself holds a newline",
       {{"q\nz", "q\nz"}, {"colour", "color"}},
       "a\nbq\nzc\nd\ncolour\ne\nf\ng\nh\n"},
      {"replacements that undo each other", {{"ab", "a"}, {"c", "bc"}}, "x\nabc\ny\n"},
      {"a change after replacements that undo each other",
       {{"ab", "a"}, {"c", "bc"}, {"q", "Q"}},
       "x\nabc\ny\nq\n"},
      {"a line deleted", {{"gone\n", ""}}, "keep\ngone\nkeep\n", false},
      {"a line made of two", {{"x", "x\ny"}}, "a\nx\nb\n", false},
      {"two lines made one", {{"a\nb", "ab"}}, "0\na\nb\n1\n", false},
      {"the last newline removed", {{"end\n", "end"}}, "start\nend\n", false},
      {"a newline added at the end", {{"end", "end\n"}}, "start\nend", false},
      {"everything removed", {{"all\n", ""}}, "all\n"},
  };
  for (const DiffCase& c : cases) {
    for (const char* threads : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      TempDir dir;
      WriteWordFiles(dir, c.dictionary);
      dir.Write("in.txt", c.input);
      const std::string converted = model::Replace(c.dictionary, c.input).output;

      ProgramRun run = RunWordgristIn(
          dir.path(), {"-j", threads, "-I", "keys", "-O", "repl", "--diff", "in.txt"});

      const bool changes = converted != c.input;
      EXPECT_EQ(run.status, changes ? 1 : 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(dir.Read("in.txt"), c.input);  // the preview wrote nothing
      if (!changes) {
        EXPECT_EQ(run.out, "");
        continue;
      }
      ASSERT_EQ(run.out.substr(0, Header("in.txt").size()), Header("in.txt")) << run.out;
      dir.Write("expected.txt", converted);
      if (c.asDiffWrites) {
        EXPECT_EQ(run.out.substr(Header("in.txt").size()), DiffBody(dir, "in.txt", "expected.txt"));
      }
      const ProgramRun patch = RunProgramIn(dir.path(), {"patch", "-p0", "-s"}, run.out);
      EXPECT_EQ(patch.status, 0) << patch.out << patch.err << run.out;
      EXPECT_EQ(dir.Read("in.txt"), converted) << run.out;
    }
  }
}

// Inputs of several chunks, converted on several threads: a few changes get hunks only
// where they are; changes on every line make one hunk too large to be held in memory.
TEST(Diff, LargeInputsOnManyThreads) {
  const std::string line = "a line that no key touches, long enough to add up\n";
  std::string few = Repeat(line, 160000);
  for (size_t at : {size_t{100}, few.size() / 3, few.size() / 3 + 200, few.size() - 30}) {
    few.insert(at, "colour");
  }
  for (const std::string& input : {few, Repeat("colour " + line, 130000)}) {
    TempDir dir;
    const model::Dictionary dictionary = {{"colour", "color"}};
    WriteWordFiles(dir, dictionary);
    dir.Write("in.txt", input);

    ProgramRun run =
        RunWordgristIn(dir.path(), {"-j", "4", "-I", "keys", "-O", "repl", "--diff", "in.txt"});

    EXPECT_EQ(run.status, 1) << run.err;
    dir.Write("expected.txt", model::Replace(dictionary, input).output);
    EXPECT_TRUE(run.out == Header("in.txt") + DiffBody(dir, "in.txt", "expected.txt"))
        << run.out.size() << " bytes of diff";
  }
}

// A hunk too large for memory that cannot go to a temporary file either: that input is
// not shown, and the run says why, with the status for trouble.
TEST(Diff, AHunkThatCannotBeHeldIsTrouble) {
  TempDir dir;
  WriteWordFiles(dir, {{"colour", "color"}});
  dir.Write("in.txt", Repeat("colour line\n", 500000));

  ProgramRun run = RunProgramIn(dir.path(), {"env", "TMPDIR=" + dir / "none", WORDGRIST_EXE, "-I",
                                             "keys", "-O", "repl", "--diff", "in.txt"});

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "wordgrist: in.txt: not shown: its diff cannot be held in a temporary file: No such "
            "file or directory\n");
}

// An input holding a NUL byte is one line when it would change, from a file or a pipe;
// standard input is named as messages name it.
TEST(Diff, BinaryInputsAreOneLine) {
  struct Case {
    const char* name;
    std::string input;
    bool fromPipe;
    std::string expected;
    int status;
  };
  const std::vector<Case> cases = {
      {"a file that would change", "a\0colour\n"s, false, "Binary files in.txt and in.txt differ\n",
       1},
      // Far enough that the change's hunk is complete before the NUL comes.
      {"a file with its NUL far after the change", "colour\n" + Repeat("line\n", 300000) + "\0"s,
       false, "Binary files in.txt and in.txt differ\n", 1},
      {"a file that would not", "a\0same\n"s, false, "", 0},
      {"a pipe that would change", "colour\n" + Repeat("line\n", 300000) + "\0"s, true,
       "Binary files - and - differ\n", 1},
      {"a pipe that would not", "x\0"s, true, "", 0},
      {"a text pipe", "the colour\n", true, Header("-") + "@@ -1 +1 @@\n-the colour\n+the color\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteWordFiles(dir, {{"colour", "color"}, {"same", "same"}});
    dir.Write("in.txt", c.input);
    std::vector<std::string> args = {"-I", "keys", "-O", "repl", "--diff", "-"};
    if (!c.fromPipe) args.back() = "in.txt";

    ProgramRun run = RunWordgristIn(dir.path(), args, c.fromPipe ? c.input : "");

    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.expected);
  }
}

// Names that would break a header line are quoted as diff quotes them, and patch finds
// the file by them.
TEST(Diff, OddNamesAreQuotedForPatch) {
  for (const std::string name : {"with space.txt", "tab\there", "quote\"d"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    WriteWordFiles(dir, {{"colour", "color"}});
    dir.Write(name, "colour\n");

    ProgramRun run = RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "--diff", name});

    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.substr(0, 5), "--- \"") << run.out;
    const ProgramRun patch = RunProgramIn(dir.path(), {"patch", "-p0", "-s"}, run.out);
    EXPECT_EQ(patch.status, 0) << patch.out << patch.err;
    EXPECT_EQ(dir.Read(name), "color\n");
  }
}

std::string ModelList(const std::string& name, const model::Dictionary& dictionary,
                      const std::string& input) {
  std::vector<model::Hit> hits;
  std::string lines;
  for (const HitPlace& p : HitPlaces(dictionary, input, hits)) {
    lines += name + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
             QuoteName(p.hit->key) + " -> " + QuoteName(p.hit->repl) + "\n";
  }
  return lines;
}

// --list gives the model's replacements, where they begin, on random dictionaries and
// inputs (NULs, bytes above 0x7f, newlines in keys), through a pipe and from a file.
TEST(List, AgreesWithTheModel) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RandomCase c = MakeRandomCase(seed, /*maxKey=*/12, /*baseLength=*/3000);
    TempDir dir;
    WriteWordFiles(dir, c.dictionary);
    dir.Write("in", c.input);
    const bool pipe = seed % 2 == 0;

    ProgramRun run = RunWordgristIn(
        dir.path(),
        {"-j", seed % 3 == 0 ? "1" : "3", "-I", "keys", "-O", "repl", "--list", pipe ? "-" : "in"},
        pipe ? c.input : "");

    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == ModelList(pipe ? "-" : "in", c.dictionary, c.input))
        << Describe(c.dictionary) << "\n"
        << Difference(run.out, ModelList(pipe ? "-" : "in", c.dictionary, c.input));
  }
}

// On an input of several chunks, converted on several threads, too: a file the threads
// take whole, and a stream they take over after its first chunks, whose lines were told
// one by one, mid-line.
TEST(List, AgreesWithTheModelOnManyThreads) {
  const RandomCase c = MakeRandomCase(7, /*maxKey=*/12, /*baseLength=*/4000);
  std::string input;
  while (input.size() < (9u << 20)) input += c.input;
  TempDir dir;
  WriteWordFiles(dir, c.dictionary);
  dir.Write("in", input);

  for (const char* name : {"in", "-"}) {
    SCOPED_TRACE(name);
    const bool pipe = name[0] == '-';
    ProgramRun run = RunWordgristIn(
        dir.path(), {"-j", "4", "-I", "keys", "-O", "repl", "--list", "--stats", name},
        pipe ? input : "");

    EXPECT_NE(run.err.find("on 4 threads"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out == ModelList(name, c.dictionary, input))
        << Describe(c.dictionary) << "\n"
        << Difference(run.out, ModelList(name, c.dictionary, input));
  }
}

// --count, -l and --list on several inputs: their lines, their exit statuses, and files
// left as they were.
TEST(Preview, CountsNamesAndStatuses) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> inputs;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {{"--count"}, {"changes", "same", "plain"}, "changes:2\nsame:1\nplain:0\n", 1},
      {{"--count"}, {"same", "plain"}, "same:1\nplain:0\n", 0},
      {{"-l"}, {"changes", "same", "plain", "changes"}, "changes\nchanges\n", 1},
      {{"--files-with-matches"}, {"same", "plain"}, "", 0},
      // A conversion that is the input cut short changes it too.
      {{"-l"}, {"tail"}, "tail\n", 1},
      {{"--list"},
       {"same", "tab\tname"},
       "same:1:3: same -> same\n$'tab\\tname':1:1: colour -> color\n",
       1},
      {{"--list"}, {"plain"}, "", 0},
      // A missing input is trouble, whatever the others would do.
      {{"--count"}, {"changes", "missing"}, "changes:2\n", 2},
      {{"-l"}, {"missing", "plain"}, "", 2},
      // --in-place with a preview writes nothing either.
      {{"--diff", "--in-place=.bak"}, {"same"}, "", 0},
      {{"--count", "--in-place"}, {"changes"}, "changes:2\n", 1},
      // Two previews, or a preview and -o, are wrong parameters.
      {{"--count", "--list"}, {"changes"}, "", 2},
      {{"--count", "-o", "out"}, {"changes"}, "", 2},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& o : c.options) shown += o + " ";
    for (const std::string& i : c.inputs) shown += i + " ";
    SCOPED_TRACE(shown);
    TempDir dir;
    dir.Write("d.tsv", "colour\tcolor\nsame\tsame\ngone\t\n");
    dir.Write("tail", "keep gone");
    dir.Write("changes", "colour and colour\n");
    dir.Write("same", "a same line\n");
    dir.Write("plain", "nothing\n");
    dir.Write("tab\tname", "colour\n");
    const std::set<std::string> before = dir.AllPaths();
    std::vector<std::string> args = {"--pairs", "d.tsv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());

    ProgramRun run = RunWordgristIn(dir.path(), args);

    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(dir.AllPaths(), before);
    EXPECT_EQ(dir.Read("changes"), "colour and colour\n");
  }
}

}  // namespace
}  // namespace wordgrist
