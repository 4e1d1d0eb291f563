// The vector levels: their names, which of them a processor runs, how a cap of any
// level, this machine's family or another's, settles on one it runs, and that a matcher
// never runs a level the processor lacks. Links nothing but the matching library.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wordgrist/replacer.h>

#include "matching/simd_level.h"
#include "tests/case_name.h"

namespace wordgrist {
namespace {

constexpr SimdLevel kScalar = SimdLevel::kScalar, kSsse3 = SimdLevel::kSsse3,
                    kAvx2 = SimdLevel::kAvx2, kNeon = SimdLevel::kNeon;
const SimdLevel kEveryLevel[] = {kScalar, kSsse3, kAvx2, kNeon};

struct CapCase {
  const char* name;
  SimdLevel best;
  SimdLevel cap;
  SimdLevel used;
};

const CapCase kCaps[] = {
    {"avx2_uncapped", kAvx2, kAvx2, kAvx2},
    {"avx2_to_ssse3", kAvx2, kSsse3, kSsse3},
    {"avx2_to_scalar", kAvx2, kScalar, kScalar},
    {"avx2_under_neon_is_ssse3", kAvx2, kNeon, kSsse3},
    {"ssse3_asked_avx2", kSsse3, kAvx2, kSsse3},
    {"ssse3_under_neon", kSsse3, kNeon, kSsse3},
    {"ssse3_to_scalar", kSsse3, kScalar, kScalar},
    {"neon_uncapped", kNeon, kNeon, kNeon},
    {"neon_under_ssse3", kNeon, kSsse3, kNeon},
    {"neon_under_avx2", kNeon, kAvx2, kNeon},
    {"neon_to_scalar", kNeon, kScalar, kScalar},
    {"scalar_asked_avx2", kScalar, kAvx2, kScalar},
    {"scalar_asked_neon", kScalar, kNeon, kScalar},
};

void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.name;
}

class SimdCap : public testing::TestWithParam<CapCase> {};

TEST_P(SimdCap, SettlesOnALevelTheProcessorRuns) {
  const CapCase& c = GetParam();
  EXPECT_EQ(SimdLevelName(CapSimdLevel(c.best, c.cap)), SimdLevelName(c.used));
}

INSTANTIATE_TEST_SUITE_P(Cases, SimdCap, testing::ValuesIn(kCaps), CaseName());

TEST(SimdLevels, UpToEachBestInOrderOfWidth) {
  struct {
    SimdLevel best;
    std::vector<std::string> names;
  } const cases[] = {
      {kScalar, {"scalar"}},
      {kSsse3, {"scalar", "ssse3"}},
      {kAvx2, {"scalar", "ssse3", "avx2"}},
      {kNeon, {"scalar", "neon"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    size_t width = 0;
    for (SimdLevel level : SimdLevelsUpTo(c.best)) {
      names.emplace_back(SimdLevelName(level));
      EXPECT_GT(SimdLevelWidth(level), width) << SimdLevelName(c.best);
      width = SimdLevelWidth(level);
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST(SimdLevels, NamesRoundTripAndNothingElseIsOne) {
  for (SimdLevel level : kEveryLevel) {
    EXPECT_EQ(SimdLevelFromName(SimdLevelName(level)), level) << SimdLevelName(level);
  }
  for (const char* name : {"", "NEON", "avx512", "sse2", "neon ", "vector"}) {
    EXPECT_EQ(SimdLevelFromName(name), std::nullopt) << name;
  }
}

// Asked without a cap, the processor's best is what a build for it can run: the NEON
// kernel on every arm64, no vector kernel where the build has none.
TEST(SimdLevels, BestIsOfThisBuildsFamily) {
  const SimdLevel best = BestSimdLevel();
#if defined(__aarch64__)
  EXPECT_EQ(SimdLevelName(best), "neon");
#elif defined(__x86_64__) || defined(__i386__)
  EXPECT_NE(best, kNeon);
#else
  EXPECT_EQ(SimdLevelName(best), "scalar");
#endif
}

// Whatever level a caller asks for, of this family or another, the matcher runs one the
// processor has, no wider than asked, and converts alike; the fingerprint scan is
// refused, with the reason, only where that leaves no vector level.
TEST(SimdLevels, AMatcherRunsOnlyWhatTheProcessorHas) {
  const std::vector<SimdLevel> runs = SimdLevelsUpTo(BestSimdLevel());
  for (SimdLevel asked : kEveryLevel) {
    SCOPED_TRACE(std::string(SimdLevelName(asked)));
    KeySet keys;
    keys.Add("colour", "color");
    keys.Add("centre", "center");
    MatchOptions options;
    options.simd = asked;
    options.engine = Engine::kForward;
    options.prefilter = PrefilterKind::kFingerprints;
    std::string error;
    auto replacer = Replacer::Create(std::move(keys), options, &error);
    if (replacer == nullptr) {
      EXPECT_EQ(
          error,
          "forward: the fingerprint prefilter needs vector instructions (SSSE3, AVX2 or NEON)");
      EXPECT_EQ(CapSimdLevel(BestSimdLevel(), asked), kScalar);
      continue;
    }
    const SimdLevel used = replacer->engine().simd;
    EXPECT_NE(std::find(runs.begin(), runs.end(), used), runs.end()) << SimdLevelName(used);
    EXPECT_NE(used, kScalar);
    EXPECT_LE(SimdLevelWidth(used), SimdLevelWidth(asked)) << SimdLevelName(used);
    EXPECT_EQ(replacer->Replace(std::string(40, '.') + "the colour of the centre"),
              std::string(40, '.') + "the color of the center");
  }
}

}  // namespace
}  // namespace wordgrist
