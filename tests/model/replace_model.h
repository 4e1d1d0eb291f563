// Obviously correct models for differential checks: how a pair of dictionary files is
// read, how a pairs file (--pairs) is read, and leftmost-longest replacement. Slow and simple on
// purpose: each is a few lines that can be checked by eye against the manual page. The unit tests
// and the fuzz targets share them.
#ifndef WORDGRIST_TESTS_MODEL_REPLACE_MODEL_H_
#define WORDGRIST_TESTS_MODEL_REPLACE_MODEL_H_

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace wordgrist {

// Under a fuzzer the models are not what is being explored: no coverage feedback from
// them, which would only slow every run down.
#if defined(__clang__)
#define WORDGRIST_MODEL_CODE __attribute__((no_sanitize("coverage"), noinline))
#define WORDGRIST_MODEL_UNCHECKED __attribute__((no_sanitize("address")))
#else
#define WORDGRIST_MODEL_CODE
#define WORDGRIST_MODEL_UNCHECKED
#endif

namespace model {

// Whether text[at, at + key.size()) is key. Eight bytes at a time, without memcmp (which
// a fuzzer intercepts) and without address checks: this loop is most of a fuzz run.
WORDGRIST_MODEL_CODE WORDGRIST_MODEL_UNCHECKED inline bool HoldsAt(const std::string& text,
                                                                   size_t at,
                                                                   const std::string& key) {
  const size_t n = key.size();
  if (n > text.size() - at) return false;
  const char* a = text.data() + at;
  const char* b = key.data();
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + j, 8);
    std::memcpy(&y, b + j, 8);
    if (x != y) return false;
  }
  for (; j < n; ++j) {
    if (a[j] != b[j]) return false;
  }
  return true;
}

struct Pair {
  std::string key;
  std::string repl;
};
using Dictionary = std::vector<Pair>;  // in file order

// The result of replacing: the output and the number of keys replaced.
struct Replaced {
  std::string output;
  uint64_t replacements = 0;
};

// Whole words: A-Z, a-z, 0-9, '_' and 0x80-0xFF are word bytes.
inline bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
         b >= 0x80;
}

// Whether a key of length n at input[i] neither starts nor ends inside a word: when its
// first byte is a word byte, the byte before (if any) is not; when its last byte is,
// the byte after (if any) is not.
inline bool WholeWordAt(const std::string& input, size_t i, size_t n) {
  if (IsWordByte(input[i]) && i > 0 && IsWordByte(input[i - 1])) return false;
  if (IsWordByte(input[i + n - 1]) && i + n < input.size() && IsWordByte(input[i + n])) {
    return false;
  }
  return true;
}

// One replacement: where its key begins in the input, the key and its replacement.
struct Hit {
  size_t at;
  std::string key, repl;
};

