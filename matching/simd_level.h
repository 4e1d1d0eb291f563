// SimdLevel: which vector instructions the scans may use.
//
// The level is resolved once, by whoever sets a matcher's options (the program from the
// processor and WORDGRIST_SIMD), and passed in; nothing in the engines looks at the
// environment.
//
//   MatchOptions options;
//   options.simd = BestSimdLevel();                      // what this processor has
//   if (auto cap = SimdLevelFromName("ssse3")) options.simd = CapSimdLevel(options.simd, *cap);
//
// The levels belong to processor families: SSSE3 and AVX2 to x86, NEON to arm64. The
// enumerators' order is no ranking across families; CapSimdLevel compares them.
#ifndef WORDGRIST_MATCHING_SIMD_LEVEL_H_
#define WORDGRIST_MATCHING_SIMD_LEVEL_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wordgrist/options.h>

namespace wordgrist {

// Every level a processor whose best is `best` runs, scalar first, each wider than the
// one before: {scalar, ssse3, avx2} under avx2, {scalar, neon} under neon.
std::vector<SimdLevel> SimdLevelsUpTo(SimdLevel best);

// Bytes a level's scan takes per step: 1 for scalar, 16 for SSSE3 and NEON, 32 for AVX2.
size_t SimdLevelWidth(SimdLevel level);

// The level to use where the processor's best is `best` and `cap` is the most allowed:
// the widest level the processor runs that is no wider than cap. A cap of another
// family's level counts by its width, so that a setting means the same on every
// machine: ssse3 or avx2 allow NEON on arm64, neon allows SSSE3 on x86.
SimdLevel CapSimdLevel(SimdLevel best, SimdLevel cap);

// "scalar", "ssse3", "avx2", "neon"; nullopt for any other name.
std::optional<SimdLevel> SimdLevelFromName(std::string_view name);
std::string_view SimdLevelName(SimdLevel level);

// Every name SimdLevelFromName takes, for messages: "scalar, ssse3, avx2 or neon".
std::string SimdLevelNameList();

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_SIMD_LEVEL_H_
