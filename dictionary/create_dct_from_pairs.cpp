// Konwersja::CreateDCTFromPairs: loading the dictionary from a pairs file (--pairs),
// one KEY<TAB>REPLACEMENT line at a time (dictionary/pair_file.h), the pairs added to the
// tree in batches as CreateDCT adds those of the word files (dictionary/pair_batch.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dictionary/konwersja.h"
#include "dictionary/open_dictionary_file.h"
#include "dictionary/pair_batch.h"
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
  FILE* file = nullptr;
  load_.issue = OpenDictionaryFile(path, file, load_.error);
  if (load_.issue != LoadIssue::kNone) return 0;
  PairFile pairs(file);
  // As in CreateDCT, every way the load ends first adds the batch gathered so far, and
  // running out of memory there is found pair by pair. Empty lines are skipped but
  // counted, so the batch keeps each pair's line number for that report.
  PairBatch batch(LoadBatchLimits());
  std::vector<uint64_t> lines;
  auto addBatch = [&]() {
    const size_t failedAt = AddBatch(batch);
    if (failedAt != kBatchAdded) {
      load_ = LoadReport{};
      load_.issue = LoadIssue::kOutOfMemory;
      load_.file = DictionaryFile::kPairs;
      load_.word = lines[failedAt];
      return false;
    }
    batch.Clear();
    lines.clear();
    return true;
  };
  int result = 1;
  bool failed = false;  // a line broke the format: what follows is only observed
  for (;;) {
    const PairFile::Step step = pairs.Next();
    if (step == PairFile::Step::kEnd) {
      if (!failed && !addBatch()) result = -4;
      break;
    }
    if (step == PairFile::Step::kFailed) {
      if (!failed) {
        if (!addBatch()) {
          result = -4;
          break;
        }
        load_ = pairs.problem();
        result = ResultOf(load_);
        failed = true;
      }
      if (!problemObserver_) break;
      problemObserver_(pairs.problem());
      if (!pairs.Resume()) break;
      continue;
    }
    if (pairObserver_) pairObserver_(pairs.key(), pairs.text(), pairs.line());
    if (failed) continue;
    const size_t keyLength = std::strlen(pairs.key()), textLength = std::strlen(pairs.text());
    if (!batch.Fits(keyLength, textLength) && !addBatch()) {
      result = -4;
      break;
    }
    batch.Add(KeyForTree(pairs.key(), keyLength), keyLength, pairs.text(), textLength);
    lines.push_back(pairs.line());
  }
  load_.byteOrderMark = pairs.byteOrderMark();
  std::fclose(file);
  return result;
}

}  // namespace wordgrist
