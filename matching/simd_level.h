// SimdLevel: which vector instructions the scans may use.
//
// The level is resolved once, by whoever sets a matcher's options (the program from the
// processor and WORDGRIST_SIMD), and passed in; nothing in the engines looks at the
// environment.
//
//   MatchOptions options;
//   options.simd = BestSimdLevel();                      // what this processor has
//   if (auto cap = SimdLevelFromName("ssse3")) options.simd = std::min(options.simd, *cap);
#ifndef WORDGRIST_MATCHING_SIMD_LEVEL_H_
#define WORDGRIST_MATCHING_SIMD_LEVEL_H_

#include <optional>
#include <string_view>

namespace wordgrist {

enum class SimdLevel { kScalar = 0, kSsse3 = 1, kAvx2 = 2 };

// The best level this processor supports.
SimdLevel BestSimdLevel();

// "scalar", "ssse3", "avx2"; nullopt for any other name.
std::optional<SimdLevel> SimdLevelFromName(std::string_view name);
std::string_view SimdLevelName(SimdLevel level);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_SIMD_LEVEL_H_
