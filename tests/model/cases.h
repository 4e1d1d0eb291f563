// Cases for the differential tests: random dictionaries and inputs from a seed, keys
// planted across fill boundaries, and how a case prints when it fails.
//
//   Rng rng(seed);
//   RandomCase c = MakeRandomCase(seed, /*maxKey=*/16, /*baseLength=*/4096);
//   ... model::Replace(c.dictionary, c.input) ...
//   ADD_FAILURE() << Describe(c.dictionary);
#ifndef WORDGRIST_TESTS_MODEL_CASES_H_
#define WORDGRIST_TESTS_MODEL_CASES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <wordgrist/key_set.h>

#include "tests/model/replace_model.h"

namespace wordgrist {

// A model dictionary as the key set the library compiles, its pairs in file order.
inline KeySet KeysOf(const model::Dictionary& dictionary) {
  KeySet keys;
  for (const model::Pair& p : dictionary) keys.Add(p.key, p.repl);
  return keys;
}

// Bytes as a C string literal would show them, at most limit of them.
inline std::string Escape(const std::string& bytes, size_t limit = 200) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

inline std::string Describe(const model::Dictionary& dictionary, size_t most = 40) {
  std::string out;
  for (size_t i = 0; i < dictionary.size() && i < most; ++i) {
    out += "  \"" + Escape(dictionary[i].key) + "\" -> \"" + Escape(dictionary[i].repl) + "\"\n";
  }
  if (dictionary.size() > most) out += "  ... " + std::to_string(dictionary.size()) + " pairs\n";
  return out;
}

// Where two outputs first differ, with some bytes around it; "" when they are equal.
inline std::string Difference(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t from = at > 24 ? at - 24 : 0;
  return "output differs at offset " + std::to_string(at) + " (expected " +
         std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size()) +
         ")\n  expected ...\"" + Escape(expected.substr(from, 64)) + "\"\n  got      ...\"" +
         Escape(got.substr(from, 64)) + "\"";
}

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
  std::string Word(const std::string& bytes, size_t length) {
    std::string word(length, '\0');
    for (char& c : word) c = Pick(bytes);
    return word;
  }

 private:
  uint64_t state_;
};

// Writes key over input with its first byte at start (clipped at the input's end).
inline void Plant(std::string& input, const std::string& key, size_t start) {
  for (size_t i = 0; i < key.size() && start + i < input.size(); ++i) input[start + i] = key[i];
}

// Where the model's replacements begin: line and byte column, both from 1.
struct HitPlace {
  size_t line, column;
  const model::Hit* hit;
};
inline std::vector<HitPlace> HitPlaces(const model::Dictionary& dictionary,
                                       const std::string& input, std::vector<model::Hit>& hits) {
  model::Replace(dictionary, input, false, &hits);
  std::vector<HitPlace> places;
  size_t line = 1, lineStart = 0, scanned = 0;
  for (const model::Hit& hit : hits) {
    for (; scanned < hit.at; ++scanned) {
      if (input[scanned] == '\n') {
        ++line;
        lineStart = scanned + 1;
      }
    }
    places.push_back({line, hit.at - lineStart + 1, &hit});
  }
  return places;
}

// Every multiple of each fill size up to length: where a conversion's fills may end.
inline std::vector<size_t> FillBoundaries(size_t length, const std::vector<size_t>& fills) {
  std::vector<size_t> at;
  for (size_t fill : fills) {
    for (size_t b = fill; b <= length; b += fill) at.push_back(b);
  }
  return at;
}

struct RandomCase {
  model::Dictionary dictionary;
  std::string input;
};

// WORDGRIST_MODEL_CASE=<seed> restricts a run of random cases to that one case.
inline bool Selected(uint64_t seed) {
  const char* only = std::getenv("WORDGRIST_MODEL_CASE");
  return only == nullptr || std::strtoull(only, nullptr, 10) == seed;
}

