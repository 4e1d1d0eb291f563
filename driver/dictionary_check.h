// DictionaryCheck: what --check reports of a dictionary beyond how its load ended: the
// pairs read, each key that stands twice (both word or line numbers, and whether the
// replacements differ; with letter case ignored, keys equal but for case stand twice)
// and each empty key, which adds nothing; and how many problems the load itself had
// (every line of a pairs file that breaks the format).
//
// It is told every pair the loader reads, in file order (Konwersja::ObservePairs), and
// keeps every key with its first number and replacement, so it needs about as much
// memory again as the keys and replacements themselves; only --check uses it.
//
//   DictionaryCheck check(DictionaryFile::kPairs);
//   converter.ObservePairs([&](const char* k, const char* t, uint64_t n) { check.Note(k, t, n); });
//   converter.CreateDCTFromPairs(path);
//   bool clean = check.Report(path, converter.LastLoad(), converter.Root == nullptr);
#ifndef WORDGRIST_DRIVER_DICTIONARY_CHECK_H_
#define WORDGRIST_DRIVER_DICTIONARY_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dictionary/load_report.h"

namespace wordgrist {

class DictionaryCheck {
 public:
  // kPairs numbers pairs by line, the word files by word.
  explicit DictionaryCheck(DictionaryFile form, bool ignoreCase = false)
      : lines_(form == DictionaryFile::kPairs), ignoreCase_(ignoreCase) {}

  void Note(const char* key, const char* text, uint64_t number);
  // One more problem of the load, which the caller has reported.
  void NoteLoadProblem() { ++loadProblems_; }
  uint64_t LoadProblems() const { return loadProblems_; }

  // One line on standard error for each duplicated and each empty key, in file order,
  // and one with the number of pairs and of problems, all about the file named by path,
  // after a note when a pairs file began with a byte-order mark (no problem: it is
  // dropped). True when there was nothing to report: no such key, the load ended without
  // an issue (which the caller has reported) and the dictionary is not empty.
  bool Report(std::string_view path, const LoadReport& load, bool empty) const;

  // How a word stands in a message: in double quotes, with the escapes of a pairs file
  // for TAB, LF, CR and backslash and \xHH for any other control byte.
  static std::string Shown(std::string_view word);

 private:
  struct Duplicate {
    uint64_t first, later;
    std::string key, firstKey, firstText, laterText;
  };
  struct First {
    uint64_t number;
    std::string key, text;
  };

  bool lines_;
  bool ignoreCase_;
  uint64_t pairs_ = 0;
  uint64_t loadProblems_ = 0;
  std::unordered_map<std::string, First> first_;  // by the key, folded with ignoreCase_
  std::vector<Duplicate> duplicates_;
  std::vector<uint64_t> emptyKeys_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DICTIONARY_CHECK_H_
