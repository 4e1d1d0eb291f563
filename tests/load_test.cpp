// Loading the dictionary from a key file and a replacement file of NUL-terminated words,
// and from a pairs file of KEY<TAB>REPLACEMENT lines, on small files written by each test.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/konwersja.h"
#include "dictionary/pair_batch.h"
#include "dictionary/pair_file.h"
#include "dictionary/pool.h"
#include "tests/case_name.h"
#include "tests/dictionary_view.h"
#include "tests/model/pairs_cases.h"
#include "tests/model/replace_model.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;
using Dictionary = std::map<std::string, std::string>;

// The files' words, cut at every NUL (a last word without its NUL is dropped).
std::vector<std::string> Words(const std::string& file) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t nul; (nul = file.find('\0', start)) != std::string::npos; start = nul + 1) {
    words.push_back(file.substr(start, nul - start));
  }
  return words;
}

// What the files mean: words paired by position, empty keys ignored, first pair wins.
Dictionary Expected(const std::string& keys, const std::string& repls, size_t maxPairs = SIZE_MAX) {
  std::vector<std::string> k = Words(keys), r = Words(repls);
  Dictionary d;
  for (size_t i = 0; i < k.size() && i < r.size() && i < maxPairs; ++i) {
    if (!k[i].empty()) d.emplace(k[i], r[i]);
  }
  return d;
}

struct LoadCase {
  const char* name;
  std::string keys;
  std::string repls;
  int result;
  LoadIssue issue = LoadIssue::kNone;
  DictionaryFile file = DictionaryFile::kKeys;  // checked unless the issue is kNone
  uint64_t word = 0;                            // checked unless the issue is kNone
  Dictionary pairs = {};
  bool readOnly = false;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, ReadsThePairsAndReportsHowTheLoadEnded) {
  const LoadCase& c = GetParam();
  TempDir dir;
  std::string keys = dir.Write("keys", c.keys);
  std::string repls = dir.Write("repls", c.repls);
  if (c.readOnly) {
    ASSERT_EQ(chmod(keys.c_str(), 0444), 0);
    ASSERT_EQ(chmod(repls.c_str(), 0444), 0);
  }
  Konwersja k;
  EXPECT_EQ(k.CreateDCT(keys.c_str(), repls.c_str()), c.result);
  EXPECT_EQ(k.LastLoad().issue, c.issue);
  if (c.issue != LoadIssue::kNone) {
    EXPECT_EQ(k.LastLoad().file, c.file);
    EXPECT_EQ(k.LastLoad().word, c.word);
  }
  EXPECT_EQ(Pairs(k.Root), c.pairs);
  EXPECT_EQ(k.Root == nullptr, c.pairs.empty());
  EXPECT_EQ(TreeProblem(k.Root), "");
}

