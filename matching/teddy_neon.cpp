// The fingerprint scan for NEON, 16 positions per step. NEON is part of every arm64
// processor, so this file needs no flags of its own and no check before it is called.
#include <arm_neon.h>

#include "matching/teddy_kernel.h"

namespace wordgrist {

namespace {

struct Neon {
  using Vector = uint8x16_t;
  static constexpr size_t kWidth = 16;
  static Vector Splat(uint8_t b) { return vdupq_n_u8(b); }
  static Vector Load(const void* p) { return vld1q_u8(static_cast<const uint8_t*>(p)); }
  static Vector LoadTable(const uint8_t* t) { return vld1q_u8(t); }
  // Every index is a nibble, inside the 16-byte table.
  static Vector Lookup(Vector table, Vector nibbles) { return vqtbl1q_u8(table, nibbles); }
  static Vector And(Vector a, Vector b) { return vandq_u8(a, b); }
  static Vector High(Vector v) { return vshrq_n_u8(v, 4); }
  // NEON has no move-mask: each non-zero byte keeps its own bit of a byte-wide weight,
  // and each half's weights add up to its eight bits. Lanes are numbered in memory order
  // whatever the byte order, so bit i stands for text byte i.
  static uint32_t NonZero(Vector v) {
    static constexpr uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
    const Vector bits = vandq_u8(vtstq_u8(v, v), vld1q_u8(kWeights));
    return uint32_t{vaddv_u8(vget_low_u8(bits))} | uint32_t{vaddv_u8(vget_high_u8(bits))} << 8;
  }
};

}  // namespace

size_t TeddyScanNeon(const TeddyTables& tables, const unsigned char* text, size_t p, size_t limit) {
  return teddy::Scan<Neon>(tables, text, p, limit);
}

}  // namespace wordgrist
