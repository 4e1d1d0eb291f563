// The program end to end on many inputs, on long paths, on the shipped example
// dictionary, with --stats, and the version text it carries.
#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/model/pairs_cases.h"
#include "tests/model/replace_model.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

TEST(ManyInputs, EveryInputIsConvertedWhateverItsPosition) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  std::vector<std::string> args = {"-I", "keys", "-O", "repl", "-o", "out/*.us"};
  dir.MakeDir("out");
  for (int i = 0; i < 40; ++i) {
    std::string name = "in" + std::to_string(i) + ".txt";
    dir.Write(name, "colour " + std::to_string(i) + " centre\n");
    args.push_back(name);
  }
  ASSERT_GT(args.size(), 32u);  // inputs stand past the 31st position too

  ProgramRun run = RunWordgristIn(dir.path(), args);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The count catches stray files in out, such as a temporary left behind, which reading the forty
  // expected names would miss.
  EXPECT_EQ(dir.List("out").size(), 40u);
  for (int i = 0; i < 40; ++i) {
    std::string name = "out/in" + std::to_string(i) + ".txt.us";
    EXPECT_EQ(dir.Read(name), "color " + std::to_string(i) + " center\n") << name;
  }
}

// --stats: a line per input converted with its figures, and a total line with the time,
// also counting the inputs that failed; without it none of them.
TEST(Stats, TellTheFiguresOfEachInputAndTheTotal) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  dir.MakeDir("out");
  dir.Write("a.txt", "colour centre colour\n");
  dir.Write("b.txt", "");
  // none is never created, so the run must end with status 1 and still convert the two inputs
  // named before it.
  const std::vector<std::string> args = {"-I",    "keys",  "-O",    "repl", "-o",
                                         "out/*", "a.txt", "b.txt", "none"};
  std::vector<std::string> withStats = args;
  withStats.insert(withStats.begin(), "--stats");

  ProgramRun run = RunWordgristIn(dir.path(), withStats);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> lines = run.ErrLines();
  // An assertion that stops the test, because the checks below index lines[0] to lines[3].
  ASSERT_EQ(lines.size(), 4u) << run.err;
  // The missing input stands last on the command line, yet its error is expected ahead of the
  // figures of the others.
  EXPECT_EQ(lines[0], "wordgrist: none: No such file or directory");
  // "colour centre colour\n" is 6+1+6+1+6+1 = 21 bytes. Each colour loses one byte and centre
  // keeps its length, which leaves 19.
  EXPECT_EQ(lines[1], "wordgrist: a.txt: 21 bytes read, 19 bytes written, 3 replacements");
  EXPECT_EQ(lines[2], "wordgrist: b.txt: 0 bytes read, 0 bytes written, 0 replacements");
  // Times and speed differ from run to run, so the line is matched by a pattern, which has to
  // cover all of it. The adjacent raw strings join into one expression, and the MiB/s group is
  // optional. The 3 inputs include none, which is counted again as the one not converted.
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(R"(wordgrist: total: 3 inputs \(1 not converted\), 21 bytes read, )"
                           R"(19 bytes written, 3 replacements; converted in \d+\.\d s)"
                           R"(( \(\d+\.\d MiB/s\))?, dictionary loaded in \d+\.\d s)")))
      << lines[3];
  EXPECT_EQ(dir.Read("out/a.txt"), "color center color\n");

  // The same arguments without the option: the error stays, and the lines with figures must be
  // gone.
  EXPECT_EQ(RunWordgristIn(dir.path(), args).ErrLines(),
            std::vector<std::string>{"wordgrist: none: No such file or directory"});
}

TEST(LongPaths, ConvertsThroughDeeplyNestedDirectories) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  // Each round adds 201 characters, so the loop ends after 15 rounds at 3015, and dropping the
  // last slash leaves 3014. Each folder name stays at 200, below the limit for a single name, so
  // that only the length of the whole path is tried.
  std::string deep;
  while (deep.size() < 3000) deep += std::string(200, 'd') + "/";
  deep.pop_back();
  dir.Write(deep + "/in.txt", "the colour\n");
  ASSERT_GE(deep.size(), 3000u);
  // The 16 leaves room for what the longest full path adds to the two parts: two slashes, the nine
  // characters of in.txt.us and the terminating null, 12 in all.
  ASSERT_LT(dir.path().size() + deep.size() + 16, size_t{PATH_MAX});

  ProgramRun run = RunWordgristIn(
      dir.path(), {"-I", "keys", "-O", "repl", "-o", deep + "/*.us", deep + "/in.txt"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read(deep + "/in.txt.us"), "the color\n");
}