const std::string k254(254, 'k'), k255(255, 'k'), k256(256, 'k');
const std::string r254(254, 'r'), r255(255, 'r'), r256(256, 'r');

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Load,
    ::testing::Values(
        LoadCase{"TwoPairs", "a\0bc\0"s, "x\0yz\0"s, 1, {}, {}, 0, {{"a", "x"}, {"bc", "yz"}}},
        LoadCase{"ReadOnlyFiles",
                 "a\0bc\0"s,
                 "x\0yz\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", "x"}, {"bc", "yz"}},
                 true},
        LoadCase{"TwoEmptyFiles", "", "", 1}, LoadCase{"OnlyNuls", "\0\0\0"s, "\0\0\0"s, 1},
        LoadCase{"EmptyKeyIsPairedOff",
                 "a\0\0c\0"s,
                 "x\0y\0z\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", "x"}, {"c", "z"}}},
        LoadCase{
            "EmptyReplacementIsStored", "a\0b\0"s, "\0y\0"s, 1, {}, {}, 0, {{"a", ""}, {"b", "y"}}},
        LoadCase{"DuplicateKeyKeepsTheFirstPair",
                 "a\0a\0b\0"s,
                 "x\0y\0z\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", "x"}, {"b", "z"}}},
        LoadCase{"MoreKeysThanReplacements",
                 "a\0b\0c\0"s,
                 "x\0y\0"s,
                 1,
                 LoadIssue::kUnpairedWords,
                 DictionaryFile::kKeys,
                 3,
                 {{"a", "x"}, {"b", "y"}}},
        LoadCase{"MoreReplacementsThanKeys",
                 "a\0"s,
                 "x\0y\0z\0"s,
                 1,
                 LoadIssue::kUnpairedWords,
                 DictionaryFile::kReplacements,
                 2,
                 {{"a", "x"}}},
        LoadCase{"KeyFileEndsInsideAWord",
                 "a\0bc"s,
                 "x\0y\0"s,
                 1,
                 LoadIssue::kUnterminatedWord,
                 DictionaryFile::kKeys,
                 2,
                 {{"a", "x"}}},
        LoadCase{"ReplacementFileEndsInsideAWord",
                 "a\0b\0"s,
                 "x\0y"s,
                 1,
                 LoadIssue::kUnterminatedWord,
                 DictionaryFile::kReplacements,
                 2,
                 {{"a", "x"}}},
        // A word that fills the first 255-byte chunk ends with a NUL at its last byte or
        // at the first byte of the next chunk.
        LoadCase{"KeyNulIsTheLastByteOfAChunk",
                 k254 + "\0b\0"s,
                 "x\0y\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{k254, "x"}, {"b", "y"}}},
        LoadCase{"KeyNulIsTheFirstByteOfAChunk",
                 k255 + "\0b\0"s,
                 "x\0y\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{k255, "x"}, {"b", "y"}}},
        LoadCase{"ReplacementNulIsTheLastByteOfAChunk",
                 "a\0b\0"s,
                 r254 + "\0y\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", r254}, {"b", "y"}}},
        LoadCase{"ReplacementNulIsTheFirstByteOfAChunk",
                 "a\0b\0"s,
                 r255 + "\0y\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", r255}, {"b", "y"}}},
        LoadCase{"KeyOf255BytesAcrossAChunk",
                 "a\0"s + k255 + "\0"s,
                 "x\0y\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", "x"}, {k255, "y"}}},
        LoadCase{"KeyOf256Bytes",
                 "a\0"s + k256 + "\0b\0"s,
                 "x\0y\0z\0"s,
                 -1,
                 LoadIssue::kWordTooLong,
                 DictionaryFile::kKeys,
                 2,
                 {{"a", "x"}}},
        LoadCase{"FirstKeyTooLongWithoutNul", std::string(600, 'k'), "x\0"s, -1,
                 LoadIssue::kWordTooLong, DictionaryFile::kKeys, 1},
        LoadCase{"ReplacementOf255Bytes",
                 "a\0b\0"s,
                 "x\0"s + r255 + "\0"s,
                 1,
                 {},
                 {},
                 0,
                 {{"a", "x"}, {"b", r255}}},
        LoadCase{"ReplacementOf256Bytes",
                 "a\0b\0c\0"s,
                 "x\0"s + r256 + "\0z\0"s,
                 -2,
                 LoadIssue::kWordTooLong,
                 DictionaryFile::kReplacements,
                 2,
                 {{"a", "x"}}}),
    CaseName());

// Several kilobytes of words of every length from 1 to 255 in both files, so that words
// cross the chunk boundaries at all kinds of offsets, differently in the two files.
TEST(LoadLarge, WordsAcrossChunkBoundariesStayWhole) {
  std::string keys, repls;
  for (int i = 0; i < 255; ++i) {
    std::string key = std::to_string(i) + "-";
    key.resize(static_cast<size_t>(1 + (i * 97) % 255), static_cast<char>('a' + i % 26));
    keys += key + '\0';
    std::string repl(static_cast<size_t>((i * 31) % 256), static_cast<char>(0x80 + i % 128));
    repls += repl + '\0';
  }
  ASSERT_GT(keys.size(), 8 * 1024u);
  TempDir dir;
  Konwersja k;
  EXPECT_EQ(k.CreateDCT(dir.Write("keys", keys).c_str(), dir.Write("repls", repls).c_str()), 1);
  EXPECT_EQ(k.LastLoad().issue, LoadIssue::kNone);
  EXPECT_EQ(Pairs(k.Root), Expected(keys, repls));
  EXPECT_EQ(TreeProblem(k.Root), "");
}

