// ConversionOptions: how a converter's conversions match and read.
//
//   ConversionOptions options;
//   options.match.engine = Engine::kForward;   // force an engine (matching/plan.h)
//   options.fill = 4096;                       // small fills, for tests
//   converter.SetConversionOptions(options);
#ifndef WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_
#define WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_

#include <cstddef>

#include "matching/plan.h"

namespace wordgrist {

// Data bytes per read. Large fills make the per-fill work (a read, the carry) vanish
// against the bytes converted. The output never depends on it.
inline constexpr size_t kDefaultFill = size_t{1} << 17;

struct ConversionOptions {
  MatchOptions match;
  // Bytes per fill; at least 1. Keys spanning fills are always found, so only speed
  // depends on it; tests make it small to put many fill boundaries into a small input.
  size_t fill = kDefaultFill;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_