TEST(LongPaths, PathsPastTheSystemLimitAreCleanErrors) {
  // Names of 99 characters and a slash are added until the path is longer than PATH_MAX. With
  // Linux's 4096 that gives 4100 characters, and 4101 with the final f. Each name alone is within
  // its limit, so only the total can be refused.
  const std::string tooLong = [] {
    std::string p;
    while (p.size() <= PATH_MAX) p += std::string(99, 'x') + "/";
    return p + "f";
  }();
  // The reverse of tooLong: a single name 10 characters over NAME_MAX, in a path that is far from
  // its own limit.
  const std::string longName(NAME_MAX + 10, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // What standard output must hold: "2\n" when a dictionary file cannot be opened, nothing when
    // the input or the output is at fault.
    std::string out;
    std::string subject;  // the path the error names
  };
  // For the composed output the error must name the path after the input's name has replaced the
  // *, not the mask the user typed.
  const Case cases[] = {
      {"input", {"-I", "keys", "-O", "repl", "-o", "out.txt", tooLong}, "", tooLong},
      {"output", {"-I", "keys", "-O", "repl", "-o", tooLong, "in.txt"}, "", tooLong},
      {"composed output",
       {"-I", "keys", "-O", "repl", "-o", tooLong + "/*", "in.txt"},
       "",
       tooLong + "/in.txt"},
      {"key file", {"-I", tooLong, "-O", "repl", "-o", "out.txt", "in.txt"}, "2\n", tooLong},
      {"replacement file",
       {"-I", "keys", "-O", tooLong, "-o", "out.txt", "in.txt"},
       "2\n",
       tooLong},
      {"one name past its limit",
       {"-I", "keys", "-O", "repl", "-o", longName, "in.txt"},
       "",
       longName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that the listing at the end shows only what this run left.
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("in.txt", "colour\n");

    ProgramRun run = RunWordgristIn(dir.path(), c.args);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.ErrLines(),
              std::vector<std::string>{"wordgrist: " + c.subject + ": File name too long"});
    // Neither an output nor a temporary may remain after the error.
    EXPECT_EQ(dir.AllPaths(), (std::set<std::string>{"keys", "repl", "in.txt"}));
  }
}

TEST(Examples, ShippedDictionaryIsWhatTheScriptMakesFromItsList) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  // The script takes the list and a name to build on, and writes made.keys and made.repl. Whoever
  // edits the list has to run it again and keep its results, or the comparisons below no longer
  // hold.
  ProgramRun made = RunProgramIn(dir.path(), {"sh", examples + "/make_dictionary.sh",
                                              examples + "/british-american.tsv", "made"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(dir.Read("made.keys"), ReadFile(examples + "/british-american.keys"));
  EXPECT_EQ(dir.Read("made.repl"), ReadFile(examples + "/british-american.repl"));
}

// The script refuses every pairs file --pairs refuses, at the same line, and writes no word
// file then; from every other it makes the words of the pairs, as the model reads them.
TEST(Examples, TheScriptReadsPairsFilesAsPairsDoes) {
  const std::string script = WORDGRIST_SOURCE_DIR "/examples/make_dictionary.sh";
  for (const PairsCase& c : PairsCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("list.tsv", c.file);
    ProgramRun made = RunProgramIn(dir.path(), {"sh", script, "list.tsv", "made"});
    // Any result but 1 marks a file that must be refused, with c.line as the line to be named.
    if (c.result != 1) {
      EXPECT_EQ(made.status, 1);
      EXPECT_NE(made.err.find("list.tsv: line " + std::to_string(c.line) + ": "), std::string::npos)
          << made.err;
      EXPECT_EQ(dir.AllPaths(), std::set<std::string>{"list.tsv"});
      continue;
    }
    EXPECT_EQ(made.status, 0) << made.err;
    std::string keys, repls;
    for (const model::Pair& p : model::LoadPairs(c.file).read) {
      // Adding the character '\0' appends a real null byte, where the string literal "\0" would
      // append nothing. The pair colour, color thus adds "colour\0" to the keys and "color\0" to
      // the replacements, in the same order in both files.
      keys += p.key + '\0';
      repls += p.repl + '\0';
    }
    EXPECT_EQ(dir.Read("made.keys"), keys);
    EXPECT_EQ(dir.Read("made.repl"), repls);
  }
}

// Both forms of the shipped dictionary, as the README's quick start uses them.
TEST(Examples, SampleConvertsToAmericanSpelling) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  const std::vector<std::string> forms[] = {
      {"--pairs", examples + "/british-american.tsv"},
      {"-I", examples + "/british-american.keys", "-O", examples + "/british-american.repl"}};
  // Taken by value, because the output and input arguments are appended to it below.
  for (std::vector<std::string> args : forms) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), {"-o", "-", examples + "/sample.txt"});
    ProgramRun run = RunWordgristIn(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(examples + "/sample.american.txt"));
  }
}

