// The fingerprint scan for SSSE3, 16 positions per step. Compiled with -mssse3.
#include <immintrin.h>

#include "matching/teddy_kernel.h"

namespace wordgrist {

namespace {

struct Ssse3 {
  using Vector = __m128i;
  static constexpr size_t kWidth = 16;
  static Vector Splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static Vector Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static Vector LoadTable(const uint8_t* t) {
    // This load faults off a 16-byte boundary; the alignas(32) rows of TeddyTables keep it valid,
    // and half a row fills the register.
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
  }
  // An index with its top bit set would yield 0, not a table entry.
  static Vector Lookup(Vector table, Vector nibbles) { return _mm_shuffle_epi8(table, nibbles); }
  static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
  // The shift works on 16-bit lanes, so 0x3412 becomes 0x0341; the mask clears the stray nibble,
  // leaving 0x0301.
  static Vector High(Vector v) { return _mm_and_si128(_mm_srli_epi16(v, 4), Splat(0x0f)); }
  static uint32_t NonZero(Vector v) {
    const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    // Without the mask, an all-zero vector would give 0xffff0000 instead of 0.
    return ~static_cast<uint32_t>(zero) & 0xffffu;
  }
};

}  // namespace

size_t TeddyScanSsse3(const TeddyTables& tables, const unsigned char* text, size_t p,
                      size_t limit) {
  return teddy::Scan<Ssse3>(tables, text, p, limit);
}

}  // namespace wordgrist
