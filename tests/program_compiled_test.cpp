// The program with compiled dictionaries: --compile writes one from the usual dictionary
// options, --compiled (-D) converts with it as the text dictionary converts, and what the
// file was not compiled for, or a file it did not write, is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_program.h"

namespace wordgrist {
namespace {

using Args = std::vector<std::string>;

// Takes the first list by value and appends to that copy, so callers may pass a braced list or
// nest calls; the order of the arguments is kept.
Args Joined(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A dictionary where whole words and letter case change the output.
void WriteDictionary(const TempDir& dir) {
  // The key "col" is also the start of "colour", and the input holds "colourful", a capitalised
  // and an upper-case word, so each option set has words whose treatment it can change.
  dir.Write("d.tsv", "colour\tcolor\ncentre\tcenter\ncol\tC\n");
  dir.Write("in.txt", "Colour of the CENTRE, colourful col colour\n");
}

TEST(Compiled, ConvertsAsTheDictionaryItWasCompiledFrom) {
  // The empty set comes first as the plain case; the last set combines two options, so the file
  // has to carry both at once.
  const Args optionSets[] = {{}, {"--words"}, {"-i"}, {"--keep-case"}, {"--words", "--keep-case"}};
  for (const Args& options : optionSets) {
    TempDir dir;
    WriteDictionary(dir);
    const std::string label = options.empty() ? "no options" : options.back();
    // The text dictionary's result is the reference for this option set. It is written once,
    // before compiling, and each later run is compared with it.
    ProgramRun text = RunWordgristIn(
        dir.path(), Joined({"--pairs", "d.tsv", "-o", "text.out", "in.txt"}, options));
    ASSERT_EQ(text.status, 0) << text.err;
    ProgramRun compile =
        RunWordgristIn(dir.path(), Joined({"--pairs", "d.tsv", "--compile", "d.wgd"}, options));
    ASSERT_EQ(compile.status, 0) << label << ": " << compile.err;
    EXPECT_EQ(compile.out + compile.err, "") << label;
    // The file's options hold without being given again, and given again they agree.
    for (const Args& given : {Args{}, options}) {
      // With no repeated options this is plain -D, so whole words and letter case can only come
      // from the file. The second turn repeats them between -D and -o.
      ProgramRun run = RunWordgristIn(
          dir.path(), Joined(Joined({"-D", "d.wgd"}, given), {"-o", "d.out", "in.txt"}));
      EXPECT_EQ(run.status, 0) << label << ": " << run.err;
      EXPECT_EQ(run.out + run.err, "") << label;
      // This pins agreement between the two kinds of dictionary, not the converted text itself.
      EXPECT_EQ(dir.Read("d.out"), dir.Read("text.out")) << label;
    }
  }
  // From the word files too, and the option's every spelling.
  TempDir dir;
  // Has to leave the files "keys" and "repl" in the directory, since the compile below reads them
  // by those names.
  WriteSpellingDictionary(dir);
  dir.Write("in.txt", "colour centre\n");
  ASSERT_EQ(RunWordgristIn(dir.path(), {"-I", "keys", "-O", "repl", "--compile", "d.wgd"}).status,
            0);
  // One compiled file serves all four spellings: short and long option, each with its value apart
  // and attached. Output goes to standard output through "-o -", so the text is compared directly.
  for (const Args& spelt : {Args{"-D", "d.wgd"}, Args{"-Dd.wgd"}, Args{"--compiled", "d.wgd"},
                            Args{"--compiled=d.wgd"}}) {
    ProgramRun run = RunWordgristIn(dir.path(), Joined(spelt, {"-o", "-", "in.txt"}));
    EXPECT_EQ(run.out, "color center\n") << spelt[0];
    EXPECT_EQ(run.err, "") << spelt[0];
  }
}

// What is given at use must be what the file was compiled for; the dictionary is then
// not used, as one that cannot be read is not: the empty-dictionary message, status 1.
TEST(Compiled, RefusesOptionsThatContradictTheFile) {
  struct Case {
    Args compiledWith, usedWith;
    const char* engine;  // WORDGRIST_ENGINE at use, or null
    const char* why;
  };
  // In the last case neither command line has an option; only the environment variable at use
  // disagrees with the file.
  const Case cases[] = {
      {{}, {"--words"}, nullptr, "--words was given, but it was compiled without it"},
      {{}, {"-i"}, nullptr, "-i was given, but it was compiled for exact letter case"},
      {{"-i"}, {"--keep-case"}, nullptr, "--keep-case was given, but it was compiled for -i"},
      {{"--keep-case"}, {"-i"}, nullptr, "-i was given, but it was compiled for --keep-case"},
      {{}, {}, "backward-nfa", "the engine backward-nfa was asked for, but it holds forward"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteDictionary(dir);
    ASSERT_EQ(RunWordgristIn(dir.path(),
                             Joined({"--pairs", "d.tsv", "--compile", "d.wgd"}, c.compiledWith))
                  .status,
              0);
    // The command is built from the back: first the program's arguments, then the program before
    // them, then env and its setting before that. With an engine it reads: env
    // WORDGRIST_ENGINE=backward-nfa, program, -D d.wgd, -o d.out in.txt.
    Args args = Joined(Joined({"-D", "d.wgd"}, c.usedWith), {"-o", "d.out", "in.txt"});
    args.insert(args.begin(), WORDGRIST_EXE);
    if (c.engine != nullptr) {
      args.insert(args.begin(), {"env", std::string("WORDGRIST_ENGINE=") + c.engine});
    }
    ProgramRun run = RunProgramIn(dir.path(), args);
    EXPECT_EQ(run.status, 1) << c.why;
    // The 2 is text on standard output and differs from the exit status, which is 1.
    EXPECT_EQ(run.out, "2\n") << c.why;
    EXPECT_EQ(run.ErrLines(), std::vector<std::string>{std::string("wordgrist: d.wgd: ") + c.why});
    EXPECT_FALSE(Exists(dir.path() + "/d.out")) << c.why;
  }
}

TEST(Compiled, CommandLinesThatDoNotAddUp) {
  struct Case {
    Args args;
    const char* problem;
  };
  // Of the files named here only d.tsv and in.txt exist. The compiled and word files are never
  // created, so the expected message must come from the command line, not from a failed open.
  // These mistakes give status 2, where a refused dictionary gives 1.
  const Case cases[] = {
      {{"-D", "d.wgd", "--pairs", "d.tsv", "-o", "o", "in.txt"},
       "wordgrist: --compiled: cannot be given with --pairs"},
      {{"-D", "d.wgd", "-I", "k", "-O", "r", "-o", "o", "in.txt"},
       "wordgrist: --compiled: cannot be given with -I and -O"},
      {{"-D", "d.wgd", "--compile", "e.wgd"},
       "wordgrist: --compiled: cannot be given with --compile"},
      {{"--pairs", "d.tsv", "--compile", "e.wgd", "in.txt"},
       "wordgrist: --compile: takes no input file"},
      {{"--pairs", "d.tsv", "--compile", "e.wgd", "-o", "o"},
       "wordgrist: --compile: cannot be given with -o"},
      {{"--pairs", "d.tsv", "--compile", "e.wgd", "--check"},
       "wordgrist: --compile: cannot be given with --check"},
      {{"--compile", "e.wgd"}, "wordgrist: -I: no key file given"},
      {{"-o", "o", "in.txt", "-D"}, "wordgrist: -D: no compiled dictionary given"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteDictionary(dir);
    ProgramRun run = RunWordgristIn(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.problem;
    // Only the first two characters are pinned; whatever follows them may change without breaking
    // this test.
    EXPECT_EQ(run.out.substr(0, 2), "\a\n") << c.problem;
    bool found = false;
    // The problem must be a whole line of its own, but other lines may stand before or after it.
    for (const std::string& line : run.ErrLines()) found = found || line == c.problem;
    EXPECT_TRUE(found) << c.problem << " not in:\n" << run.err;
    EXPECT_FALSE(Exists(dir.path() + "/o") || Exists(dir.path() + "/e.wgd")) << c.problem;
  }
}

// A file it did not write, whole or in part, converts nothing; --check says why.
TEST(Compiled, RefusesAFileItDidNotWrite) {
  TempDir dir;
  WriteDictionary(dir);
  ASSERT_EQ(RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "--compile", "d.wgd"}).status, 0);
  const std::string whole = dir.Read("d.wgd");
  // The expected message below uses the same rounded-down half, so an odd size agrees too: 101
  // bytes would be cut to 50 and reported as 50 of 101.
  dir.Write("cut.wgd", whole.substr(0, whole.size() / 2));
  // A valid text dictionary under the compiled suffix: the content decides, not the name.
  dir.Write("text.wgd", "colour\tcolor\n");
  struct Case {
    const char* file;
    std::string why;
  };
  const Case cases[] = {
      {"cut.wgd", "truncated: " + std::to_string(whole.size() / 2) + " bytes of " +
                      std::to_string(whole.size())},
      {"text.wgd", "not a compiled dictionary (no magic number)"},
      {"none.wgd", "cannot be opened: No such file or directory"},
  };
  for (const Case& c : cases) {
    ProgramRun run = RunWordgristIn(dir.path(), {"-D", c.file, "-o", "d.out", "in.txt"});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(run.out, "2\n") << c.file;
    EXPECT_EQ(run.ErrLines(),
              std::vector<std::string>{"wordgrist: " + std::string(c.file) + ": " + c.why});
    EXPECT_FALSE(Exists(dir.path() + "/d.out"));
    ProgramRun check = RunWordgristIn(dir.path(), {"--compiled", c.file, "--check"});
    EXPECT_EQ(check.status, 1) << c.file;
    // The check repeats the conversion's reason and adds a count. The outer parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(check.ErrLines(),
              (std::vector<std::string>{"wordgrist: " + std::string(c.file) + ": " + c.why,
                                        "wordgrist: " + std::string(c.file) + ": 1 problem"}));
  }
}

TEST(Compiled, CheckAndStatsWorkWithIt) {
  TempDir dir;
  WriteDictionary(dir);
  ASSERT_EQ(
      RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "--words", "--compile", "d.wgd"}).status, 0);
  ProgramRun check = RunWordgristIn(dir.path(), {"-D", "d.wgd", "--check"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "");
  ASSERT_EQ(check.ErrLines().size(), 1u) << check.err;
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  // "whole words" must come from the file, as --words was given only when compiling.
  EXPECT_EQ(check.ErrLines()[0].rfind(
                "wordgrist: d.wgd: a compiled dictionary of 3 keys, whole words; forward", 0),
            0u)
      << check.err;
  EXPECT_NE(check.err.find("; no problems"), std::string::npos);

  ProgramRun stats =
      RunWordgristIn(dir.path(), {"-D", "d.wgd", "--stats", "-o", "d.out", "in.txt"});
  EXPECT_EQ(stats.status, 0);
  ASSERT_EQ(stats.ErrLines().size(), 2u) << stats.err;
  // With whole words and exact case only the last two words change: "col" to "C" saves 2 bytes and
  // "colour" to "color" saves 1, so 43 becomes 40. "Colour", "CENTRE" and "colourful" stay.
  EXPECT_EQ(stats.ErrLines()[0],
            "wordgrist: in.txt: 43 bytes read, 40 bytes written, 2 replacements");
  // The load time differs from run to run, so only the words before it are looked for.
  EXPECT_NE(stats.ErrLines()[1].find(", dictionary loaded in "), std::string::npos);
}

// Neither a compile nor a conversion writes over a file the run reads.
TEST(Compiled, WritesOverNoFileTheRunReads) {
  TempDir dir;
  WriteDictionary(dir);
  ProgramRun compile = RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "--compile", "d.tsv"});
  EXPECT_EQ(compile.status, 1);
  EXPECT_EQ(compile.ErrLines(), std::vector<std::string>{
                                    "wordgrist: d.tsv: is a file this run reads; nothing written"});
  // Repeats the text WriteDictionary writes; the two must change together.
  EXPECT_EQ(dir.Read("d.tsv"), "colour\tcolor\ncentre\tcenter\ncol\tC\n");

  ASSERT_EQ(RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "--compile", "d.wgd"}).status, 0);
  // Kept before the run, so that the comparison at the end shows any change to the dictionary's
  // bytes.
  const std::string image = dir.Read("d.wgd");
  ProgramRun run = RunWordgristIn(dir.path(), {"-D", "d.wgd", "-o", "d.wgd", "in.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("d.wgd"), std::string::npos);
  EXPECT_EQ(dir.Read("d.wgd"), image);
}

TEST(Compiled, ListNeedsTheDictionarysOwnFiles) {
  TempDir dir;
  WriteDictionary(dir);
  ASSERT_EQ(RunWordgristIn(dir.path(), {"--pairs", "d.tsv", "--compile", "d.wgd"}).status, 0);
  ProgramRun run = RunWordgristIn(dir.path(), {"-D", "d.wgd", "--list", "in.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.ErrLines().front(),
            "wordgrist: d.wgd: --list needs the dictionary's own files, not a compiled one");
}

}  // namespace
}  // namespace wordgrist