// The longest key of case seed in a run of cases from 0, growing through the run: 4
// bytes for the first 35%, then 16, 64 and from 80% on 255.
inline size_t GrowingKeyLength(uint64_t seed, uint64_t cases) {
  return seed < cases * 35 / 100   ? 4
         : seed < cases * 60 / 100 ? 16
         : seed < cases * 80 / 100 ? 64
                                   : 255;
}

// One random case, wholly determined by its seed: a dictionary of up to 12 pairs over a
// small alphabet (keys that are prefixes of others, duplicates, empty keys and
// replacements, long repeated patterns up to maxKey bytes) and an input of about
// baseLength bytes over the same bytes and NUL, with keys planted at random and across
// every multiple of the fill sizes given.
inline RandomCase MakeRandomCase(uint64_t seed, size_t maxKey, size_t baseLength,
                                 const std::vector<size_t>& fills = {}) {
  using namespace std::string_literals;
  static const std::string kAlphabets[] = {
      "ab", "ab\0"s, "a\xff\0"s, "abc\xff", "\xff\xfe\x01", "ab\0\xff\n"s, "a b-", "ab\xc3 .\0"s};
  Rng rng(seed);
  const std::string& text = kAlphabets[rng.Below(std::size(kAlphabets))];
  std::string keyBytes;
  for (char c : text) {
    if (c != '\0') keyBytes += c;
  }
  const std::string replBytes = keyBytes + "XY";

  RandomCase c;
  const size_t pairs = 1 + rng.Below(12);
  while (c.dictionary.size() < pairs) {
    std::string key;
    if (!c.dictionary.empty() && rng.OneIn(2)) {  // extend a key: prefix-heavy
      key = c.dictionary[rng.Below(c.dictionary.size())].key;
      if (!rng.OneIn(8)) key += rng.Word(keyBytes, 1 + rng.Below(3));  // else a duplicate
    } else if (rng.OneIn(16)) {
      key = "";                                // paired off, adds nothing
    } else if (maxKey > 16 && rng.OneIn(4)) {  // long: a short pattern repeated
      const std::string unit = rng.Word(keyBytes, 1 + rng.Below(3));
      for (size_t length = maxKey / 2 + rng.Below(maxKey / 2 + 1); key.size() < length;) {
        key += unit;
      }
    } else {
      key = rng.Word(keyBytes, 1 + rng.Below(std::min<size_t>(maxKey, 6)));
    }
    key.resize(std::min(key.size(), maxKey));
    std::string repl = rng.OneIn(4) ? "" : rng.Word(replBytes, rng.Below(5));
    if (rng.OneIn(20)) repl = rng.Word(replBytes, 200 + rng.Below(56));
    c.dictionary.push_back({key, repl});
  }
  if (std::all_of(c.dictionary.begin(), c.dictionary.end(),
                  [](const model::Pair& p) { return p.key.empty(); })) {
    c.dictionary.push_back({rng.Word(keyBytes, 1), "Z"});
  }

  const size_t spread = baseLength < 600 ? baseLength : 600;
  const size_t length = baseLength - spread / 2 + rng.Below(spread + 1);
  c.input = rng.Word(text, length);
  auto anyKey = [&]() -> const std::string& {
    for (;;) {
      const std::string& key = c.dictionary[rng.Below(c.dictionary.size())].key;
      if (!key.empty()) return key;
    }
  };
  for (size_t n = length / 16; n > 0; --n) Plant(c.input, anyKey(), rng.Below(length));
  for (size_t boundary : FillBoundaries(length, fills)) {
    const std::string& key = anyKey();
    Plant(c.input, key, boundary - std::min(boundary, rng.Below(key.size() + 1)));
  }
  return c;
}

