// TeddyTables: the nibble tables of the fingerprint scan (prefilter.h), in a header of
// their own that includes nothing that defines code, because the vector kernels that
// read them are compiled for instruction sets the rest of the program may not assume.
#ifndef WORDGRIST_MATCHING_TEDDY_TABLES_H_
#define WORDGRIST_MATCHING_TEDDY_TABLES_H_

#include <cstddef>
#include <cstdint>

#include "matching/simd_target.h"

namespace wordgrist {

// For fingerprint byte j (0 to fingerprint - 1), the buckets whose fingerprints allow
// each low and each high nibble there: 16 entries, repeated for 32-byte registers.
struct TeddyTables {
  int fingerprint = 0;  // bytes per fingerprint, 1 to 3
  alignas(32) uint8_t low[3][32] = {};
  alignas(32) uint8_t high[3][32] = {};
};

// The first position in [p, limit) where every fingerprint byte allows some bucket, or
// limit. Reads up to 32 + 2 bytes past limit. Each is compiled for its instruction set,
// and only where the target is of its family: call only what the processor has.
#if WORDGRIST_SIMD_X86
size_t TeddyScanSsse3(const TeddyTables& tables, const unsigned char* text, size_t p, size_t limit);
size_t TeddyScanAvx2(const TeddyTables& tables, const unsigned char* text, size_t p, size_t limit);
#endif
#if WORDGRIST_SIMD_NEON
size_t TeddyScanNeon(const TeddyTables& tables, const unsigned char* text, size_t p, size_t limit);
#endif

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_TEDDY_TABLES_H_
