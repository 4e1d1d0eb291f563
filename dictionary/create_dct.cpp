// Konwersja::CreateDCT: loading the dictionary from the key file and the replacement
// file, read side by side in 255-byte chunks and cut into words at NUL bytes.
#include <cerrno>
#include <cstdio>
#include <vector>

#include "dictionary/konwersja.h"
#include "dictionary/open_dictionary_file.h"
#include "dictionary/pair_batch.h"

namespace wordgrist {

namespace {

constexpr size_t kChunk = 255;
constexpr size_t kMaxWord = 255;

// One of the two word files. Collects one word at a time across chunk boundaries, so
// loading needs these fixed buffers and nothing else, whatever the file's size.
class WordFile {
 public:
  enum class Step { kWord, kEnd, kTooLong, kReadError };

  explicit WordFile(FILE* file) : file_(file) {}

  // The next word, NUL-terminated, in word(). kEnd at the end of the file; a last
  // word without its closing NUL is then reported by Unterminated().
  Step Next() {
    length_ = 0;
    for (;;) {
      if (pos_ == fill_ && !atEnd_) {
        fill_ = std::fread(chunk_, 1, kChunk, file_);
        pos_ = 0;
        if (fill_ < kChunk) {
          if (std::ferror(file_)) {
            error_ = errno;
            return Step::kReadError;
          }
          atEnd_ = true;
        }
      }
      if (pos_ == fill_) {
        unterminated_ = length_ > 0;
        return Step::kEnd;
      }
      char c = chunk_[pos_++];
      if (c == '\0') {
        word_[length_] = '\0';
        ++count_;
        return Step::kWord;
      }
      if (length_ == kMaxWord) {
        ++count_;
        return Step::kTooLong;
      }
      word_[length_++] = c;
    }
  }

  const char* word() const { return word_; }
  size_t length() const { return length_; }
  uint64_t count() const { return count_; }  // words taken so far, the current one too
  bool Unterminated() const { return unterminated_; }
  int error() const { return error_; }

 private:
  FILE* file_;
  char chunk_[kChunk] = {};
  size_t fill_ = 0;
  size_t pos_ = 0;
  bool atEnd_ = false;
  char word_[kMaxWord + 1] = {};
  size_t length_ = 0;
  uint64_t count_ = 0;
  bool unterminated_ = false;
  int error_ = 0;
};

}  // namespace

int Konwersja::CreateDCT(const char* keyPath, const char* replPath) {
  load_ = LoadReport{};
  FILE* keys = nullptr;
  int error = 0;
  if (LoadIssue issue = OpenDictionaryFile(keyPath, keys, error); issue != LoadIssue::kNone) {
    load_ = {issue, DictionaryFile::kKeys, 0, error};
    return 0;
  }
  FILE* repls = nullptr;
  if (LoadIssue issue = OpenDictionaryFile(replPath, repls, error); issue != LoadIssue::kNone) {
    load_ = {issue, DictionaryFile::kReplacements, 0, error};
    std::fclose(keys);
    return 0;
  }

  WordFile keyFile(keys);
  WordFile replFile(repls);
  // Pairs are added in batches (dictionary/pair_batch.h); every way the load can end
  // first adds the batch gathered so far, so that the pairs before the end are in the
  // tree, and running out of memory there is what the load reports, as it would have
  // been had the pairs been added one by one before the files were read further.
  PairBatch batch(LoadBatchLimits());
  uint64_t batchStart = 1;  // word number of the batch's first pair
  auto addBatch = [&]() {
    const size_t failedAt = AddBatch(batch);
    if (failedAt != kBatchAdded) {
      load_ = {LoadIssue::kOutOfMemory, DictionaryFile::kKeys, batchStart + failedAt, 0};
      return false;
    }
    batchStart += batch.size();
    batch.Clear();
    return true;
  };
  auto fail = [&](LoadIssue issue, DictionaryFile which, const WordFile& f, int code) {
    if (!addBatch()) return -4;
    load_ = {issue, which, f.count(), f.error()};
    return code;
  };
  // A word too long or a read that fails in either file ends the load (tooLong: the
  // code for a word too long in that file); 0 while the file goes on.
  auto failedStep = [&](WordFile::Step step, DictionaryFile which, const WordFile& f, int tooLong) {
    if (step == WordFile::Step::kTooLong) return fail(LoadIssue::kWordTooLong, which, f, tooLong);
    if (step == WordFile::Step::kReadError) return fail(LoadIssue::kReadFailed, which, f, -3);
    return 0;
  };
  int result = 0;
  while (result == 0) {
    WordFile::Step k = keyFile.Next();
    if ((result = failedStep(k, DictionaryFile::kKeys, keyFile, -1)) != 0) break;
    WordFile::Step r = replFile.Next();
    if ((result = failedStep(r, DictionaryFile::kReplacements, replFile, -2)) != 0) break;
    if (k == WordFile::Step::kEnd || r == WordFile::Step::kEnd) {
      if (!addBatch()) {
        result = -4;
        break;
      }
      // Both files are read to their end as far as pairing goes; what is left over is
      // a warning for the caller: a word cut off by the end of its file, or words of
      // one file that have no partner in the other.
      result = 1;
      std::vector<LoadReport> warnings;
      if (keyFile.Unterminated()) {
        warnings.push_back(
            {LoadIssue::kUnterminatedWord, DictionaryFile::kKeys, keyFile.count() + 1, 0});
      }
      if (replFile.Unterminated()) {
        warnings.push_back(
            {LoadIssue::kUnterminatedWord, DictionaryFile::kReplacements, replFile.count() + 1, 0});
      }
      if (k == WordFile::Step::kWord) {
        warnings.push_back({LoadIssue::kUnpairedWords, DictionaryFile::kKeys, keyFile.count(), 0});
      } else if (r == WordFile::Step::kWord) {
        warnings.push_back(
            {LoadIssue::kUnpairedWords, DictionaryFile::kReplacements, replFile.count(), 0});
      }
      // The first is what the load reports; an observer is told them all.
      if (!warnings.empty()) load_ = warnings.front();
      if (problemObserver_) {
        for (const LoadReport& warning : warnings) problemObserver_(warning);
      }
      break;
    }
    if (pairObserver_) pairObserver_(keyFile.word(), replFile.word(), keyFile.count());
    if (!batch.Fits(keyFile.length(), replFile.length()) && !addBatch()) {
      result = -4;
      break;
    }
    batch.Add(KeyForTree(keyFile.word(), keyFile.length()), keyFile.length(), replFile.word(),
              replFile.length());
  }
  std::fclose(repls);
  std::fclose(keys);
  return result;
}

}  // namespace wordgrist
