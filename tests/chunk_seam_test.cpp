// The seam of a conversion on several threads, without threads: the walk in front of a
// split point stops where it stops, the chunk's own walk begins at the split, and the
// two joined at the seam (matching/chunk_seam.h) must give what one walk over the
// whole input gives, bytes and replacement counts alike, at every split point, through
// every engine configuration, with windows small enough that the true walk leaves them
// unmet as well as wide ones.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matching/chunk_seam.h"
#include "matching/matcher.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/replace_model.h"

namespace wordgrist {
namespace {

struct Walked {
  std::string output;
  uint64_t replacements = 0;
  uint64_t end = 0;  // the input offset where the walk stopped
};

// Converts input[from, to) with the bytes before from already decided; atEnd when to is
// the input's end.
Walked WalkFrom(const Matcher& matcher, const std::string& input, size_t from, size_t to) {
  std::vector<unsigned char> buffer(to - from + kBufferSlack, 0);
  std::memcpy(buffer.data(), input.data() + from, to - from);
  MemorySink out;
  ConvertState state;
  state.before = from > 0 ? static_cast<unsigned char>(input[from - 1]) : kNoByte;
  const size_t done = matcher.Convert(buffer.data(), to - from, to == input.size(), out, state);
  return {out.Take(), state.replacements, from + done};
}

// What the writer makes of the walk in front of split and the chunk's walk from split,
// with a seam window of window positions after split.
Walked JoinedAt(const Matcher& matcher, const std::string& input, size_t split, size_t window) {
  const size_t n = input.size(), hold = matcher.HoldBack();
  // The walk in front sees the bytes the chunk after it holds as its look-ahead.
  Walked joined = WalkFrom(matcher, input, 0, std::min(n, split + hold));
  const uint64_t entry = joined.end;
  const Walked chunk = WalkFrom(matcher, input, split, n);
  const size_t windowBegin = split - std::min(split, hold);
  const size_t windowEnd = std::min(n, split + window);
  std::vector<unsigned char> text(input.begin() + static_cast<ptrdiff_t>(windowBegin), input.end());
  text.resize(text.size() + kBufferSlack, 0);
  std::vector<KeyId> longest(windowEnd - windowBegin);
  matcher.LongestAt(text.data(), 0, longest.size(), n - windowBegin,
                    windowBegin > 0 ? static_cast<unsigned char>(input[windowBegin - 1]) : kNoByte,
                    longest.data());
  auto goOnFrom = [&](uint64_t from) {
    const Walked rest = WalkFrom(matcher, input, from, n);
    joined.output += rest.output;
    joined.replacements += rest.replacements;
  };
  if (entry == split) {
    joined.output += chunk.output;
    joined.replacements += chunk.replacements;
  } else if (windowEnd > split && entry >= windowBegin && entry < windowEnd) {
    const SeamPlan plan = PlanSeam(matcher, longest.data(), windowBegin, windowEnd, split, entry);
    MemorySink seam;
    EXPECT_TRUE(WriteSeam(matcher, text.data(), windowBegin, entry, plan, seam));
    joined.output += seam.Take();
    joined.replacements += plan.matches.size();
    if (plan.met) {
      joined.output += chunk.output.substr(plan.skipOutput);
      joined.replacements += chunk.replacements - plan.skipReplacements;
    } else {
      goOnFrom(plan.stop);
    }
  } else {
    goOnFrom(entry);
  }
  return joined;
}

KeySet KeysOf(const model::Dictionary& dictionary) {
  KeySet keys;
  for (const model::Pair& p : dictionary) keys.Add(p.key, p.repl);
  return keys;
}

TEST(ChunkSeam, TwoWalksJoinedAtTheSeamGiveTheOneWalk) {
  struct Setting {
    bool words;
    LetterCase letters;
  };
  const Setting settings[] = {
      {false, LetterCase::kExact}, {true, LetterCase::kExact}, {false, LetterCase::kKeep}};
  const size_t windows[] = {1, 3, kSeamWindow};
  constexpr uint64_t kCases = 16;
  for (const Setting& setting : settings) {
    for (const EngineConfiguration& e : EngineConfigurations(setting.words, setting.letters)) {
      for (uint64_t seed = 0; seed < kCases; ++seed) {
        RandomCase c = MakeRandomCase(seed, seed % 3 == 0 ? 12 : 4, 90);
        if (setting.letters != LetterCase::kExact) {
          // Capitals where replacements must take the case of what they replace: words
          // with the first letter upper, or all of them.
          for (size_t i = 0; i < c.input.size(); ++i) {
            char& b = c.input[i];
            if (b >= 'a' && b <= 'z' && (i % 7 < 2 || (seed + i / 7) % 2 == 0)) b -= 32;
          }
        }
        auto matcher = Matcher::Compile(KeysOf(c.dictionary), e.options, nullptr);
        if (matcher == nullptr) continue;  // the engine tests say whether it may refuse
        const Walked one = WalkFrom(*matcher, c.input, 0, c.input.size());
        for (size_t split = 0; split <= c.input.size(); ++split) {
          for (size_t window : windows) {
            const Walked joined = JoinedAt(*matcher, c.input, split, window);
            if (joined.output != one.output || joined.replacements != one.replacements) {
              ADD_FAILURE() << e.name << ", case " << seed << ", split " << split << ", window "
                            << window << ": " << Difference(joined.output, one.output)
                            << ", replacements " << joined.replacements << " against "
                            << one.replacements << "\n"
                            << Describe(c.dictionary);
              return;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace wordgrist
