#include "matching/simd_level.h"

namespace wordgrist {

SimdLevel BestSimdLevel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::kSsse3;
  return SimdLevel::kScalar;
}

std::optional<SimdLevel> SimdLevelFromName(std::string_view name) {
  for (SimdLevel level : {SimdLevel::kScalar, SimdLevel::kSsse3, SimdLevel::kAvx2}) {
    if (name == SimdLevelName(level)) return level;
  }
  return std::nullopt;
}

std::string_view SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar:
      return "scalar";
    case SimdLevel::kSsse3:
      return "ssse3";
    case SimdLevel::kAvx2:
      return "avx2";
  }
  return "scalar";
}

}  // namespace wordgrist
