// The conversion against an obviously correct model of leftmost-longest replacement, on
// thousands of seeded random dictionaries and inputs and on keys planted across buffer
// fill boundaries at every offset.
//
// A failure prints the case: its seed (WORDGRIST_MODEL_CASE=<seed> runs that case
// alone), the dictionary, the input length and the first offset where the output differs.
//
// The conversion holds back fewer bytes than its dictionary's longest key at the end of
// each fill, so the cases cover key lengths from 4 bytes up to 255.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/konwersja.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

struct Pair {
  std::string key;
  std::string repl;
};
using Dictionary = std::vector<Pair>;  // in file order

// The model: at each position, the keys that begin there are tried from the longest;
// the first pair of a key wins; empty keys are ignored; replacements are not rescanned.
std::string Replace(const Dictionary& dictionary, const std::string& input) {
  std::map<std::string, std::string> first;
  for (const Pair& p : dictionary) {
    if (!p.key.empty()) first.emplace(p.key, p.repl);
  }
  struct Key {
    const char* bytes;
    size_t size;
    const std::string* repl;
  };
  std::vector<Key> keys;  // by first byte, longest first
  for (const auto& [key, repl] : first) keys.push_back({key.data(), key.size(), &repl});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    unsigned char x = static_cast<unsigned char>(a.bytes[0]),
                  y = static_cast<unsigned char>(b.bytes[0]);
    return x != y ? x < y : a.size > b.size;
  });
  size_t begin[257] = {};
  for (const Key& k : keys) ++begin[static_cast<unsigned char>(k.bytes[0]) + 1];
  for (int b = 0; b < 256; ++b) begin[b + 1] += begin[b];
  const Key* table = keys.data();

  std::string output;
  output.reserve(input.size());
  const char* text = input.data();
  const size_t size = input.size();
  size_t copied = 0;  // text before this offset is in output
  for (size_t i = 0; i < size;) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    const Key* hit = nullptr;
    for (const Key* k = table + begin[byte]; k != table + begin[byte + 1]; ++k) {
      if (k->size <= size - i && std::memcmp(text + i, k->bytes, k->size) == 0) {
        hit = k;
        break;
      }
    }
    if (hit == nullptr) {
      ++i;
      continue;
    }
    output.append(text + copied, i - copied);
    output.append(*hit->repl);
    i += hit->size;
    copied = i;
  }
  output.append(text + copied, size - copied);
  return output;
}

std::string Escape(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

std::string Describe(const Dictionary& dictionary) {
  std::string out;
  for (const Pair& p : dictionary)
    out += "  \"" + Escape(p.key) + "\" -> \"" + Escape(p.repl) + "\"\n";
  return out;
}

// Runs one case through the dictionary files and Konwertuj; an empty string when the
// output is the model's, else a description of the case and the first difference.
class Harness {
 public:
  std::string Run(const std::string& label, const Dictionary& dictionary,
                  const std::string& input) {
    std::string keys, repls;
    for (const Pair& p : dictionary) {
      keys += p.key + '\0';
      repls += p.repl + '\0';
    }
    // Files are made anew: truncating or replacing one costs the file system a flush.
    for (const char* name : {"keys", "repls", "in", "out"}) unlink((dir_ / name).c_str());
    const std::string keyPath = dir_.Write("keys", keys), replPath = dir_.Write("repls", repls);
    const std::string in = dir_.Write("in", input), out = dir_ / "out";
    const std::string expected = Replace(dictionary, input);

    Konwersja k;
    std::string problem;
    if (int loaded = k.CreateDCT(keyPath.c_str(), replPath.c_str()); loaded != 1) {
      problem = "CreateDCT gave " + std::to_string(loaded);
    } else if (int converted = k.Konwertuj(in.c_str(), out.c_str()); converted != 2) {
      problem = "Konwertuj gave " + std::to_string(converted);
    } else {
      const std::string got = ReadFile(out);
      if (got == expected) return "";
      size_t at = 0;
      while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
      const size_t from = at > 24 ? at - 24 : 0;
      problem = "output differs at offset " + std::to_string(at) + " (expected " +
                std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size()) +
                ")\n  expected ...\"" + Escape(expected.substr(from, 64)) + "\"\n  got      ...\"" +
                Escape(got.substr(from, 64)) + "\"";
    }
    return label + ": " + problem + "\ninput of " + std::to_string(input.size()) +
           " bytes, dictionary:\n" + Describe(dictionary);
  }

 private:
  TempDir dir_;
};

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
  uint64_t Next() {  // splitmix64
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  char Pick(const std::string& bytes) { return bytes[Below(bytes.size())]; }

 private:
  uint64_t state_;
};

// Places where a fill may end for buffers of 1023 bytes or of a power of two.
std::vector<size_t> Boundaries(size_t length) {
  std::vector<size_t> at;
  for (size_t b = 1023; b <= length; b += 1023) at.push_back(b);
  for (size_t b = 1024; b <= length; b *= 2) at.push_back(b);
  return at;
}

// Writes key over input with its first byte at start (clipped at the input's end).
void Plant(std::string& input, const std::string& key, size_t start) {
  for (size_t i = 0; i < key.size() && start + i < input.size(); ++i) input[start + i] = key[i];
}

