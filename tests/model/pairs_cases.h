// Cases of the pairs file format (--pairs): a file's bytes and how loading it must end.
// The loader's tests check each against the loader and the model of the format, and the
// example script that makes word files from a pairs file against what --pairs accepts.
//
//   for (const PairsCase& c : PairsCases()) ... k.CreateDCTFromPairs(path) == c.result ...
#ifndef WORDGRIST_TESTS_MODEL_PAIRS_CASES_H_
#define WORDGRIST_TESTS_MODEL_PAIRS_CASES_H_

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dictionary/load_report.h"

namespace wordgrist {

// Pairs hand-written file contents with the exact outcome each must have, so that one loop can
// check them all. A case gives the bytes, the return code and the pairs left in the dictionary;
// the fields after those describe the reported problem and have defaults, so an ordinary
// successful case stops after four values. Cases are filled in by position: a new field belongs at
// the end, with a default, or the existing rows shift. PairsCases builds the table on its first
// call and hands out that same table afterwards.
struct PairsCase {
  const char* name;
  std::string file;
  // 1 when the whole file loads, -1 for a key over 255 bytes, -2 for such a replacement, -5 for a
  // malformed line.
  int result;
  // What the dictionary holds afterwards, also on failure: pairs from lines before the broken one
  // stay.
  std::map<std::string, std::string> pairs;
  LoadIssue issue = LoadIssue::kNone;
  // Counted from 1, empty lines included: in "\n\r\na\tx\n\nno tab\n" the line without a tab is 5.
  uint64_t line = 0;                  // checked unless the issue is kNone
  PairField field = PairField::kKey;  // checked for a problem in a field
  // The backslash and what follows, up to and including the first byte that does not fit: "\xyz"
  // in the file gives "\xy".
  std::string escape = {};            // checked for kBadEscape
  // Expected to be true even when the load then fails on a later byte.
  bool byteOrderMark = false;         // the file begins with one, which is dropped
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PairsCase.
inline void PrintTo(const PairsCase& c, std::ostream* os) {
  *os << c.name;
}

inline const std::vector<PairsCase>& PairsCases() {
  using namespace std::string_literals;
  // Declared before the table, whose initializer reads them.
  static const std::string k255(255, 'k'), k256(256, 'k'), kLong(5000, 'k');
  // 255 four-byte escapes, 1020 bytes in the file but 255 once decoded: the limit applies to the
  // decoded length, so one more escape makes it fail.
  static const std::string k255Escaped = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "\\x41";
    return s;
  }();
  // Literals are split after "\xBF" because a hex escape takes in every hex digit that follows,
  // such as the "a" of a key. The case with a NUL byte needs the s suffix, as a plain literal
  // would end the string there.
  static const std::vector<PairsCase> cases = {
      {"PairsInFileOrder", "a\tx\nbc\tyz\n", 1, {{"a", "x"}, {"bc", "yz"}}},
      {"AByteOrderMarkAtTheStartIsDropped",
       "\xEF\xBB\xBF"
       "colour\tcolor\n",
       1,
       {{"colour", "color"}},
       LoadIssue::kNone,
       0,
       PairField::kKey,
       "",
       true},
      {"OnlyTheFirstOfTwoByteOrderMarksIsDropped",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a\tx\n",
       1,
       {{"\xEF\xBB\xBF"
         "a",
         "x"}},
       LoadIssue::kNone,
       0,
       PairField::kKey,
       "",
       true},
      {"AByteOrderMarkAfterTheStartIsPartOfTheKey",
       "a\tx\n\xEF\xBB\xBF"
       "b\ty\n",
       1,
       {{"a", "x"},
        {"\xEF\xBB\xBF"
         "b",
         "y"}}},
      {"AByteOrderMarkAndNothingElse",
       "\xEF\xBB\xBF",
       1,
       {},
       LoadIssue::kNone,
       0,
       PairField::kKey,
       "",
       true},
      {"APartOfAByteOrderMarkStays",
       "\xEF\xBB"
       "a\tx\n",
       1,
       {{"\xEF\xBB"
         "a",
         "x"}}},
      {"AByteOrderMarkBeforeABrokenFirstLine",
       "\xEF\xBB\xBF"
       "no tab\n",
       -5,
       {},
       LoadIssue::kNoTab,
       1,
       PairField::kKey,
       "",
       true},
      {"EveryEscapeInBothFields",
       "\\t\\n\\r\\\\\\x41\\x7e\\xFF\\xfE\t\\\\t\\x0a\n",
       1,
       {{"\t\n\r\\A~\xff\xfe", "\\t\n"}}},
      {"LinesFromWindows", "a\tx\r\nb\ty\r\n", 1, {{"a", "x"}, {"b", "y"}}},
      {"ACrNotBeforeAnLfStays", "a\tx\r\r\nb\r\ty\r", 1, {{"a", "x\r"}, {"b\r", "y\r"}}},
      {"NoLfAtTheEnd", "a\tx\nb\ty", 1, {{"a", "x"}, {"b", "y"}}},
      {"EmptyLinesAreSkippedButCounted",
       "\n\r\na\tx\n\nno tab\n",
       -5,
       {{"a", "x"}},
       LoadIssue::kNoTab,
       5},
      {"AnEmptyKeyAddsNothingAnEmptyReplacementDeletes", "\tx\na\t\n", 1, {{"a", ""}}},
      {"TheFirstPairOfAKeyWins", "a\tx\na\ty\nb\tz\n", 1, {{"a", "x"}, {"b", "z"}}},
      {"ALineWithoutATab", "a\tx\nb\nc\tz\n", -5, {{"a", "x"}}, LoadIssue::kNoTab, 2},
      {"ASecondTab", "a\tx\ty\n", -5, {}, LoadIssue::kSecondTab, 1, PairField::kReplacement},
      {"AKeyOf255Bytes", k255 + "\tx\n", 1, {{k255, "x"}}},
      {"AKeyOf256Bytes", k256 + "\tx\n", -1, {}, LoadIssue::kWordTooLong, 1},
      {"AReplacementOf255EscapedBytes",
       "k\t" + k255Escaped + "\n",
       1,
       {{"k", std::string(255, 'A')}}},
      {"AReplacementOf256EscapedBytes",
       "a\tb\nk\t" + k255Escaped + "\\x41\n",
       -2,
       {{"a", "b"}},
       LoadIssue::kWordTooLong,
       2,
       PairField::kReplacement},
      // Longer than the reader's line buffer: it stops within the buffer.
      {"ALineOf5000Bytes", "a\tb\n" + kLong, -1, {{"a", "b"}}, LoadIssue::kWordTooLong, 2},
      {"AnUnknownEscape",
       "k\tcen\\qter\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kReplacement,
       "\\q"},
      {"ABackslashBeforeATab",
       "k\\\tx\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kKey,
       "\\\t"},
      {"ABackslashEndingTheLine",
       "k\tx\\\r\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kReplacement,
       "\\"},
      {"AHexEscapeWithOneDigit",
       "k\\x4g\tx\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kKey,
       "\\x4g"},
      {"AHexEscapeWithNoDigit",
       "k\t\\xyz\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kReplacement,
       "\\xy"},
      {"AHexEscapeCutByTheLineEnd",
       "k\t\\x4\n",
       -5,
       {},
       LoadIssue::kBadEscape,
       1,
       PairField::kReplacement,
       "\\x4"},
      {"AnEscapedNul", "k\\x00\tx\n", -5, {}, LoadIssue::kNulEscape, 1},
      {"ANulByte", "a\tx\nk\0\tx\n"s, -5, {{"a", "x"}}, LoadIssue::kNulByte, 2},
      {"AnEmptyFile", "", 1, {}}};
  return cases;
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_PAIRS_CASES_H_
