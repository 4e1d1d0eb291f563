// WORDGRIST_ENGINE and WORDGRIST_SIMD at the command line: every engine gives the same
// output, and a value that cannot be used is one clear error with nothing converted;
// and the vector level a setting leaves in the options.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/engine_settings.h"
#include "tests/case_name.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

struct Case {
  const char* name;
  std::vector<std::string> environment;  // NAME=VALUE
  bool singleByteKeys;                   // a transcoding dictionary instead of spelling
  int status;
  std::string stderrHas;  // "" when standard error must be empty
};

const Case kCases[] = {
    {"auto", {"WORDGRIST_ENGINE=auto"}, false, 0, ""},
    {"forward", {"WORDGRIST_ENGINE=forward"}, false, 0, ""},
    {"backward_dfa", {"WORDGRIST_ENGINE=backward-dfa"}, false, 0, ""},
    {"backward_nfa", {"WORDGRIST_ENGINE=backward-nfa"}, false, 0, ""},
    {"bytemap", {"WORDGRIST_ENGINE=bytemap"}, true, 0, ""},
    {"scalar_code", {"WORDGRIST_SIMD=scalar"}, false, 0, ""},
    {"empty_values", {"WORDGRIST_SIMD=", "WORDGRIST_ENGINE="}, false, 0, ""},
    {"ssse3_forward", {"WORDGRIST_SIMD=ssse3", "WORDGRIST_ENGINE=forward"}, false, 0, ""},
    // A level of another processor family caps by its width: not an error anywhere.
    {"neon_forward", {"WORDGRIST_SIMD=neon", "WORDGRIST_ENGINE=forward"}, false, 0, ""},
    {"avx2_forward", {"WORDGRIST_SIMD=avx2", "WORDGRIST_ENGINE=forward"}, false, 0, ""},
    {"bytemap_for_words",
     {"WORDGRIST_ENGINE=bytemap"},
     false,
     1,
     "wordgrist: WORDGRIST_ENGINE: bytemap: needs every key to be one byte"},
    {"unknown_engine",
     {"WORDGRIST_ENGINE=fastest"},
     false,
     1,
     "wordgrist: WORDGRIST_ENGINE: unknown engine \"fastest\""},
    {"unknown_level",
     {"WORDGRIST_SIMD=avx512"},
     false,
     1,
     "wordgrist: WORDGRIST_SIMD: unknown vector level \"avx512\" (scalar, ssse3, avx2 or "
     "neon)"},
    // A value that would colour the terminal or forge a line of its own is shown quoted.
    {"escape_in_engine",
     {"WORDGRIST_ENGINE=\x1b[31m\nwordgrist: in: converted"},
     false,
     1,
     "wordgrist: WORDGRIST_ENGINE: unknown engine $'\\x1b[31m\\nwordgrist: in: converted' ("},
    {"escape_in_level",
     {"WORDGRIST_SIMD=\x1b]0;x\a"},
     false,
     1,
     "wordgrist: WORDGRIST_SIMD: unknown vector level $'\\x1b]0;x\\a' ("},
};

class EngineSettings : public testing::TestWithParam<Case> {};

TEST_P(EngineSettings, ConvertTheSameOrRefuseClearly) {
  const Case& c = GetParam();
  TempDir dir;
  std::string input, expected;
  if (c.singleByteKeys) {
    dir.Write("keys", "\xe9\0\xe8\0"s);
    dir.Write("repl", "\xc3\xa9\0\xc3\xa8\0"s);
    input = "caf\xe9, fr\xe8re\n";
    expected = "caf\xc3\xa9, fr\xc3\xa8re\n";
  } else {
    WriteSpellingDictionary(dir);
    input = Repeat("the colour of the centre\n", 10000);
    expected = Repeat("the color of the center\n", 10000);
  }
  dir.Write("in", input);
  std::vector<std::string> argv = {"env"};
  argv.insert(argv.end(), c.environment.begin(), c.environment.end());
  argv.insert(argv.end(), {WORDGRIST_EXE, "-I", "keys", "-O", "repl", "-o", "out", "in"});
  const ProgramRun run = RunProgramIn(dir.path(), argv);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.out, "");
  if (c.status == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.Read("out"), expected);
  } else {
    ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
    EXPECT_EQ(run.err.rfind(c.stderrHas, 0), 0u) << run.err;
    EXPECT_FALSE(dir.Exists("out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineSettings, testing::ValuesIn(kCases), CaseName());

// WORDGRIST_SIMD lowers the level the options hold, by width across processor families;
// the level held stands for the processor's best, so each row means the same anywhere.
TEST(EngineSettingsSimd, CapsTheLevelHeldByWidth) {
  struct {
    SimdLevel held;
    const char* setting;
    SimdLevel expected;
  } const cases[] = {
      {SimdLevel::kAvx2, "ssse3", SimdLevel::kSsse3},
      {SimdLevel::kAvx2, "neon", SimdLevel::kSsse3},
      {SimdLevel::kAvx2, "scalar", SimdLevel::kScalar},
      {SimdLevel::kSsse3, "avx2", SimdLevel::kSsse3},
      {SimdLevel::kNeon, "ssse3", SimdLevel::kNeon},
      {SimdLevel::kNeon, "avx2", SimdLevel::kNeon},
      {SimdLevel::kNeon, "scalar", SimdLevel::kScalar},
      {SimdLevel::kScalar, "neon", SimdLevel::kScalar},
  };
  for (const auto& c : cases) {
    ConversionOptions options;
    options.match.simd = c.held;
    ASSERT_EQ(setenv("WORDGRIST_SIMD", c.setting, 1), 0);
    EXPECT_TRUE(EngineSettingsFromEnvironment(options));
    EXPECT_EQ(SimdLevelName(options.match.simd), SimdLevelName(c.expected))
        << SimdLevelName(c.held) << " under " << c.setting;
  }
  unsetenv("WORDGRIST_SIMD");
}

}  // namespace
}  // namespace wordgrist