// Whole words need no guard words: the list of whole words converts the sample with
// --words, in both dictionary forms and to every kind of output, while without --words its
// keys cut into longer words (grey in greyhounds, enrol in enrolled).
TEST(Examples, WholeWordsNeedNoGuardWords) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  const std::string american = ReadFile(examples + "/sample.american.txt");
  // Makes words.keys and words.repl, which the second dictionary form below reads. The first form
  // reads the list itself.
  ProgramRun made = RunProgramIn(dir.path(), {"sh", examples + "/make_dictionary.sh",
                                              examples + "/british-american-words.tsv", "words"});
  ASSERT_EQ(made.status, 0) << made.err;
  dir.Write("sample.txt", ReadFile(examples + "/sample.txt"));
  dir.MakeDir("out");
  const std::vector<std::string> forms[] = {{"--pairs", examples + "/british-american-words.tsv"},
                                            {"-I", "words.keys", "-O", "words.repl"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form[0]);
    std::vector<std::string> args = {"--words"};
    args.insert(args.end(), form.begin(), form.end());
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{"-o", "-", "sample.txt"},
          std::vector<std::string>{"-o", "out/*", "sample.txt"}}) {
      std::vector<std::string> run = args;
      run.insert(run.end(), output.begin(), output.end());
      const ProgramRun r = RunWordgristIn(dir.path(), run);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(output[1] == "-" ? r.out : dir.Read("out/sample.txt"), american);
    }
    // The same dictionary without --words, to show that the option makes the difference. The key
    // grey turns greyhounds into grayhounds, and enrol, replaced by enroll, turns enrolled into
    // enrollled with three l's, which is the text looked for.
    std::vector<std::string> plain(form.begin(), form.end());
    plain.insert(plain.end(), {"-o", "-", "sample.txt"});
    const ProgramRun cut = RunWordgristIn(dir.path(), plain);
    EXPECT_NE(cut.out.find("grayhounds"), std::string::npos);
    EXPECT_NE(cut.out.find("enrollled"), std::string::npos);
  }
  // In place, too.
  dir.Write("copy.txt", ReadFile(examples + "/sample.txt"));
  const ProgramRun inPlace = RunWordgristIn(
      dir.path(),
      {"--words", "--pairs", examples + "/british-american-words.tsv", "--in-place", "copy.txt"});
  EXPECT_EQ(inPlace.status, 0) << inPlace.err;
  EXPECT_EQ(dir.Read("copy.txt"), american);
}

// Letter case: the lower-case list, one line a word, converts the sample with --keep-case
// (and --words) as the list that spells every case does, in both dictionary forms; a
// replacement follows each case pattern; without --keep-case the capitals stay as they
// are, and with -i alone they become lower case.
TEST(Examples, KeepCaseNeedsOneLineForEveryCase) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  const std::string lower = examples + "/british-american-lower.tsv";
  ProgramRun made =
      RunProgramIn(dir.path(), {"sh", examples + "/make_dictionary.sh", lower, "lower"});
  ASSERT_EQ(made.status, 0) << made.err;
  dir.Write("sample.txt", ReadFile(examples + "/sample.txt"));
  dir.Write("cases.txt", "colour Colour COLOUR CoLoUr; Centre-Theatre\n");
  struct Case {
    std::vector<std::string> options;
    std::string input, output;
  };
  // CoLoUr is neither capitalised nor all capitals, so with --keep-case it gets the replacement as
  // the list has it, color. In Centre-Theatre each word follows its own capital. The last case has
  // no options and changes only the lower-case colour.
  const Case cases[] = {
      {{"--keep-case", "--words"}, "sample.txt", ReadFile(examples + "/sample.american.txt")},
      {{"--keep-case"}, "cases.txt", "color Color COLOR color; Center-Theater\n"},
      {{"-i"}, "cases.txt", "color color color color; center-theater\n"},
      {{}, "cases.txt", "color Colour COLOUR CoLoUr; Centre-Theatre\n"},
  };
  const std::vector<std::string> forms[] = {{"--pairs", lower},
                                            {"-I", "lower.keys", "-O", "lower.repl"}};
  for (const std::vector<std::string>& form : forms) {
    for (const Case& c : cases) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), form.begin(), form.end());
      args.insert(args.end(), {"-o", "-", c.input});
      // The cases have no names, so the whole command line tells which one went wrong.
      SCOPED_TRACE(testing::PrintToString(args));
      const ProgramRun r = RunWordgristIn(dir.path(), args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, c.output);
    }
  }
}

TEST(ProgramFile, CarriesTheVersionText) {
  // WORDGRIST_BINARY is the program itself, while WORDGRIST_EXE may be a wrapper script that
  // starts it and would not hold the text.
  const std::string binary = ReadFile(WORDGRIST_BINARY);
  ASSERT_FALSE(binary.empty());
  // The s suffix keeps the \0 as part of the string searched for, so the text must end right after
  // Quernfold. As a plain literal it would stop before the null, and a longer text would match
  // too.
  EXPECT_NE(binary.find("$VER: Wordgrist 0.5 (11.11.03) Quernfold\0"s), std::string::npos);
}

}  // namespace
}  // namespace wordgrist
