// The fingerprint scan for AVX2, 32 positions per step. Compiled with -mavx2.
#include <immintrin.h>

#include "matching/teddy_kernel.h"

namespace wordgrist {

namespace {

struct Avx2 {
  using Vector = __m256i;
  static constexpr size_t kWidth = 32;
  static Vector Splat(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static Vector Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static Vector LoadTable(const uint8_t* t) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
  }
  // The shuffle indexes within each 16-byte half, so both halves of a table must hold the same 16
  // entries.
  static Vector Lookup(Vector table, Vector nibbles) { return _mm256_shuffle_epi8(table, nibbles); }
  static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  // There is no byte-wise shift, so bits cross from the neighbouring byte and the mask removes
  // them: 0xCDAB becomes 0x0CDA, then 0x0C0A.
  static Vector High(Vector v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), Splat(0x0f)); }
  static uint32_t NonZero(Vector v) {
    const int zero = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    // The mask has a bit set per zero byte; inverting it leaves the bits of the nonzero ones.
    return ~static_cast<uint32_t>(zero);
  }
};

}  // namespace

size_t TeddyScanAvx2(const TeddyTables& tables, const unsigned char* text, size_t p, size_t limit) {
  return teddy::Scan<Avx2>(tables, text, p, limit);
}

}  // namespace wordgrist
