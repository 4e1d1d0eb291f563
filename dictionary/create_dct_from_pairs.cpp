// Konwersja::CreateDCTFromPairs: loading the dictionary from a pairs file (--pairs),
// one KEY<TAB>REPLACEMENT line at a time (dictionary/pair_file.h), each pair added to
// the tree in file order as it is read.
#include <cerrno>
#include <cstdio>

#include "dictionary/konwersja.h"
#include "dictionary/pair_file.h"

namespace wordgrist {

namespace {

int ResultOf(const LoadReport& problem) {
  switch (problem.issue) {
    case LoadIssue::kWordTooLong:
      return problem.field == PairField::kKey ? -1 : -2;
    case LoadIssue::kReadFailed:
      return -3;
    default:
      return -5;
  }
}

}  // namespace

int Konwersja::CreateDCTFromPairs(const char* path) {
  load_ = LoadReport{};
  load_.file = DictionaryFile::kPairs;
  // Read-only, as the word files are.
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    load_.issue = LoadIssue::kOpenFailed;
    load_.error = errno;
    return 0;
  }
  PairFile pairs(file);
  int result = 1;
  for (;;) {
    const PairFile::Step step = pairs.Next();
    if (step == PairFile::Step::kEnd) break;
    if (step == PairFile::Step::kFailed) {
      load_ = pairs.problem();
      result = ResultOf(load_);
      break;
    }
    if (pairObserver_) pairObserver_(pairs.key(), pairs.text(), pairs.line());
    if (DodajDoListy(pairs.key(), pairs.text()) == -3) {
      load_.issue = LoadIssue::kOutOfMemory;
      load_.word = pairs.line();
      result = -4;
      break;
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace wordgrist