// A file that cannot be used leaves the tree as it was.
struct FileProblemCase {
  const char* name;
  const char* keys;   // "file", "missing", "dir" or "" (an empty path)
  const char* repls;  // the same
  int result;
  LoadIssue issue;
  DictionaryFile file;
  int error;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const FileProblemCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadFileProblem : public ::testing::TestWithParam<FileProblemCase> {};

TEST_P(LoadFileProblem, IsReportedAndAddsNothing) {
  const FileProblemCase& c = GetParam();
  TempDir dir;
  auto path = [&dir](std::string kind, const std::string& words) {
    if (kind == "file") return dir.Write(words.substr(0, 1), words);
    if (kind == "dir") return dir.path();
    if (kind == "device") return std::string("/dev/zero");
    if (kind == "missing") return dir / "missing";
    return std::string();
  };
  Konwersja k;
  k.DodajDoListy("pre", "P");
  const std::string keys = path(c.keys, "a\0"s), repls = path(c.repls, "x\0"s);
  EXPECT_EQ(k.CreateDCT(keys.c_str(), repls.c_str()), c.result);
  EXPECT_EQ(k.LastLoad().issue, c.issue);
  EXPECT_EQ(k.LastLoad().file, c.file);
  EXPECT_EQ(k.LastLoad().error, c.error);
  EXPECT_EQ(Pairs(k.Root), (Dictionary{{"pre", "P"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFileProblem,
    ::testing::Values(FileProblemCase{"MissingKeyFile", "missing", "file", 0,
                                      LoadIssue::kOpenFailed, DictionaryFile::kKeys, ENOENT},
                      FileProblemCase{"MissingReplacementFile", "file", "missing", 0,
                                      LoadIssue::kOpenFailed, DictionaryFile::kReplacements,
                                      ENOENT},
                      FileProblemCase{"EmptyPaths", "", "", 0, LoadIssue::kOpenFailed,
                                      DictionaryFile::kKeys, ENOENT},
                      FileProblemCase{"KeyFileIsADirectory", "dir", "file", -3,
                                      LoadIssue::kReadFailed, DictionaryFile::kKeys, EISDIR},
                      FileProblemCase{"ReplacementFileIsADirectory", "file", "dir", -3,
                                      LoadIssue::kReadFailed, DictionaryFile::kReplacements,
                                      EISDIR},
                      FileProblemCase{"KeyFileIsADevice", "device", "file", 0, LoadIssue::kEndless,
                                      DictionaryFile::kKeys, 0},
                      FileProblemCase{"ReplacementFileIsADevice", "file", "device", 0,
                                      LoadIssue::kEndless, DictionaryFile::kReplacements, 0}),
    CaseName());

// CreateDCT adds the pairs in sorted batches (dictionary/pair_batch.h); what it builds
// must be what DodajDoListy builds from the same pairs one at a time in file order.

// A tree as a list of its nodes in Print's order, every field of each: the path that
// spells the node, Length, Text, and whether a level continues or goes on below.
std::vector<std::string> Nodes(const Lista* level, const std::string& prefix = "") {
  std::vector<std::string> nodes;
  for (const Lista* node = level; node != nullptr; node = node->Next) {
    const std::string path = prefix + static_cast<char>(node->Char);
    nodes.push_back(
        ::testing::PrintToString(path) + " Length " + std::to_string(node->Length) +
        (node->Text == nullptr ? " no text"
                               : " text " + ::testing::PrintToString(std::string(node->Text))) +
        (node->Child != nullptr ? " child" : "") + (node->Next != nullptr ? " next" : ""));
    std::vector<std::string> below = Nodes(node->Child, path);
    nodes.insert(nodes.end(), below.begin(), below.end());
  }
  return nodes;
}

// "" when the two trees agree node for node, else the first node where they differ.
std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& want) {
  for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
    const std::string g = i < got.size() ? got[i] : "(none)";
    const std::string w = i < want.size() ? want[i] : "(none)";
    if (g != w) return "node " + std::to_string(i) + ": " + g + ", one at a time: " + w;
  }
  return "";
}

// The pairs CreateDCT hands to the tree: words paired by position, in file order.
std::vector<std::pair<std::string, std::string>> FilePairs(const std::string& keys,
                                                           const std::string& repls) {
  std::vector<std::string> k = Words(keys), r = Words(repls);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i < k.size() && i < r.size(); ++i) pairs.emplace_back(k[i], r[i]);
  return pairs;
}

// What a load left behind: the tree, the class-wide counters and the pool's use.
struct Outcome {
  int result = 0;        // CreateDCT's result; -4 where a pair did not fit
  uint64_t refused = 0;  // 1-based number of the pair that did not fit, or 0
  std::vector<std::string> nodes;
  unsigned long len = 0;
  unsigned long maxlength = 0;
  uint64_t inUse = 0;
};

using PairList = std::vector<std::pair<std::string, std::string>>;

// A converter that holds preset, added one pair at a time, loaded by load(k, outcome)
// under the pool cap (0: none); returns what the load left behind.
template <class Load>
Outcome LoadInto(const PairList& preset, uint64_t cap, Load load) {
  Outcome o;
  Lista::Maxlength = 0;
  Konwersja k;
  for (const auto& [key, text] : preset) k.DodajDoListy(key.c_str(), text.c_str());
  SetPoolLimit(Konwersja::poolHeader, cap);
  load(k, o);
  o.nodes = Nodes(k.Root);
  o.len = Lista::Len;
  o.maxlength = Lista::Maxlength;
  o.inUse = PoolBytesInUse(Konwersja::poolHeader);
  return o;
}

// The pairs added one at a time with DodajDoListy, stopping at the first that does not
// fit under the pool cap (0: none), after preset was added the same way.
Outcome OneAtATime(const PairList& preset, const PairList& pairs, uint64_t cap) {
  return LoadInto(preset, cap, [&pairs](Konwersja& k, Outcome& o) {
    o.result = 1;
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (k.DodajDoListy(pairs[i].first.c_str(), pairs[i].second.c_str()) == -3) {
        o.result = -4;
        o.refused = i + 1;
        break;
      }
    }
  });
}

Outcome Loaded(const PairList& preset, const std::string& keyPath, const std::string& replPath,
               uint64_t cap) {
  return LoadInto(preset, cap, [&](Konwersja& k, Outcome& o) {
    o.result = k.CreateDCT(keyPath.c_str(), replPath.c_str());
    if (o.result == -4) {
      EXPECT_EQ(k.LastLoad().issue, LoadIssue::kOutOfMemory);
      EXPECT_EQ(k.LastLoad().file, DictionaryFile::kKeys);
      o.refused = k.LastLoad().word;
    }
    EXPECT_EQ(TreeProblem(k.Root), "");
  });
}

// The same pairs from a pairs file in which pair i (from 1) stands on line 2i - 1, an
// empty line after each: the report's line number must lead back to the pair.
Outcome LoadedFromPairs(const PairList& preset, const std::string& pairsPath, uint64_t cap) {
  return LoadInto(preset, cap, [&](Konwersja& k, Outcome& o) {
    o.result = k.CreateDCTFromPairs(pairsPath.c_str());
    if (o.result == -4) {
      EXPECT_EQ(k.LastLoad().issue, LoadIssue::kOutOfMemory);
      EXPECT_EQ(k.LastLoad().file, DictionaryFile::kPairs);
      EXPECT_EQ(k.LastLoad().word % 2, 1u) << "line " << k.LastLoad().word << " is an empty one";
      o.refused = (k.LastLoad().word + 1) / 2;
    }
    EXPECT_EQ(TreeProblem(k.Root), "");
  });
}

void ExpectSame(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.refused, want.refused);
  EXPECT_EQ(FirstDifference(got.nodes, want.nodes), "");
  EXPECT_EQ(got.len, want.len);
  EXPECT_EQ(got.maxlength, want.maxlength);
  EXPECT_EQ(got.inUse, want.inUse);
}

