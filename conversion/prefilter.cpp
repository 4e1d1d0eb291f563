/*
 * Chooses a scan from the CPU's level and the key set, then finds the next position where a key
 * may begin. Build turns the fingerprints into nibble tables with one bit per bucket; the vector
 * scans look up both nibbles of each text byte and AND the results across the fingerprint's bytes.
 * A bit that survives marks a candidate, which may still be false. Build must come first, since
 * the scans only read its tables.
 */
#include "conversion/prefilter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace wordgrist {

namespace {

constexpr size_t kTeddyMaxFingerprints = 48;
constexpr int kBuckets = 8;

}  // namespace

SimdLevel DetectSimdLevel() {
  SimdLevel level = SimdLevel::kScalar;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) level = SimdLevel::kSsse3;
  if (__builtin_cpu_supports("avx2")) level = SimdLevel::kAvx2;
  if (const char* cap = std::getenv("WORDGRIST_SIMD")) {
    SimdLevel want = level;
    if (std::strcmp(cap, "scalar") == 0)
      want = SimdLevel::kScalar;
    else if (std::strcmp(cap, "ssse3") == 0)
      want = SimdLevel::kSsse3;
    // The variable can only lower the level; an unrecognised value changes nothing.
    if (want < level) level = want;
  }
  return level;
}

void Prefilter::Build(const std::vector<std::string>& prefixes,
                      const std::array<bool, 256>& firstBytes,
                      const std::vector<uint64_t>* pairBits, SimdLevel level) {
  first_ = firstBytes;
  kind_ = Kind::kBytes;
  if (pairBits != nullptr) {
    pairs_ = *pairBits;
    kind_ = Kind::kPairs;
  }
  // Returning here keeps the scalar kind chosen above.
  if (level == SimdLevel::kScalar || prefixes.empty() || prefixes.size() > kTeddyMaxFingerprints) {
    return;
  }
  // Neighbouring fingerprints (sorted) share a bucket: they tend to share nibbles, so
  // the bucket's tables admit fewer strangers than a random grouping would.
  std::vector<std::string> sorted = prefixes;
  std::sort(sorted.begin(), sorted.end());
  fingerprint_ = static_cast<int>(sorted[0].size());
  std::memset(low_, 0, sizeof low_);
  std::memset(high_, 0, sizeof high_);
  for (size_t i = 0; i < sorted.size(); ++i) {
    // The index stays below 8, so the bit fits a byte: with 20 fingerprints, 0 to 2 share bucket 0
    // and 19 gets bucket 7.
    uint8_t bucket = static_cast<uint8_t>(1u << (i * kBuckets / sorted.size()));
    for (int j = 0; j < fingerprint_; ++j) {
      auto byte = static_cast<unsigned char>(sorted[i][static_cast<size_t>(j)]);
      // Both halves get the same entries because the AVX2 shuffle looks up each 128-bit lane
      // separately.
      for (int half = 0; half < 32; half += 16) {
        low_[j][half + (byte & 15)] |= bucket;
        high_[j][half + (byte >> 4)] |= bucket;
      }
    }
  }
  kind_ = level == SimdLevel::kAvx2 ? Kind::kTeddyAvx2 : Kind::kTeddySsse3;
}

__attribute__((target("ssse3"))) size_t Prefilter::NextTeddySsse3(const unsigned char* text,
                                                                  size_t p, size_t limit) const {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[3], hi[3];
  for (int j = 0; j < fingerprint_; ++j) {
    lo[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(low_[j]));
    hi[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(high_[j]));
  }
  while (p < limit) {
    __m128i hits = _mm_set1_epi8(static_cast<char>(0xff));
    for (int j = 0; j < fingerprint_; ++j) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + j));
      __m128i l = _mm_shuffle_epi8(lo[j], _mm_and_si128(v, nibble));
      // The shift works on 16-bit units, so the mask must clear bits from the neighbouring byte;
      // 0x61 looks up entry 1 in lo and 6 in hi.
      __m128i h = _mm_shuffle_epi8(hi[j], _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
      hits = _mm_and_si128(hits, _mm_and_si128(l, h));
    }
    // Lanes equal to zero have no bucket left, hence the inversion; 0xffff drops the upper bits it
    // sets.
    unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(hits, zero))) & 0xffffu;
    if (mask != 0) {
      size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
      // A block can run past limit, so a hit beyond it counts as none.
      return at < limit ? at : limit;
    }
    p += 16;
  }
  return limit;
}

__attribute__((target("avx2"))) size_t Prefilter::NextTeddyAvx2(const unsigned char* text, size_t p,
                                                                size_t limit) const {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  __m256i lo[3], hi[3];
  for (int j = 0; j < fingerprint_; ++j) {
    lo[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_[j]));
    hi[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_[j]));
  }
  while (p < limit) {
    __m256i hits = _mm256_set1_epi8(static_cast<char>(0xff));
    for (int j = 0; j < fingerprint_; ++j) {
      // The furthest byte read is limit + 32 (p = limit - 1, j = 2), within kPrefilterSlack.
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + p + j));
      __m256i l = _mm256_shuffle_epi8(lo[j], _mm256_and_si256(v, nibble));
      __m256i h = _mm256_shuffle_epi8(hi[j], _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      hits = _mm256_and_si256(hits, _mm256_and_si256(l, h));
    }
    // All 32 mask bits stand for lanes here, so nothing needs masking off.
    unsigned mask = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, zero)));
    if (mask != 0) {
      size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
      return at < limit ? at : limit;
    }
    p += 32;
  }
  return limit;
}

}  // namespace wordgrist