// At each position the keys that begin there are tried from the longest; the first pair
// of a key wins; empty keys are ignored; replacements are not searched again. With
// words, only keys that qualify as whole words at that position count. Keys are looked
// up by their first two bytes (a key of one byte by its byte), so that a dictionary of
// thousands of keys costs a few tries per position. With hits, every replacement is also
// noted there, in order.
WORDGRIST_MODEL_CODE inline Replaced Replace(const Dictionary& dictionary, const std::string& input,
                                             bool words = false, std::vector<Hit>* hits = nullptr) {
  using Entry = std::pair<const std::string, std::string>;
  std::map<std::string, std::string> first;
  for (const Pair& p : dictionary) {
    if (!p.key.empty()) first.emplace(p.key, p.repl);
  }
  // A key's first two bytes, or 0x10000 and its only byte.
  auto startOf = [](const char* bytes, size_t width) -> uint32_t {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    return width == 1 ? 0x10000u | b0 : b0 | uint32_t{static_cast<unsigned char>(bytes[1])} << 8;
  };
  // bucket[start]: 1 + the index in buckets of the keys that begin so, longest first.
  std::vector<uint32_t> bucket(0x10100, 0);
  std::vector<std::vector<const Entry*>> buckets;
  for (const Entry& entry : first) {
    uint32_t& b = bucket[startOf(entry.first.data(), std::min<size_t>(2, entry.first.size()))];
    if (b == 0) {
      buckets.emplace_back();
      b = static_cast<uint32_t>(buckets.size());
    }
    buckets[b - 1].push_back(&entry);
  }
  for (auto& keys : buckets) {
    std::stable_sort(keys.begin(), keys.end(), [](const Entry* a, const Entry* b) {
      return a->first.size() > b->first.size();
    });
  }
  Replaced r;
  r.output.reserve(input.size());
  const size_t size = input.size();
  size_t copied = 0;  // input before this offset is in the output
  size_t i = 0;
  while (i < size) {
    const Entry* hit = nullptr;
    // The keys of two bytes or more that begin with the next two, longest first; then
    // the key of one byte.
    for (size_t width : {size_t{2}, size_t{1}}) {
      if (hit != nullptr || width > size - i) continue;
      const uint32_t b = bucket[startOf(input.data() + i, width)];
      if (b == 0) continue;
      for (const Entry* k : buckets[b - 1]) {
        if (HoldsAt(input, i, k->first) && (!words || WholeWordAt(input, i, k->first.size()))) {
          hit = k;
          break;
        }
      }
    }
    if (hit == nullptr) {
      ++i;
      continue;
    }
    r.output.append(input, copied, i - copied);
    r.output += hit->second;
    ++r.replacements;
    if (hits != nullptr) hits->push_back({i, hit->first, hit->second});
    i += hit->first.size();
    copied = i;
  }
  r.output.append(input, copied, size - copied);
  return r;
}

// How loading a key file and a replacement file must end, in the loader's terms.
struct Loaded {
  int result = 1;                            // CreateDCT's return value
  int issue = 0;                             // a LoadIssue, as an int
  int file = 0;                              // a DictionaryFile, as an int
  uint64_t word = 0;                         // the report's word number
  std::map<std::string, std::string> pairs;  // the dictionary's pairs afterwards
};

// One file cut into words: every NUL ends a word; bytes after the last NUL are a word
// cut off by the end of the file.
struct Words {
  std::vector<std::string> complete;
  std::string rest;
};

WORDGRIST_MODEL_CODE inline Words CutWords(const std::string& file) {
  Words w;
  size_t start = 0;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\0') {
      w.complete.push_back(file.substr(start, i - start));
      start = i + 1;
    }
  }
  w.rest = file.substr(start);
  return w;
}

// The files are read pair by pair, a key word and then its replacement word. A word over
// 255 bytes (terminated or not) stops the load with -1 (key) or -2 (replacement) at once;
// otherwise the pairs are added until either file ends. Then, in this order: an
// unterminated key word, an unterminated replacement word, more key words than
// replacements, more replacements than keys are reported (only the first that holds).
// The numbers mirror LoadIssue and DictionaryFile.
WORDGRIST_MODEL_CODE inline Loaded Load(const std::string& keyFile, const std::string& replFile) {
  enum { kNone, kOpenFailed, kReadFailed, kWordTooLong, kOutOfMemory, kUnterminated, kUnpaired };
  enum { kKeys, kReplacements };
  const Words keys = CutWords(keyFile), repls = CutWords(replFile);
  // The words as the reader meets them: complete ones, then the cut-off rest if any.
  auto word = [](const Words& w, size_t i, bool& exists) -> std::string {
    exists = i < w.complete.size() || (i == w.complete.size() && !w.rest.empty());
    return i < w.complete.size() ? w.complete[i] : w.rest;
  };
  Loaded l;
  for (size_t i = 0;; ++i) {
    bool haveKey = false, haveRepl = false;
    const std::string key = word(keys, i, haveKey), repl = word(repls, i, haveRepl);
    if (haveKey && key.size() > 255) return {-1, kWordTooLong, kKeys, i + 1, l.pairs};
    if (haveRepl && repl.size() > 255) return {-2, kWordTooLong, kReplacements, i + 1, l.pairs};
    const bool keyComplete = i < keys.complete.size(), replComplete = i < repls.complete.size();
    if (!keyComplete || !replComplete) {
      if (!keys.rest.empty() && keys.complete.size() <= i) {
        l.issue = kUnterminated, l.file = kKeys, l.word = keys.complete.size() + 1;
      } else if (!repls.rest.empty() && repls.complete.size() <= i) {
        l.issue = kUnterminated, l.file = kReplacements, l.word = repls.complete.size() + 1;
      } else if (keyComplete) {
        l.issue = kUnpaired, l.file = kKeys, l.word = i + 1;
      } else if (replComplete) {
        l.issue = kUnpaired, l.file = kReplacements, l.word = i + 1;
      }
      return l;
    }
    if (!key.empty()) l.pairs.emplace(key, repl);
  }
}