// Restores the default batch limits when a test ends, however it ends.
class BatchLimitsGuard {
 public:
  explicit BatchLimitsGuard(BatchLimits limits) { SetLoadBatchLimits(limits); }
  ~BatchLimitsGuard() { SetLoadBatchLimits({0, 0}); }
  BatchLimitsGuard(const BatchLimitsGuard&) = delete;
  BatchLimitsGuard& operator=(const BatchLimitsGuard&) = delete;
};

std::vector<std::string> Sorted(std::vector<std::string> keys, bool reverse = false) {
  std::sort(keys.begin(), keys.end(), [reverse](const std::string& a, const std::string& b) {
    return reverse ? b < a : a < b;
  });
  return keys;
}

// Words of a few bytes over a small alphabet with 0x80-0xFF in it: many shared
// prefixes, keys that are prefixes of others, and duplicates.
std::vector<std::string> RandomKeys(size_t count, unsigned seed) {
  const std::string alphabet = "ab\x01\x7f\x80\xfe\xff";
  uint64_t state = seed;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(state >> 33);
  };
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    std::string key(next() % 6, '\0');
    for (char& c : key) c = alphabet[next() % alphabet.size()];
    keys.push_back(key);
  }
  return keys;
}

const std::vector<std::string> kWords = {"b",   "ab", "abc", "abd", "a",   "abcd", "ba",
                                         "bab", "c",  "ca",  "abe", "cab", "aa",   "ac"};
