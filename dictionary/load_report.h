// LoadReport: how the last dictionary load ended, in enough detail for a message.
//
// CreateDCT returns a small status code; the report tells the caller which file and
// which word it concerns and, for system failures, the errno, so that the driver can
// print "wordgrist: FILE: reason" and decide whether the dictionary can be used.
#ifndef WORDGRIST_DICTIONARY_LOAD_REPORT_H_
#define WORDGRIST_DICTIONARY_LOAD_REPORT_H_

#include <cstdint>

namespace wordgrist {

enum class LoadIssue {
  kNone,              // both files read to their end, every word paired
  kOpenFailed,        // a file could not be opened (errno)
  kReadFailed,        // a file opened but could not be read, e.g. a directory (errno)
  kWordTooLong,       // a word of more than 255 bytes (file, word)
  kOutOfMemory,       // the pool could not hold the dictionary (word: the pair refused)
  kUnterminatedWord,  // the file's last word has no closing NUL; that word was dropped
  kUnpairedWords,     // the file has more words than the other; the extra ones unused
};

// Which of the two dictionary files a report is about.
enum class DictionaryFile { kKeys, kReplacements };

struct LoadReport {
  LoadIssue issue = LoadIssue::kNone;
  DictionaryFile file = DictionaryFile::kKeys;
  uint64_t word = 0;  // 1-based number of the word concerned in that file, 0 if none
  int error = 0;      // errno for kOpenFailed and kReadFailed

  // A dictionary that ended this way is incomplete in a way that changes the output:
  // converting with it would silently give wrong results.
  bool Fatal() const {
    return issue == LoadIssue::kOpenFailed || issue == LoadIssue::kReadFailed ||
           issue == LoadIssue::kWordTooLong || issue == LoadIssue::kOutOfMemory;
  }
};

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_LOAD_REPORT_H_