// One random case, wholly determined by its seed. Keys are at most maxKey bytes.
struct RandomCase {
  Dictionary dictionary;
  std::string input;
};

RandomCase MakeRandomCase(uint64_t seed, size_t maxKey, size_t baseLength) {
  static const std::string kAlphabets[] = {"ab",      "ab\0"s,        "a\xff\0"s,
                                           "abc\xff", "\xff\xfe\x01", "ab\0\xff\n"s};
  Rng rng(seed);
  const std::string& text = kAlphabets[rng.Below(std::size(kAlphabets))];
  std::string keyBytes;
  for (char c : text) {
    if (c != '\0') keyBytes += c;
  }
  const std::string replBytes = keyBytes + "XY";

  RandomCase c;
  auto randomWord = [&rng](const std::string& bytes, size_t length) {
    std::string word(length, '\0');
    for (char& ch : word) ch = rng.Pick(bytes);
    return word;
  };
  const size_t pairs = 1 + rng.Below(12);
  while (c.dictionary.size() < pairs) {
    std::string key;
    if (!c.dictionary.empty() && rng.OneIn(2)) {  // extend a key: prefix-heavy
      key = c.dictionary[rng.Below(c.dictionary.size())].key;
      if (!rng.OneIn(8)) key += randomWord(keyBytes, 1 + rng.Below(3));  // else a duplicate
    } else if (rng.OneIn(16)) {
      key = "";                                // paired off, adds nothing
    } else if (maxKey > 16 && rng.OneIn(4)) {  // long: a short pattern repeated
      const std::string unit = randomWord(keyBytes, 1 + rng.Below(3));
      for (size_t length = maxKey / 2 + rng.Below(maxKey / 2 + 1); key.size() < length;) {
        key += unit;
      }
    } else {
      key = randomWord(keyBytes, 1 + rng.Below(std::min<size_t>(maxKey, 6)));
    }
    key.resize(std::min(key.size(), maxKey));
    std::string repl = rng.OneIn(4) ? "" : randomWord(replBytes, rng.Below(5));
    if (rng.OneIn(20)) repl = randomWord(replBytes, 200 + rng.Below(56));
    c.dictionary.push_back({key, repl});
  }
  if (std::all_of(c.dictionary.begin(), c.dictionary.end(),
                  [](const Pair& p) { return p.key.empty(); })) {
    c.dictionary.push_back({randomWord(keyBytes, 1), "Z"});
  }

  const size_t spread = baseLength < 600 ? baseLength : 600;
  const size_t length = baseLength - spread / 2 + rng.Below(spread + 1);
  c.input = randomWord(text, length);
  auto anyKey = [&]() -> const std::string& {
    for (;;) {
      const std::string& key = c.dictionary[rng.Below(c.dictionary.size())].key;
      if (!key.empty()) return key;
    }
  };
  for (size_t n = length / 16; n > 0; --n) Plant(c.input, anyKey(), rng.Below(length));
  for (size_t boundary : Boundaries(length)) {
    const std::string& key = anyKey();
    Plant(c.input, key, boundary - std::min(boundary, rng.Below(key.size() + 1)));
  }
  return c;
}

// WORDGRIST_MODEL_CASE=<seed> restricts a run to that one case.
bool Selected(uint64_t seed) {
  const char* only = std::getenv("WORDGRIST_MODEL_CASE");
  return only == nullptr || std::strtoull(only, nullptr, 10) == seed;
}

// Short inputs and inputs around the first few fills of a 1023-byte buffer; key lengths
// grow through the run, from 4 bytes to 255.
TEST(ConvertModel, RandomDictionariesAndInputs) {
  constexpr uint64_t kCases = 3000;
  const size_t lengths[] = {0, 5, 40, 300, 1023, 2046, 3069, 4092};
  Harness harness;
  for (uint64_t seed = 0; seed < kCases; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = seed < kCases * 35 / 100   ? 4
                          : seed < kCases * 60 / 100 ? 16
                          : seed < kCases * 80 / 100 ? 64
                                                     : 255;
    const size_t base = lengths[Rng(~seed).Below(std::size(lengths))];
    RandomCase c = MakeRandomCase(seed, maxKey, base);
    std::string problem = harness.Run("case " + std::to_string(seed), c.dictionary, c.input);
    ASSERT_EQ(problem, "");
  }
}

// Inputs around 64 KiB and 128 KiB, for buffers of those sizes, with keys planted across
// every multiple of 1023 and of the powers of two on the way.
TEST(ConvertModel, RandomLargeInputs) {
  constexpr uint64_t kFirst = 1000000, kCases = 24;
  Harness harness;
  for (uint64_t seed = kFirst; seed < kFirst + kCases; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = seed < kFirst + kCases / 2 ? 8 : 255;
    const size_t base = seed % 2 == 0 ? 65536 : 131072;
    RandomCase c = MakeRandomCase(seed, maxKey, base);
    std::string problem = harness.Run("case " + std::to_string(seed), c.dictionary, c.input);
    ASSERT_EQ(problem, "");
  }
}