// Keys of 7 to 10 bytes that agree in their first 8 bytes or differ only after them.
const std::vector<std::string> kEightByteHeads = {
    "prefixed", "prefixe", "prefixedZ", "prefixedA", "prefixedAB", "prefixedA", "prefixe"};

struct BatchCase {
  const char* name;
  // The i-th key's replacement is "r" and 999 - i: of two equal keys, the text of the
  // first sorts after the other's, so that a load that takes the wrong one cannot pass
  // for one that keeps file order.
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> preset = {};  // in the tree before
  std::string keyTail = "";                                      // bytes after the last key word
  uint64_t capStep = 1;  // the out-of-memory test tries every capStep-th pool cap
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.name;
}

std::string KeyFile(const BatchCase& c) {
  std::string file;
  for (const std::string& key : c.keys) file += key + '\0';
  return file + c.keyTail;
}

std::string ReplacementFile(const BatchCase& c) {
  std::string file;
  for (size_t i = 0; i < c.keys.size(); ++i) file += "r" + std::to_string(999 - i) + '\0';
  return file;
}

// Every byte of a field written as \xHH, so that any key reads back as it is.
std::string PairsFile(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static const char kHex[] = "0123456789abcdef";
  auto escaped = [](const std::string& field) {
    std::string out;
    for (char c : field) {
      const auto byte = static_cast<unsigned char>(c);
      out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
    return out;
  };
  std::string file;
  for (const auto& [key, text] : pairs) file += escaped(key) + '\t' + escaped(text) + "\n\n";
  return file;
}

class LoadInBatches : public ::testing::TestWithParam<BatchCase> {};

// A case's dictionary written both ways: as word files and as a pairs file.
struct BatchFiles {
  explicit BatchFiles(const BatchCase& c) : keys(KeyFile(c)), repls(ReplacementFile(c)) {}
  TempDir dir;
  const std::string keys, repls;
  const std::string keyPath = dir.Write("keys", keys), replPath = dir.Write("repls", repls);
  const std::vector<std::pair<std::string, std::string>> pairs = FilePairs(keys, repls);
  const std::string pairsPath = dir.Write("pairs.tsv", PairsFile(pairs));
};

// Every batch size from one pair to more than the files hold, so that a batch boundary
// falls between every two pairs; and batches cut by their byte limit.
TEST_P(LoadInBatches, BuildsTheTreeThePairsBuildOneAtATime) {
  const BatchCase& c = GetParam();
  const BatchFiles f(c);
  const std::string &keyPath = f.keyPath, &replPath = f.replPath, &pairsPath = f.pairsPath;
  const auto& pairs = f.pairs;
  const Outcome want = OneAtATime(c.preset, pairs, 0);
  std::vector<BatchLimits> limits = {{SIZE_MAX, 1}, {SIZE_MAX, 40}, {0, 0}};
  for (size_t n = 1; n <= c.keys.size() + 1; ++n) limits.push_back({n, SIZE_MAX});
  for (BatchLimits l : limits) {
    SCOPED_TRACE("batches of " + std::to_string(l.pairs) + " pairs, " + std::to_string(l.bytes) +
                 " bytes");
    BatchLimitsGuard guard(l);
    ExpectSame(Loaded(c.preset, keyPath, replPath, 0), want);
    ExpectSame(LoadedFromPairs(c.preset, pairsPath, 0), want);
  }
}

// Under every pool cap from nothing upwards, and whatever the batch size, the load stops
// at the pair that one-at-a-time adding stops at, with exactly the pairs before it.
TEST_P(LoadInBatches, RunsOutOfMemoryAtThePairOneAtATimeDoes) {
  const BatchCase& c = GetParam();
  const BatchFiles f(c);
  const std::string &keyPath = f.keyPath, &replPath = f.replPath, &pairsPath = f.pairsPath;
  const auto& pairs = f.pairs;
  for (size_t batch : {size_t{1}, size_t{3}, size_t{5}, SIZE_MAX}) {
    BatchLimitsGuard guard({batch, SIZE_MAX});
    int failures = 0;
    uint64_t cap = 1;
    for (;; cap += c.capStep) {
      ASSERT_LT(cap, 1000000u) << "never loaded";
      SCOPED_TRACE("batches of " + std::to_string(batch) + " pairs, pool cap " +
                   std::to_string(cap));
      const Outcome want = OneAtATime(c.preset, pairs, cap);
      ExpectSame(Loaded(c.preset, keyPath, replPath, cap), want);
      ExpectSame(LoadedFromPairs(c.preset, pairsPath, cap), want);
      if (HasFailure()) return;
      if (want.result == 1) break;
      ++failures;
    }
    EXPECT_GT(failures, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LoadInBatches,
    ::testing::Values(
        BatchCase{"Unsorted", kWords}, BatchCase{"Sorted", Sorted(kWords)},
        BatchCase{"ReverseSorted", Sorted(kWords, true)},
        BatchCase{"DuplicatesNextToEachOther", {"k", "k", "j", "k", "j", "j", "kk", "kk"}},
        BatchCase{"DuplicatesFarApart", {"dup", "a", "b", "c", "d", "e", "f", "dup", "g", "dup"}},
        BatchCase{"PrefixesOfEachOther", {"aaa", "a", "aaaaa", "aa", "aaaa", "aaa", "a"}},
        BatchCase{"HighBytes",
                  {"\xff", "z", "\x80", "\xff\x80", "a\xff", "a\x01", "\x7f", "\x80\x80"}},
        BatchCase{"EightByteHeads", kEightByteHeads},
        BatchCase{"EmptyKeysBetween", {"", "b", "", "a", "b", ""}},
        BatchCase{"UnpairedAndUnterminatedKeysAtTheEnd", {"b", "a"}, {}, "c\0d"s},
        // Keys already in the tree: texts set on its inner nodes, duplicates of its keys,
        // chains hung before its first nodes.
        BatchCase{"IntoATree",
                  {"abc", "ab", "xyz", "a", "xy", "0", "xyzz"},
                  {{"abcd", "P"}, {"xyz", "Q"}, {"b", "R"}}},
        // In file order the text for "ab" does not fit after the chain for "zzzzzzz"; in
        // key order it does not fit after the chain for "aaaaaaaa", as large but a byte
        // longer, which must not stay counted in Maxlength.
        BatchCase{
            "TextOnAnInnerNodeAfterALongerChain", {"zzzzzzz", "ab", "aaaaaaaa"}, {{"abc", "P"}}},
        BatchCase{"RandomWithDuplicates", RandomKeys(30, 3)},
        BatchCase{"LongKeys",
                  {std::string(255, 'k'), std::string(254, 'k'), std::string(255, 'k'),
                   std::string(200, 'k') + "j", "k"},
                  {},
                  "",
                  13}),
    CaseName());

class LoadPairs : public ::testing::TestWithParam<PairsCase> {};

// Each case is what the format says; the loader and the model of the format
// (tests/model/replace_model.h), which the fuzz target compares with the loader, must
// both say it.
TEST_P(LoadPairs, ReadsTheLinesAndSaysWhereTheFormatBreaks) {
  const PairsCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("pairs.tsv", c.file);
  Konwersja k;
  EXPECT_EQ(k.CreateDCTFromPairs(path.c_str()), c.result);
  const LoadReport& report = k.LastLoad();
  const model::PairsLoaded model = model::LoadPairs(c.file);
  EXPECT_EQ(report.issue, c.issue);
  EXPECT_EQ(model.issue, static_cast<int>(c.issue));
  EXPECT_EQ(model.result, c.result);
  EXPECT_EQ(report.file, DictionaryFile::kPairs);
  EXPECT_EQ(report.byteOrderMark, c.byteOrderMark);
  if (c.issue != LoadIssue::kNone) {
    EXPECT_EQ(report.word, c.line);
    EXPECT_EQ(model.line, c.line);
  }
  const bool inField = c.issue == LoadIssue::kWordTooLong || c.issue == LoadIssue::kBadEscape ||
                       c.issue == LoadIssue::kNulEscape || c.issue == LoadIssue::kSecondTab;
  if (inField) {
    EXPECT_EQ(report.field, c.field);
    EXPECT_EQ(model.field, static_cast<int>(c.field));
  }
  EXPECT_EQ(report.escape, c.escape);
  EXPECT_EQ(model.escape, c.escape);
  EXPECT_EQ(Pairs(k.Root), c.pairs);
  EXPECT_EQ(model.pairs, c.pairs);
  EXPECT_EQ(TreeProblem(k.Root), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadPairs, ::testing::ValuesIn(PairsCases()), CaseName());

// Lines of every length across the reader's 64 KiB chunks load as the model reads them.
TEST(LoadPairsLarge, LinesAcrossChunkBoundariesLoadAsTheModelSays) {
  std::string file;
  for (int i = 0; file.size() < (size_t{3} << 16); ++i) {
    file += "key" + std::to_string(i) + std::string(static_cast<size_t>(i % 200), 'k') +
            (i % 3 == 0 ? "\\t" : "") + "\t" + std::string(static_cast<size_t>(i % 97), 'r') +
            (i % 5 == 0 ? "\r\n" : "\n") + (i % 7 == 0 ? "\n" : "");
  }
  TempDir dir;
  const std::string path = dir.Write("pairs.tsv", file);
  Konwersja k;
  ASSERT_EQ(k.CreateDCTFromPairs(path.c_str()), 1);
  const model::PairsLoaded model = model::LoadPairs(file);
  ASSERT_EQ(model.result, 1);
  EXPECT_GT(model.pairs.size(), 1000u);
  EXPECT_EQ(Pairs(k.Root), model.pairs);
}

TEST(LoadPairsFileProblem, IsReportedAndAddsNothing) {
  TempDir dir;
  dir.MakeDir("sub");
  struct Case {
    std::string path;
    int result;
    LoadIssue issue;
    int error;
  };
  const Case cases[] = {
      {dir / "missing", 0, LoadIssue::kOpenFailed, ENOENT},
      {dir / "sub", -3, LoadIssue::kReadFailed, EISDIR},
      {"/dev/zero", 0, LoadIssue::kEndless, 0},
      {"/dev/urandom", 0, LoadIssue::kEndless, 0},
  };
  for (const Case& c : cases) {
    Konwersja k;
    EXPECT_EQ(k.CreateDCTFromPairs(c.path.c_str()), c.result) << c.path;
    EXPECT_EQ(k.LastLoad().issue, c.issue);
    EXPECT_EQ(k.LastLoad().error, c.error);
    EXPECT_EQ(k.Root, nullptr);
  }
}

// What --check is told: every pair in file order with its number, for both forms.
TEST(ObservePairs, TellsEveryPairReadWithItsNumber) {
  TempDir dir;
  const std::string keys = dir.Write("keys", "a\0\0a\0"s), repls = dir.Write("repls", "x\0y\0z\0"s);
  const std::string pairs = dir.Write("pairs", "a\tx\n\n\ty\na\tz\n");
  using Seen = std::vector<std::tuple<std::string, std::string, uint64_t>>;
  for (bool words : {true, false}) {
    SCOPED_TRACE(words ? "word files" : "pairs file");
    Konwersja k;
    Seen seen;
    k.ObservePairs(
        [&](const char* key, const char* text, uint64_t n) { seen.emplace_back(key, text, n); });
    if (words) {
      k.CreateDCT(keys.c_str(), repls.c_str());
    } else {
      k.CreateDCTFromPairs(pairs.c_str());
    }
    const Seen expected = words ? Seen{{"a", "x", 1}, {"", "y", 2}, {"a", "z", 3}}
                                : Seen{{"a", "x", 1}, {"", "y", 3}, {"a", "z", 4}};
    EXPECT_EQ(seen, expected);
  }
}

// What --check is told of a pairs file: every line that breaks the format, in file
// order, however long the line; the tree keeps only the pairs before the first, which
// LastLoad() reports as a load without an observer would.
TEST(ObserveLoadProblems, NamesEveryBrokenLineAndAddsNothingAfterTheFirst) {
  using Problems = std::vector<std::pair<LoadIssue, uint64_t>>;
  using Seen = std::vector<std::pair<std::string, uint64_t>>;
  struct Case {
    const char* name;
    std::string file;
    Problems problems;
    Dictionary tree;
    Seen pairs;  // keys observed, with their lines
  };
  const std::string cut(PairFile::kLineRoom + 1000, 'x');  // cut within one chunk
  const std::string across(size_t{3} << 16, 'y');          // over several chunks
  const Case cases[] = {
      {"none", "a\tb\n", {}, {{"a", "b"}}, {{"a", 1}}},
      {"one after another",
       "a\tb\nnotab\nc\td\te\n",
       {{LoadIssue::kNoTab, 2}, {LoadIssue::kSecondTab, 3}},
       {{"a", "b"}},
       {{"a", 1}}},
      {"pairs between and after",
       "a\tb\nq\\z\tr\n\nc\td\nab\0c\td\ne\tf"s,
       {{LoadIssue::kBadEscape, 2}, {LoadIssue::kNulByte, 5}},
       {{"a", "b"}},
       {{"a", 1}, {"c", 4}, {"e", 6}}},
      {"a cut line",
       cut + "\nc\td\n\\x00\tz\n",
       {{LoadIssue::kWordTooLong, 1}, {LoadIssue::kNulEscape, 3}},
       {},
       {{"c", 2}}},
      {"a line over several chunks",
       "a\tb\n" + across + "\tz\r\nnotab\r\nc\td",
       {{LoadIssue::kWordTooLong, 2}, {LoadIssue::kNoTab, 3}},
       {{"a", "b"}},
       {{"a", 1}, {"c", 4}}},
      {"batches of pairs after it",
       "notab\na\tb\nc\td\ne\tf\ng\th\n",
       {{LoadIssue::kNoTab, 1}},
       {},
       {{"a", 2}, {"c", 3}, {"e", 4}, {"g", 5}}},
      {"a cut last line", "a\tb\n" + cut, {{LoadIssue::kWordTooLong, 2}}, {{"a", "b"}}, {{"a", 1}}},
  };
  TempDir dir;
  // Batches of two pairs fill up after the first problem too.
  for (const Case& c : cases) {
    for (size_t batchPairs : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(std::string(c.name) + (batchPairs == 0 ? "" : ", batches of 2 pairs"));
      BatchLimitsGuard limits({batchPairs, batchPairs << 20});
      const std::string path = dir.Write("pairs.tsv", c.file);
      Konwersja k;
      Problems problems;
      Seen pairs;
      k.ObserveLoadProblems([&](const LoadReport& p) { problems.emplace_back(p.issue, p.word); });
      k.ObservePairs([&](const char* key, const char*, uint64_t n) { pairs.emplace_back(key, n); });
      k.CreateDCTFromPairs(path.c_str());
      EXPECT_EQ(problems, c.problems);
      EXPECT_EQ(pairs, c.pairs);
      EXPECT_EQ(Pairs(k.Root), c.tree);
      const LoadIssue first = c.problems.empty() ? LoadIssue::kNone : c.problems[0].first;
      EXPECT_EQ(k.LastLoad().issue, first);
    }
  }
  // A read error ends the file: it is told once, and the load ends.
  dir.MakeDir("sub");
  Konwersja k;
  Problems problems;
  k.ObserveLoadProblems([&](const LoadReport& p) { problems.emplace_back(p.issue, p.word); });
  EXPECT_EQ(k.CreateDCTFromPairs((dir / "sub").c_str()), -3);
  EXPECT_EQ(problems, (Problems{{LoadIssue::kReadFailed, 1}}));
}

// Of word files --check is told every warning about their ends, not only the first.
TEST(ObserveLoadProblems, TellsEveryWarningAboutTheEndsOfWordFiles) {
  using Problems = std::vector<std::tuple<LoadIssue, DictionaryFile, uint64_t>>;
  struct Case {
    const char* name;
    std::string keys, repls;
    Problems problems;
  };
  const Case cases[] = {
      {"none", "a\0"s, "x\0"s, {}},
      {"a cut key and replacements left over",
       "a\0b"s,
       "x\0y\0z\0"s,
       {{LoadIssue::kUnterminatedWord, DictionaryFile::kKeys, 2},
        {LoadIssue::kUnpairedWords, DictionaryFile::kReplacements, 2}}},
      {"a cut replacement and keys left over",
       "a\0b\0c\0"s,
       "x\0y"s,
       {{LoadIssue::kUnterminatedWord, DictionaryFile::kReplacements, 2},
        {LoadIssue::kUnpairedWords, DictionaryFile::kKeys, 2}}},
      {"both cut",
       "a\0b"s,
       "x\0y"s,
       {{LoadIssue::kUnterminatedWord, DictionaryFile::kKeys, 2},
        {LoadIssue::kUnterminatedWord, DictionaryFile::kReplacements, 2}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string keys = dir.Write("keys", c.keys), repls = dir.Write("repls", c.repls);
    Konwersja k;
    Problems problems;
    k.ObserveLoadProblems(
        [&](const LoadReport& p) { problems.emplace_back(p.issue, p.file, p.word); });
    EXPECT_EQ(k.CreateDCT(keys.c_str(), repls.c_str()), 1);
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(k.LastLoad().issue,
              c.problems.empty() ? LoadIssue::kNone : std::get<0>(c.problems[0]));
    EXPECT_EQ(Pairs(k.Root), (Dictionary{{"a", "x"}}));
  }
}

}  // namespace
}  // namespace wordgrist