// A large dictionary: count distinct random keys of minLength to maxLength bytes over
// alphabet (and their replacements), and an input of about length bytes in which keys,
// keys cut short (near misses) and random bytes alternate.
inline RandomCase MakeLargeCase(uint64_t seed, size_t count, size_t minLength, size_t maxLength,
                                const std::string& alphabet, size_t length) {
  Rng rng(seed);
  RandomCase c;
  std::map<std::string, bool> seen;
  while (c.dictionary.size() < count) {
    std::string key = rng.Word(alphabet, minLength + rng.Below(maxLength - minLength + 1));
    if (!seen.emplace(key, true).second) continue;
    c.dictionary.push_back({key, rng.OneIn(8) ? "" : rng.Word("XYZ", 1 + rng.Below(4))});
  }
  while (c.input.size() < length) {
    const std::string& key = c.dictionary[rng.Below(count)].key;
    switch (rng.Below(4)) {
      case 0:
        c.input += key;
        break;
      case 1:
        c.input += key.substr(0, 1 + rng.Below(key.size()));
        break;
      case 2:
        c.input += rng.Word(alphabet, 1 + rng.Below(8));
        break;
      case 3:
        c.input += rng.Pick(std::string(" \n\0x", 4));
        break;
    }
  }
  return c;
}

// The forms of letters of every UTF-8 length, grouped by letter (one form first, then the
// others), and bytes that match only themselves: the letters whose forms differ in length
// (sharp s and its capital, long s, the Kelvin sign, dotted capital and dotless small i),
// punctuation, a lone lead byte and lone continuation bytes.
inline const std::vector<std::vector<std::string>>& LetterCasePieces() {
  static const std::vector<std::vector<std::string>> pieces = {
      {"a", "A"},
      {"b", "B"},
      {"k", "K"},
      {"s", "S"},
      {"\xc3\xa9", "\xc3\x89"},                  // e acute: forms differ in the last byte
      {"\xd1\x80", "\xd0\xa0"},                  // Cyrillic er: in the lead byte
      {"\xef\xbd\x81", "\xef\xbc\xa1"},          // fullwidth a: three bytes
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},  // Deseret long i: four bytes
      {"\xcf\x83", "\xce\xa3", "\xcf\x82"},      // sigma, capital, final
      {"\xc3\x9f"},
      {"\xe1\xba\x9e"},
      {"\xc5\xbf"},
      {"\xe2\x84\xaa"},
      {"\xc4\xb0"},
      {"\xc4\xb1"},
      {"-"},
      {" "},
      {"\xd0"},
      {"\x80"},
      {"\xa9"}};
  return pieces;
}

// A case for letter case: up to 8 keys of 1 to 4 pieces (LetterCasePieces) in any form,
// replacements of letters and others, and an input of about `pieces` pieces with keys
// planted in random forms, cut-off keys and random pieces between them.
inline RandomCase MakeLetterCaseCase(uint64_t seed, size_t pieces) {
  Rng rng(seed);
  const auto& all = LetterCasePieces();
  auto form = [&](size_t group) { return all[group][rng.Below(all[group].size())]; };
  std::vector<std::vector<size_t>> keys(1 + rng.Below(8));
  RandomCase c;
  for (auto& key : keys) {
    key.resize(1 + rng.Below(4));
    for (size_t& group : key) group = rng.Below(rng.OneIn(3) ? all.size() : 9);
    std::string spelt, replacement;
    for (size_t group : key) spelt += form(group);
    for (size_t n = rng.Below(4); n > 0; --n) replacement += form(rng.Below(all.size()));
    c.dictionary.push_back({spelt, replacement});
  }
  while (c.input.size() < pieces * 2) {
    const std::vector<size_t>& key = keys[rng.Below(keys.size())];
    switch (rng.Below(3)) {
      case 0:
        for (size_t group : key) c.input += form(group);
        break;
      case 1:
        c.input += form(key[0]);
        break;
      default:
        c.input += form(rng.Below(all.size()));
        break;
    }
  }
  return c;
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_CASES_H_