// Each key of each dictionary planted at every offset across a boundary, from starting
// right at it to ending one byte before it: at once across every boundary of a group of
// places where a buffer fill may end (for buffers of 1023 bytes or of a power of two, and
// one byte either way), in a background of bytes that begin keys without completing them.
// The input ends right after the last planted key, or a little or a fill later.
TEST(ConvertModel, KeysAcrossEveryOffsetOfAFillBoundary) {
  std::string long255;
  while (long255.size() < 255) long255 += "lo\xffng";
  long255.resize(255);
  const std::string mid40 = "k\x01\xfe" + std::string(36, 'm') + "z";
  using Group = std::vector<size_t>;
  const Group g1023 = {1023, 2046, 3069, 4092, 8184}, g1022 = {1022, 2045, 3068},
              gSmallPowers = {1024, 2048, 4096, 8192}, g65535 = {65535},
              gLargePowers = {65536, 131072}, g65537 = {65537};
  struct Dictionaries {
    Dictionary dictionary;
    std::vector<Group> groups;
  };
  const std::vector<Dictionaries> cases = {
      {{{"ab", "X"}, {"b", "Y"}}, {g1023, g1022, gSmallPowers, g65535, gLargePowers, g65537}},
      {{{"abcde", "1"}, {"abc", "2"}, {"cd", ""}},
       {g1023, g1022, gSmallPowers, g65535, gLargePowers, g65537}},
      {{{mid40, "M"}, {mid40.substr(0, 20), "P"}}, {g1023, g1022, gSmallPowers, {65536}}},
      {{{long255, "L"}, {long255.substr(0, 254), ""}, {"q", "Q"}},
       {{1023, 2046, 3069}, {1024, 2048, 4096}}},
  };
  const size_t tails[] = {0, 1, 7, 300, 1023};
  Harness harness;
  Rng rng(99);
  for (size_t d = 0; d < cases.size(); ++d) {
    for (const Pair& pair : cases[d].dictionary) {
      const std::string& key = pair.key;
      const std::string background = "x\0\xff"s + key[0] + key.substr(0, 2);
      for (const Group& group : cases[d].groups) {
        for (size_t offset = 0; offset <= key.size() + 1; ++offset) {
          // offset: key bytes before the boundary (key.size() + 1: one byte clear of it)
          const size_t length = group.back() + 1 + tails[rng.Below(std::size(tails))];
          std::string input(length, '\0');
          for (char& ch : input) ch = rng.Pick(background);
          for (size_t boundary : group) Plant(input, key, boundary - offset);
          input.resize(std::max(length, group.back() - offset + key.size()));
          Plant(input, key, group.back() - offset);
          std::string problem =
              harness.Run("dictionary " + std::to_string(d) + ", key \"" + Escape(key) +
                              "\" with " + std::to_string(offset) +
                              " bytes before the boundaries at " + ::testing::PrintToString(group),
                          cases[d].dictionary, input);
          ASSERT_EQ(problem, "");
        }
      }
    }
  }
}

// Runs of one byte under keys that almost match them for up to 255 bytes ('a' x L + 'b'
// next to 'a'), where every position begins a long partial match: the engine decides
// such stretches differently from ordinary text, and must still agree with the model,
// also where the runs cross fills. And dictionaries whose every key has two or three
// bytes, which the vector prefilter scans by fingerprints of that length.
TEST(ConvertModel, NearMissRunsAndMultiByteFingerprints) {
  Harness harness;
  for (uint64_t seed = 2000000; seed < 2000060; ++seed) {
    if (!Selected(seed)) continue;
    Rng rng(seed);
    Dictionary dictionary;
    const size_t longest = 33 + rng.Below(223);
    dictionary.push_back({std::string(longest, 'a') + "b", "<L>"});
    dictionary.push_back({"a", rng.OneIn(3) ? "" : "s"});
    if (rng.OneIn(2)) dictionary.push_back({std::string(longest / 2, 'a') + "c", "<M>"});
    if (rng.OneIn(2)) dictionary.push_back({"b", "B"});
    const size_t length = seed % 3 == 0 ? 2000 : 131072 + rng.Below(600) - 300;
    std::string input;
    while (input.size() < length) {
      input.append(rng.Below(seed % 2 == 0 ? 400 : 3 * longest), 'a');
      input += rng.Pick("bcx\0"s);
    }
    std::string problem = harness.Run("near misses " + std::to_string(seed), dictionary, input);
    ASSERT_EQ(problem, "");
  }
  for (uint64_t seed = 3000000; seed < 3000040; ++seed) {
    if (!Selected(seed)) continue;
    RandomCase c = MakeRandomCase(seed, 8, seed % 2 == 0 ? 4092 : 131072);
    const size_t shortest = 2 + seed % 2;
    for (Pair& p : c.dictionary) {
      while (!p.key.empty() && p.key.size() < shortest) p.key += p.key[0];
    }
    std::string problem =
        harness.Run("fingerprints " + std::to_string(seed), c.dictionary, c.input);
    ASSERT_EQ(problem, "");
  }
}

}  // namespace
}  // namespace wordgrist
