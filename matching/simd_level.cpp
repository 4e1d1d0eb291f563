/*
 * Detects the widest vector level the processor runs, lowers it to a cap, and translates levels to
 * and from names. The cap works on the list SimdLevelsUpTo gives for the detected level, so the
 * result is one the processor can run, whatever family the cap belongs to. Name lookup and the
 * list for messages share one table, which keeps them in agreement.
 */
#include "matching/simd_level.h"

#include <iterator>

#include "matching/simd_target.h"

namespace wordgrist {

SimdLevel BestSimdLevel() {
#if WORDGRIST_SIMD_X86
  __builtin_cpu_init();
  // The wider level is asked for first, since a processor with AVX2 also reports SSSE3.
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::kSsse3;
  return SimdLevel::kScalar;
#elif WORDGRIST_SIMD_NEON
  // Advanced SIMD is part of the arm64 base architecture: nothing to ask the processor.
  return SimdLevel::kNeon;
#else
  return SimdLevel::kScalar;
#endif
}

std::vector<SimdLevel> SimdLevelsUpTo(SimdLevel best) {
  switch (best) {
    case SimdLevel::kScalar:
      return {SimdLevel::kScalar};
    case SimdLevel::kSsse3:
      return {SimdLevel::kScalar, SimdLevel::kSsse3};
    case SimdLevel::kAvx2:
      return {SimdLevel::kScalar, SimdLevel::kSsse3, SimdLevel::kAvx2};
    case SimdLevel::kNeon:
      return {SimdLevel::kScalar, SimdLevel::kNeon};
  }
  return {SimdLevel::kScalar};
}

size_t SimdLevelWidth(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return 1;
    case SimdLevel::kSsse3:
    case SimdLevel::kNeon:
      return 16;
    case SimdLevel::kAvx2:
      return 32;
  }
  return 1;
}

SimdLevel CapSimdLevel(SimdLevel best, SimdLevel cap) {
  const std::vector<SimdLevel> levels = SimdLevelsUpTo(best);
  // Goes from widest to narrowest: with best avx2 and cap neon, 32 exceeds 16, so avx2 is passed
  // over and ssse3, also 16, is returned.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    if (SimdLevelWidth(*level) <= SimdLevelWidth(cap)) return *level;
  }
  return SimdLevel::kScalar;
}

namespace {

// Every level of every family, in the order messages name them.
constexpr SimdLevel kAllSimdLevels[] = {SimdLevel::kScalar, SimdLevel::kSsse3, SimdLevel::kAvx2,
                                        SimdLevel::kNeon};

}  // namespace

std::optional<SimdLevel> SimdLevelFromName(std::string_view name) {
  for (SimdLevel level : kAllSimdLevels) {
    if (name == SimdLevelName(level)) return level;
  }
  return std::nullopt;
}

std::string SimdLevelNameList() {
  std::string out;
  const size_t count = std::size(kAllSimdLevels);
  for (size_t i = 0; i < count; ++i) {
    // The last name gets " or ": of four names, those at 1 and 2 follow a comma and the one at 3
    // follows " or ".
    if (i > 0) out += i + 1 == count ? " or " : ", ";
    out += SimdLevelName(kAllSimdLevels[i]);
  }
  return out;
}

std::string_view SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return "scalar";
    case SimdLevel::kSsse3:
      return "ssse3";
    case SimdLevel::kAvx2:
      return "avx2";
    case SimdLevel::kNeon:
      return "neon";
  }
  return "scalar";
}

}  // namespace wordgrist
