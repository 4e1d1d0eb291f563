// The fingerprint scan's loop, one template over the register width. Each vector
// instruction set instantiates it in a file of its own, compiled for that set
// (teddy_ssse3.cpp, teddy_avx2.cpp, teddy_neon.cpp), with its register operations as Ops:
//
//   struct Ops {
//     using Vector = ...;                       // a register of kWidth bytes
//     static constexpr size_t kWidth;
//     static Vector Splat(uint8_t);
//     static Vector Load(const void*);          // unaligned
//     static Vector LoadTable(const uint8_t*);  // 32-byte aligned table
//     static Vector Lookup(Vector table, Vector nibbles);  // per 16-byte lane
//     static Vector And(Vector, Vector);
//     static Vector High(Vector);               // each byte's high nibble, low bits
//     static uint32_t NonZero(Vector);          // bit i: byte i is not zero
//   };
//
// Nothing else may be included here: a file compiled for AVX2 must not emit any code
// that other files share.
#ifndef WORDGRIST_MATCHING_TEDDY_KERNEL_H_
#define WORDGRIST_MATCHING_TEDDY_KERNEL_H_

#include "matching/teddy_tables.h"

namespace wordgrist {
namespace teddy {

template <class Ops>
inline size_t Scan(const TeddyTables& t, const unsigned char* text, size_t p, size_t limit) {
  using Vector = typename Ops::Vector;
  const Vector nibble = Ops::Splat(0x0f);
  Vector low[3], high[3];
  for (int j = 0; j < t.fingerprint; ++j) {
    low[j] = Ops::LoadTable(t.low[j]);
    high[j] = Ops::LoadTable(t.high[j]);
  }
  while (p < limit) {
    Vector hits = Ops::Splat(0xff);
    for (int j = 0; j < t.fingerprint; ++j) {
      const Vector v = Ops::Load(text + p + static_cast<size_t>(j));
      const Vector l = Ops::Lookup(low[j], Ops::And(v, nibble));
      const Vector h = Ops::Lookup(high[j], Ops::High(v));
      hits = Ops::And(hits, Ops::And(l, h));
    }
    if (const uint32_t mask = Ops::NonZero(hits); mask != 0) {
      const size_t at = p + static_cast<size_t>(__builtin_ctz(mask));
      return at < limit ? at : limit;
    }
    p += Ops::kWidth;
  }
  return limit;
}

}  // namespace teddy
}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_TEDDY_KERNEL_H_
