// Letter case: which bytes are letters that match regardless of case, and the case
// pattern a replacement follows with --keep-case.
//
// A letter is an ASCII letter or a UTF-8 letter whose upper- and lower-case forms take the
// same number of bytes (letter_case_table.cpp, generated from the Unicode data by
// make_letter_case_table.py): ignoring case then never moves a position or changes a
// length. Anything else, malformed UTF-8 included, matches only itself.
//
// A key is read as UTF-8 on its own: where it holds a whole letter, the text may hold any
// case form of it there; every other key byte matches only itself. So whether a key
// matches at a position depends on the bytes from there on alone, as without -i.
//
//   std::string key = FoldCase("Ärger");                // "ärger": one spelling per class
//   std::vector<std::string> spellings;
//   CaseSpellings(key, 64, &spellings);                 // "ärger", "Ärger" (ASCII aside)
//   CaseShape shape = ShapeOf(text, length);            // kCapital for "Colour"
//   std::string out = WithShape("color", shape);        // "Color"
#ifndef WORDGRIST_MATCHING_LETTER_CASE_H_
#define WORDGRIST_MATCHING_LETTER_CASE_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace wordgrist {

// One letter of the table. The forms of a letter make a class, linked round by next.
struct CaseLetter {
  uint32_t code;
  uint32_t fold;   // the class's representative: what a key is folded to
  uint32_t upper;  // the upper-case form (code itself when it has none of its length)
  bool isUpper;
  uint32_t next;  // the next form of the class
};

extern const CaseLetter kCaseLetters[];  // sorted by code
extern const size_t kCaseLetterCount;

// ASCII letters to lower case, every other byte to itself: how the engines read text
// when they ignore case (multi-byte letters are spelt out in the keys instead).
inline constexpr std::array<unsigned char, 256> kAsciiFold = [] {
  std::array<unsigned char, 256> fold{};
  for (int b = 0; b < 256; ++b) {
    fold[static_cast<size_t>(b)] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  return fold;
}();

// The length of the well-formed UTF-8 sequence at s[0, n) and its code point; 0 when s
// does not begin one (a continuation byte, an overlong or cut-off sequence, a surrogate).
size_t DecodeUtf8(const unsigned char* s, size_t n, uint32_t* code);
// Writes code's UTF-8 form to out (4 bytes of room) and returns its length.
size_t EncodeUtf8(uint32_t code, unsigned char* out);

// The table's entry for code, or null when code is no letter.
const CaseLetter* FindCaseLetter(uint32_t code);

// Every letter of bytes set to its class's representative, in place; lengths stay.
void FoldCase(char* bytes, size_t n);
std::string FoldCase(std::string_view bytes);

// Every spelling of a folded key that a text may hold where case is ignored, but for
// ASCII letters, which the engines fold: the forms of its multi-byte letters in every
// combination, the key itself first. False (out untouched) when there are more than most.
bool CaseSpellings(std::string_view folded, size_t most, std::vector<std::string>* out);
// How many there are (capped at cap).
size_t CaseSpellingCount(std::string_view folded, size_t cap);

// The case pattern of the letters of a matched text, and what it does to a replacement.
enum class CaseShape : uint8_t {
  kAsWritten,  // no letter upper, or a mixed pattern
  kCapital,    // the first letter upper and the others lower (also a single capital)
  kUpper,      // every letter upper, at least two of them
};
CaseShape ShapeOf(const unsigned char* text, size_t n);
// The same for a match in a conversion buffer: reads 16 bytes from text whatever n, which
// the buffer's slack allows. A match of up to 16 ASCII bytes, the usual one, is judged 8
// bytes at a time.
inline CaseShape ShapeOfMatch(const unsigned char* text, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    if (n <= 16) {
      uint64_t x[2];
      std::memcpy(x, text, 16);
      if (n < 8) {
        x[0] &= (uint64_t{1} << (8 * n)) - 1;
        x[1] = 0;
      } else if (n < 16) {
        x[1] &= (uint64_t{1} << (8 * (n - 8))) - 1;
      }
      constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
      if (((x[0] | x[1]) & kHigh) == 0) {
        // Each byte is below 0x80, so adding to it carries into no other byte: its high
        // bit then tells whether it reached a bound.
        uint64_t upper[2], letters[2];
        for (int i = 0; i < 2; ++i) {
          upper[i] = (x[i] + kOnes * (128 - 'A')) & ~(x[i] + kOnes * (128 - 'Z' - 1)) & kHigh;
          letters[i] =
              upper[i] | ((x[i] + kOnes * (128 - 'a')) & ~(x[i] + kOnes * (128 - 'z' - 1)) & kHigh);
        }
        // Judged from the bit masks alone: a population count is a library call on
        // processors the build may not assume to count bits, and it cost a tenth of a
        // --keep-case run.
        if ((upper[0] | upper[1]) == 0) return CaseShape::kAsWritten;
        const int w = letters[0] != 0 ? 0 : 1;  // the word of the first letter
        const uint64_t first = letters[w] & (~letters[w] + 1);
        if (upper[w] == first && upper[1 - w] == 0) return CaseShape::kCapital;
        if (upper[0] == letters[0] && upper[1] == letters[1]) return CaseShape::kUpper;
        return CaseShape::kAsWritten;
      }
    }
  }
  return ShapeOf(text, n);
}
// replacement with the shape applied; the length never changes.
std::string WithShape(std::string_view replacement, CaseShape shape);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_LETTER_CASE_H_
