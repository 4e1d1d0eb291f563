// The program end to end on many inputs, on long paths, on the shipped example
// dictionary, and the version text it carries.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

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
  EXPECT_EQ(dir.List("out").size(), 40u);
  for (int i = 0; i < 40; ++i) {
    std::string name = "out/in" + std::to_string(i) + ".txt.us";
    EXPECT_EQ(dir.Read(name), "color " + std::to_string(i) + " center\n") << name;
  }
}

TEST(LongPaths, ConvertsThroughDeeplyNestedDirectories) {
  TempDir dir;
  WriteSpellingDictionary(dir);
  std::string deep;
  while (deep.size() < 3000) deep += std::string(200, 'd') + "/";
  deep.pop_back();
  dir.Write(deep + "/in.txt", "the colour\n");
  ASSERT_GE(deep.size(), 3000u);
  ASSERT_LT(dir.path().size() + deep.size() + 16, size_t{PATH_MAX});

  ProgramRun run = RunWordgristIn(
      dir.path(), {"-I", "keys", "-O", "repl", "-o", deep + "/*.us", deep + "/in.txt"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read(deep + "/in.txt.us"), "the color\n");
}

TEST(LongPaths, PathsPastTheSystemLimitAreCleanErrors) {
  const std::string tooLong = [] {
    std::string p;
    while (p.size() <= PATH_MAX) p += std::string(99, 'x') + "/";
    return p + "f";
  }();
  const std::string longName(NAME_MAX + 10, 'n');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string subject;  // the path the error names
  };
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
    TempDir dir;
    WriteSpellingDictionary(dir);
    dir.Write("in.txt", "colour\n");

    ProgramRun run = RunWordgristIn(dir.path(), c.args);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.ErrLines(),
              std::vector<std::string>{"wordgrist: " + c.subject + ": File name too long"});
    EXPECT_EQ(dir.AllPaths(), (std::set<std::string>{"keys", "repl", "in.txt"}));
  }
}

TEST(Examples, ShippedDictionaryIsWhatTheScriptMakesFromItsList) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  ProgramRun made = RunProgramIn(dir.path(), {"sh", examples + "/make_dictionary.sh",
                                              examples + "/british-american.tsv", "made"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(dir.Read("made.keys"), ReadFile(examples + "/british-american.keys"));
  EXPECT_EQ(dir.Read("made.repl"), ReadFile(examples + "/british-american.repl"));
}

TEST(Examples, SampleConvertsToAmericanSpelling) {
  TempDir dir;
  const std::string examples = WORDGRIST_SOURCE_DIR "/examples";
  ProgramRun run = RunWordgristIn(dir.path(), {"-I", examples + "/british-american.keys", "-O",
                                               examples + "/british-american.repl", "-o",
                                               "/dev/stdout", examples + "/sample.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(examples + "/sample.american.txt"));
}

TEST(ProgramFile, CarriesTheVersionText) {
  const std::string binary = ReadFile(WORDGRIST_EXE);
  ASSERT_FALSE(binary.empty());
  EXPECT_NE(binary.find("$VER: Wordgrist 0.5 (11.11.03) Quernfold\0"s), std::string::npos);
}

}  // namespace
}  // namespace wordgrist
