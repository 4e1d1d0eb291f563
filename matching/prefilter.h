// Prefilter: skips the positions where no key can begin.
//
// Most bytes of a text begin no key, and most of a forward walk's time would go to
// finding the few that might. The prefilter answers "the next position from p on where
// a key may begin" (it may be wrong only by saying yes), in one of three ways:
//  - kFingerprints: a vector scan (16 or 32 positions per step) over fingerprints of up
//    to the first three bytes of every key, bucketed into nibble lookup tables; pays when
//    the keys have few distinct fingerprints;
//  - kPairs: a scalar scan over a bitmap of the first two bytes of every key, when every
//    key has two bytes;
//  - kFirstBytes: a scalar scan over the set of first bytes.
// Which one is the plan's choice (plan.h); the prefilter only builds what it is told.
//
//   Prefilter f = Prefilter::Build(keys, PrefilterKind::kPairs, SimdLevel::kScalar);
//   for (size_t p = f.Next(text, 0, n); p < n; p = f.Next(text, p + 1, n)) ...
#ifndef WORDGRIST_MATCHING_PREFILTER_H_
#define WORDGRIST_MATCHING_PREFILTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <wordgrist/key_set.h>
#include <wordgrist/options.h>

#include "matching/run_tasks.h"
#include "matching/simd_level.h"
#include "matching/teddy_tables.h"

namespace wordgrist {

// Bytes that must be readable after the last position scanned (a buffer's slack).
inline constexpr size_t kPrefilterSlack = 64;

std::string_view PrefilterName(PrefilterKind kind);

// The distinct first `length` bytes of the keys (normalized: sorted), at most `most`;
// empty when there are more.
std::vector<std::string_view> Fingerprints(const KeySet& keys, size_t length, size_t most);

class Prefilter {
 public:
  Prefilter() = default;

  // kind must not be kAuto. kFingerprints needs simd to be a vector level this processor
  // runs (SimdLevelsUpTo(BestSimdLevel()), not scalar) and at most kMaxFingerprints
  // fingerprints of min(3, shortest key) bytes; kPairs needs every key to have two bytes.
  // With foldAscii the keys hold no upper-case ASCII letter, and a key may begin where
  // the text has A-Z in place of its a-z: the tables admit both, so the scans stay as
  // they are.
  // The keys' first bytes and pairs are gathered in slices through run, when given.
  static Prefilter Build(const KeySet& keys, PrefilterKind kind, SimdLevel simd,
                         bool foldAscii = false, const RunTasks& run = nullptr);

  // The first position in [p, limit) where a key may begin, or limit; p itself when it
  // is not below limit. The bytes from p to limit + kPrefilterSlack must be readable.
  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    if (p >= limit) return p;
    switch (scan_) {
#if WORDGRIST_SIMD_X86
      case Scan::kAvx2:
        return TeddyScanAvx2(teddy_, text, p, limit);
      case Scan::kSsse3:
        return TeddyScanSsse3(teddy_, text, p, limit);
#endif
#if WORDGRIST_SIMD_NEON
      case Scan::kNeon:
        return TeddyScanNeon(teddy_, text, p, limit);
#endif
      case Scan::kPairs:
        return NextPair(text, p, limit);
      default:  // kFirstBytes, or a kernel this build lacks, which Build never picks
        break;
    }
    while (p < limit && !first_[text[p]]) ++p;
    return p;
  }

  size_t FingerprintCount() const {
    return fingerprints_;
  }
  int FingerprintLength() const {
    return teddy_.fingerprint;
  }

 private:
  enum class Scan { kFirstBytes, kPairs, kSsse3, kAvx2, kNeon };

  size_t NextPair(const unsigned char* text, size_t p, size_t limit) const {
    for (; p < limit; ++p) {
      const uint32_t pair = text[p] | (uint32_t{text[p + 1]} << 8);
      if ((pairs_[pair >> 6] >> (pair & 63)) & 1) break;
    }
    return p;
  }

  Scan scan_ = Scan::kFirstBytes;
  std::array<bool, 256> first_{};
  std::vector<uint64_t> pairs_;
  TeddyTables teddy_;
  size_t fingerprints_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_PREFILTER_H_
