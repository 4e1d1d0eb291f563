// PairFile: reading a dictionary written as text, one pair a line: KEY<TAB>REPLACEMENT.
//
// The format, for --pairs:
//   - A UTF-8 byte-order mark (EF BB BF) at the very start of the file is dropped.
//   - Lines end at LF; a CR right before the LF belongs to the line end (files from
//     Windows read the same). An empty line is skipped; the last line needs no LF.
//   - A line is a key, one TAB and a replacement. In either field \t, \n, \r, \\ and
//     \xHH (two hexadecimal digits, not 00) stand for a TAB, LF, CR, backslash and the
//     byte HH; any other backslash is an error, so is a NUL byte, a line without a TAB
//     or with a second one, and a field of more than 255 bytes once unescaped.
//   - An empty key adds nothing, an empty replacement deletes its key; the first pair of
//     a key that stands twice counts (the tree refuses the later ones).
// The file is read in chunks and one line at a time, so memory does not grow with it.
//
//   PairFile pairs(file);                    // a FILE* opened for reading
//   for (;;) {
//     PairFile::Step step = pairs.Next();
//     if (step != PairFile::Step::kPair) break;   // kEnd, or kFailed: pairs.problem()
//     use(pairs.key(), pairs.text(), pairs.line());
//   }
#ifndef WORDGRIST_DICTIONARY_PAIR_FILE_H_
#define WORDGRIST_DICTIONARY_PAIR_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "dictionary/load_report.h"

namespace wordgrist {

class PairFile {
 public:
  enum class Step { kPair, kEnd, kFailed };

  explicit PairFile(std::FILE* file);

  // The next pair, NUL-terminated in key() and text(); kFailed with problem() set (its
  // word is the line's number) at the first line that breaks the format or a read error.
  Step Next();

  const char* key() const { return key_; }
  const char* text() const { return text_; }
  uint64_t line() const { return line_; }  // of the pair last given
  const LoadReport& problem() const { return problem_; }
  // Whether the file began with a UTF-8 byte-order mark, which was dropped.
  bool byteOrderMark() const { return byteOrderMark_; }

  // After kFailed at a line that breaks the format, lets Next() go on at the line after
  // it, for a caller that names every such line; false after a read error, which ends
  // the file.
  bool Resume();

  // Bytes of a line that the parse examines at most: a longer line always breaks the
  // format within them (a field of 255 bytes takes at most 1020 written as escapes).
  static constexpr size_t kLineRoom = 4096;

 private:
  // Gathers the next non-empty line into line_; false at the end of the file or on a
  // read error (problem_ set).
  bool NextLine();
  bool Parse();
  // The next chunk of the file; false on a read error (problem_ set).
  bool Fill();
  // Passes over what is left of a cut line, up to its LF; false on a read error.
  bool SkipRestOfLine();

  std::FILE* file_;
  std::unique_ptr<char[]> chunk_;
  size_t fill_ = 0;
  size_t pos_ = 0;
  bool atEnd_ = false;
  bool started_ = false;  // the file's first bytes have been read
  bool byteOrderMark_ = false;
  std::unique_ptr<char[]> lineBytes_;
  size_t lineLength_ = 0;
  bool lineCut_ = false;   // the line goes on past kLineRoom bytes
  bool skipRest_ = false;  // the rest of a cut line is still to be passed over
  uint64_t line_ = 0;
  char key_[256] = {};
  char text_[256] = {};
  LoadReport problem_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_PAIR_FILE_H_
