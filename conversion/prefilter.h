// Prefilter: skips the positions where no key can begin.
//
// Most bytes of a text begin no key, and most of the conversion's time goes to finding
// the few that might. The prefilter answers "the next position from p on where a key
// may begin" (it may be wrong only by saying yes), choosing at compile time among:
//  - a vector scan (16 or 32 bytes per step) over fingerprints of up to the first three
//    bytes of every key, bucketed into nibble lookup tables, when the keys have few
//    distinct fingerprints;
//  - a scalar scan over a bitmap of the first two bytes of every key, when every key has
//    two bytes;
//  - a scalar scan over the set of first bytes otherwise.
// The vector code is picked at run time by what the CPU has (AVX2, else SSSE3, else the
// scalar scans); WORDGRIST_SIMD=scalar|ssse3|avx2 in the environment caps the choice,
// which is how the tests run every path.
#ifndef WORDGRIST_CONVERSION_PREFILTER_H_
#define WORDGRIST_CONVERSION_PREFILTER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wordgrist {

// Bytes that must be readable after the last position scanned (the buffer's slack).
inline constexpr size_t kPrefilterSlack = 64;

enum class SimdLevel { kScalar = 0, kSsse3 = 1, kAvx2 = 2 };

// The best level this CPU has, capped by WORDGRIST_SIMD.
SimdLevel DetectSimdLevel();

class Prefilter {
 public:
  // prefixes: the distinct first min(3, shortest key) bytes of the keys, all of the
  // same length (1 to 3); firstBytes: bytes that begin some key; pairs: whether every
  // key has at least two bytes (pairBits then holds the first two bytes of every key).
  void Build(const std::vector<std::string>& prefixes, const std::array<bool, 256>& firstBytes,
             const std::vector<uint64_t>* pairBits, SimdLevel level);

  // The first position in [p, limit) where a key may begin, or limit; p itself when it
  // is not below limit. The bytes from p to limit + kPrefilterSlack must be readable.
  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    if (p >= limit) return p;
    switch (kind_) {
      case Kind::kTeddyAvx2:
        return NextTeddyAvx2(text, p, limit);
      case Kind::kTeddySsse3:
        return NextTeddySsse3(text, p, limit);
      case Kind::kPairs:
        return NextPair(text, p, limit);
      case Kind::kBytes:
        break;
    }
    while (p < limit && !first_[text[p]]) ++p;
    return p;
  }

 private:
  enum class Kind { kBytes, kPairs, kTeddySsse3, kTeddyAvx2 };

  size_t NextPair(const unsigned char* text, size_t p, size_t limit) const {
    for (; p < limit; ++p) {
      uint32_t pair = text[p] | (uint32_t{text[p + 1]} << 8);
      if ((pairs_[pair >> 6] >> (pair & 63)) & 1) break;
    }
    return p;
  }
  size_t NextTeddySsse3(const unsigned char* text, size_t p, size_t limit) const;
  size_t NextTeddyAvx2(const unsigned char* text, size_t p, size_t limit) const;

  Kind kind_ = Kind::kBytes;
  std::array<bool, 256> first_{};
  std::vector<uint64_t> pairs_;
  // Teddy tables: for fingerprint byte j, the buckets whose fingerprints allow each low
  // and each high nibble there (16 entries each, repeated for the 32-byte registers).
  int fingerprint_ = 0;
  alignas(32) uint8_t low_[3][32] = {};
  alignas(32) uint8_t high_[3][32] = {};
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_PREFILTER_H_
