// LoadMessage: how a dictionary load's report is worded, by the program on standard error
// and by the library's loaders (dictionary_files.h) in their error text.
//
//   const LoadReport& load = converter.LastLoad();
//   if (load.issue != LoadIssue::kNone) {
//     LoadMessage m = DescribeLoad(load, {keyPath, replacementPath, pairsPath});
//     ReportProblem(m.subject, m.reason);   // "wordgrist: dict.tsv: line 3: no TAB ..."
//   }
#ifndef WORDGRIST_LIBRARY_LOAD_MESSAGE_H_
#define WORDGRIST_LIBRARY_LOAD_MESSAGE_H_

#include <string>

#include "dictionary/load_report.h"

namespace wordgrist {

// The files of a load, by the names the messages give them.
struct DictionaryPaths {
  std::string keys, replacements, pairs;
};

// subject: the file concerned (as FileSubject shows it); reason: what is wrong with it.
// Both empty for kNone.
struct LoadMessage {
  std::string subject, reason;
};

LoadMessage DescribeLoad(const LoadReport& load, const DictionaryPaths& paths);

// The reason given for a dictionary that was read without fault but holds no key.
inline constexpr char kNoKeyReason[] = "the dictionary holds no key";

}  // namespace wordgrist

#endif  // WORDGRIST_LIBRARY_LOAD_MESSAGE_H_
