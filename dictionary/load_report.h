// LoadReport: how the last dictionary load ended, in enough detail for a message.
//
// CreateDCT and CreateDCTFromPairs return a small status code; the report tells the
// caller which file and which word (or line) it concerns and, for system failures, the
// errno, so that the driver can print "wordgrist: FILE: reason" and decide whether the
// dictionary can be used.
#ifndef WORDGRIST_DICTIONARY_LOAD_REPORT_H_
#define WORDGRIST_DICTIONARY_LOAD_REPORT_H_

#include <cstdint>
#include <string>

namespace wordgrist {

enum class LoadIssue {
  kNone,              // both files read to their end, every word paired
  kOpenFailed,        // a file could not be opened (errno)
  kReadFailed,        // a file opened but could not be read, e.g. a directory (errno)
  kWordTooLong,       // a word of more than 255 bytes (file, word; for a pairs file field)
  kOutOfMemory,       // the pool could not hold the dictionary (word: the pair refused)
  kUnterminatedWord,  // the file's last word has no closing NUL; that word was dropped
  kUnpairedWords,     // the file has more words than the other; the extra ones unused
  // A pairs file's line that is no KEY<TAB>REPLACEMENT (word: the line's number):
  kNoTab,      // the line has no TAB
  kSecondTab,  // the line has a TAB after the one that ends the key
  kBadEscape,  // a backslash not starting \t \n \r \\ or \xHH (escape: as written)
  kNulEscape,  // \x00: NUL is never part of a word
  kNulByte,    // a NUL byte in the line itself
  kEndless,    // a file is a device that may never end; it was not read
};

// Which dictionary file a report is about.
enum class DictionaryFile { kKeys, kReplacements, kPairs };

// Which field of a pairs file's line.
enum class PairField { kKey, kReplacement };

struct LoadReport {
  LoadReport() = default;
  LoadReport(LoadIssue i, DictionaryFile f, uint64_t w, int e)
      : issue(i), file(f), word(w), error(e) {}

  LoadIssue issue = LoadIssue::kNone;
  DictionaryFile file = DictionaryFile::kKeys;
  uint64_t word = 0;  // 1-based number of the word (line, in a pairs file), 0 if none
  int error = 0;      // errno for kOpenFailed and kReadFailed
  PairField field = PairField::kKey;  // a pairs file's kWordTooLong, kBadEscape, kNulEscape
  std::string escape;                 // kBadEscape: the backslash and what follows it
  bool byteOrderMark = false;         // a pairs file began with a UTF-8 byte-order mark, dropped

  // A dictionary that ended this way is incomplete in a way that changes the output:
  // converting with it would silently give wrong results.
  bool Fatal() const {
    return issue != LoadIssue::kNone && issue != LoadIssue::kUnterminatedWord &&
           issue != LoadIssue::kUnpairedWords;
  }
};

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_LOAD_REPORT_H_
