// Word bytes: what whole-word matching (MatchOptions::words) counts as the inside of a
// word: A-Z, a-z, 0-9, '_' and every byte from 0x80 to 0xFF, so that the letters of
// UTF-8 text count as word characters.
//
// With whole words a key is replaced only where it neither starts nor ends inside a
// word: when its first byte is a word byte, the input byte before it (if any) is not;
// when its last byte is a word byte, the input byte after it (if any) is not. Both are
// judged on the input, never on replacements already written. A check is one table
// lookup, made only where a key could begin or end, never per byte of the text.
#ifndef WORDGRIST_MATCHING_WORD_BYTES_H_
#define WORDGRIST_MATCHING_WORD_BYTES_H_

#include <array>
#include <cstdint>

namespace wordgrist {

inline constexpr std::array<bool, 256> kWordByte = [] {
  std::array<bool, 256> word{};
  for (int b = 0; b < 256; ++b) {
    word[static_cast<size_t>(b)] = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                   (b >= '0' && b <= '9') || b == '_' || b >= 0x80;
  }
  return word;
}();

// "No byte": before the first byte of the input, after its last.
inline constexpr int kNoByte = -1;

// Whether a key whose first byte is first may begin after the byte before (kNoByte at
// the input's start).
inline bool StartsWord(unsigned char first, int before) {
  return !kWordByte[first] || before == kNoByte || !kWordByte[static_cast<unsigned char>(before)];
}

// Whether a key whose last byte is last may end before the byte after (kNoByte at the
// input's end).
inline bool EndsWord(unsigned char last, int after) {
  return !kWordByte[last] || after == kNoByte || !kWordByte[static_cast<unsigned char>(after)];
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_WORD_BYTES_H_
