// OpenDictionaryFile: opening a dictionary file for reading, refusing what would never
// end.
//
// A dictionary is read to its end before anything is converted, so an input that never
// ends (/dev/zero, /dev/urandom) would be read forever at full speed. A character device
// other than a terminal is such an input, or may be: it is refused. A regular file, a
// pipe or FIFO, a socket and a terminal all end when their writer is done.
//
//   std::FILE* file = nullptr;
//   LoadIssue issue = OpenDictionaryFile(path, file, error);  // kNone, kOpenFailed, kEndless
#ifndef WORDGRIST_DICTIONARY_OPEN_DICTIONARY_FILE_H_
#define WORDGRIST_DICTIONARY_OPEN_DICTIONARY_FILE_H_

#include <cstdio>

#include "dictionary/load_report.h"

namespace wordgrist {

// kNone with file open for binary reading, or kOpenFailed (errno in error) or kEndless,
// with file null.
LoadIssue OpenDictionaryFile(const char* path, std::FILE*& file, int& error);

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_OPEN_DICTIONARY_FILE_H_