// How a pairs file must load, in the loader's terms (CreateDCTFromPairs, LoadReport).
struct PairsLoaded {
  int result = 1;
  int issue = 0;      // a LoadIssue, as an int
  uint64_t line = 0;  // the report's word: the line concerned
  int field = 0;      // a PairField, as an int
  std::string escape;
  Dictionary read;                           // the pairs read, in file order
  std::map<std::string, std::string> pairs;  // the dictionary's pairs afterwards
};

// A UTF-8 byte-order mark at the very start is dropped. The file is cut at every LF; a CR ending a
// piece that an LF ended is dropped; empty pieces are skipped, the others are lines, numbered with
// the empty ones. A line is read byte by byte, key first: the first problem met ends the load, with
// the pairs of the lines before it. The numbers mirror LoadIssue and PairField.
WORDGRIST_MODEL_CODE inline PairsLoaded LoadPairs(const std::string& file) {
  enum { kWordTooLong = 3, kNoTab = 7, kSecondTab, kBadEscape, kNulEscape, kNulByte };
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  PairsLoaded l;
  uint64_t number = 0;
  const bool mark = file.compare(0, 3, "\xEF\xBB\xBF") == 0;
  for (size_t start = mark ? 3 : 0; start < file.size();) {
    const size_t lf = file.find('\n', start);
    std::string line = file.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    start = lf == std::string::npos ? file.size() : lf + 1;
    ++number;
    if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string fields[2];
    int f = 0;
    auto fail = [&](int issue) {
      l.result = issue == kWordTooLong ? -1 - f : -5;
      l.issue = issue;
      l.line = number;
      l.field = f;
      return l;
    };
    for (size_t i = 0; i < line.size();) {
      char c = line[i];
      if (c == '\0') return fail(kNulByte);
      if (c == '\t') {
        if (f == 1) return fail(kSecondTab);
        f = 1;
        ++i;
        continue;
      }
      if (c != '\\') {
        ++i;
      } else {
        const std::string next = line.substr(i + 1, 3);  // what may follow the backslash
        const std::string named = "t\tn\nr\r\\\\";
        size_t at = next.empty() ? std::string::npos : named.find(next[0]);
        if (at != std::string::npos && at % 2 == 0) {
          c = named[at + 1];
          i += 2;
        } else if (next.size() >= 3 && next[0] == 'x' && hex(next[1]) && hex(next[2])) {
          c = static_cast<char>(std::stoi(next.substr(1, 2), nullptr, 16));
          if (c == '\0') return fail(kNulEscape);
          i += 4;
        } else {
          // The backslash and what follows, up to the first byte that does not fit.
          size_t shown = next.empty() ? 0 : 1;
          if (!next.empty() && next[0] == 'x') {
            shown = next.size() >= 2 && hex(next[1]) ? 3 : 2;
          }
          l.escape = "\\" + next.substr(0, shown);
          return fail(kBadEscape);
        }
      }
      fields[f] += c;
      if (fields[f].size() > 255) return fail(kWordTooLong);
    }
    if (f == 0) return fail(kNoTab);
    l.read.push_back({fields[0], fields[1]});
    if (!fields[0].empty()) l.pairs.emplace(fields[0], fields[1]);
  }
  return l;
}

}  // namespace model

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_REPLACE_MODEL_H_
