// CountNewlines: the newlines among bytes, by a scan of sixteen bytes a step;
// CountShortNewlines, those of a few bytes.
//
// The previews number lines over text far from any match, hundreds of megabytes of it;
// std::count widens every byte's comparison to a 64-bit sum, a few bytes a cycle.
//
//   uint64_t lines = CountNewlines(data, size);
#ifndef WORDGRIST_CONVERSION_NEWLINE_COUNT_H_
#define WORDGRIST_CONVERSION_NEWLINE_COUNT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wordgrist {

uint64_t CountNewlines(const void* data, size_t size);

// The newlines among the few bytes between two matches of dense text, eight bytes a step
// with no branch on a byte, and last set to the offset of the last of them (left alone
// when there is none). The bytes up to the next multiple of eight are read, not counted.
inline uint64_t CountShortNewlines(const unsigned char* data, size_t size, size_t& last) {
  constexpr uint64_t kOnes = 0x0101010101010101, kLow = 0x7f * kOnes, kNewlines = '\n' * kOnes;
  uint64_t count = 0;
  for (size_t i = 0; i < size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    // The first byte lowest, whatever the machine's order.
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const uint64_t x = word ^ kNewlines;
    // The top bit of each byte that was a newline: a byte's low bits plus 0x7f carry
    // into its top bit unless all zero, and never into the next byte.
    uint64_t found = ~(((x & kLow) + kLow) | x | kLow);
    if (size - i < 8) found &= (uint64_t{1} << (8 * (size - i))) - 1;
    // The top bits summed into the top byte (a portable build has no instruction for
    // a population count).
    count += ((found >> 7) * kOnes) >> 56;
    if (found != 0) last = i + static_cast<size_t>(63 - std::countl_zero(found)) / 8;
  }
  return count;
}

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_NEWLINE_COUNT_H_
