// The model of matching with letter case ignored (-i) and of replacements that keep the
// case of what they replace (--keep-case), beside replace_model.h and as plain: a key is
// read as UTF-8 by itself; where it holds a whole letter of the letter table, the input
// must hold a whole letter of the same class there; every other key byte must be the
// input's byte. Only the table's data is shared with the library, no code.
#ifndef WORDGRIST_TESTS_MODEL_CASE_MODEL_H_
#define WORDGRIST_TESTS_MODEL_CASE_MODEL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "matching/letter_case.h"
#include "tests/model/replace_model.h"

namespace wordgrist {
namespace model {

inline const std::map<uint32_t, CaseLetter>& LetterTable() {
  static const std::map<uint32_t, CaseLetter> table = [] {
    std::map<uint32_t, CaseLetter> t;
    for (size_t i = 0; i < kCaseLetterCount; ++i) t.emplace(kCaseLetters[i].code, kCaseLetters[i]);
    return t;
  }();
  return table;
}

// The code point whose UTF-8 form begins s[at], and the form's length; 0 unless the
// lead byte's length of bytes is there, all of them continuation bytes after it, and the
// code point is encoded at its shortest, no surrogate and at most U+10FFFF.
inline size_t Utf8At(std::string_view s, size_t at, uint32_t* code) {
  const auto b = static_cast<unsigned char>(s[at]);
  const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || n > s.size() - at) return 0;
  uint32_t c = n == 1 ? b : b & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) {
    const auto x = static_cast<unsigned char>(s[at + i]);
    if ((x & 0xC0) != 0x80) return 0;
    c = (c << 6) | (x & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

// The letter that begins s[at], with its length in *n; null (and *n = 1) when none does.
inline const CaseLetter* LetterAt(std::string_view s, size_t at, size_t* n) {
  uint32_t code = 0;
  *n = Utf8At(s, at, &code);
  if (*n == 0) {
    *n = 1;
    return nullptr;
  }
  const auto it = LetterTable().find(code);
  if (it != LetterTable().end()) return &it->second;
  *n = 1;  // a character that is no letter: its bytes compare one by one
  return nullptr;
}

inline std::string Utf8Of(uint32_t code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (code >> 18));
    s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

// key with every letter replaced by its class's representative: keys equal so are one.
inline std::string Folded(const std::string& key) {
  std::string out;
  for (size_t j = 0; j < key.size();) {
    size_t n = 0;
    const CaseLetter* l = LetterAt(key, j, &n);
    out += l != nullptr ? Utf8Of(l->fold) : key.substr(j, n);
    j += n;
  }
  return out;
}

inline bool HoldsIgnoringCase(const std::string& input, size_t i, const std::string& key) {
  if (key.size() > input.size() - i) return false;
  for (size_t j = 0; j < key.size();) {
    size_t n = 0;
    const CaseLetter* k = LetterAt(key, j, &n);
    if (k == nullptr) {
      if (input[i + j] != key[j]) return false;
      ++j;
      continue;
    }
    size_t m = 0;
    const CaseLetter* t = LetterAt(std::string_view(input).substr(i + j, n), 0, &m);
    if (t == nullptr || m != n || t->fold != k->fold) return false;
    j += n;
  }
  return true;
}

// The replacement as --keep-case makes it for the matched text.
inline std::string Shaped(const std::string& matched, const std::string& replacement) {
  size_t letters = 0, uppers = 0;
  bool firstUpper = false;
  for (size_t j = 0; j < matched.size();) {
    size_t n = 0;
    if (const CaseLetter* l = LetterAt(matched, j, &n)) {
      if (letters == 0) firstUpper = l->isUpper;
      ++letters;
      if (l->isUpper) ++uppers;
    }
    j += n;
  }
  const bool all = letters >= 2 && uppers == letters;
  const bool capital = firstUpper && uppers == 1;
  if (!all && !capital) return replacement;
  std::string out;
  bool raised = false;
  for (size_t j = 0; j < replacement.size();) {
    size_t n = 0;
    const CaseLetter* l = LetterAt(replacement, j, &n);
    if (l != nullptr && (all || !raised)) {
      out += Utf8Of(l->upper);
      raised = true;
    } else {
      out += replacement.substr(j, n);
    }
    j += n;
  }
  return out;
}

// Replace (replace_model.h) with letter case ignored: the first pair of keys equal once
// folded counts; at each position the longest key that holds there wins; with keep, its
// replacement takes the shape of the text it replaces.
inline Replaced ReplaceIgnoringCase(const Dictionary& dictionary, const std::string& input,
                                    bool words, bool keep) {
  std::map<std::string, std::pair<std::string, std::string>> first;  // folded -> key, repl
  for (const Pair& p : dictionary) {
    if (!p.key.empty()) first.emplace(Folded(p.key), std::make_pair(p.key, p.repl));
  }
  // Keys by the bytes the input may begin them with (the lead bytes of every form of a
  // first letter), longest first, so that thousands of keys cost a few tries a position.
  std::vector<const std::pair<std::string, std::string>*> keysFrom[256];
  for (const auto& [folded, pair] : first) {
    size_t n = 0;
    const CaseLetter* l = LetterAt(pair.first, 0, &n);
    if (l == nullptr) {
      keysFrom[static_cast<unsigned char>(pair.first[0])].push_back(&pair);
      continue;
    }
    for (const CaseLetter* form = l;;) {
      keysFrom[static_cast<unsigned char>(Utf8Of(form->code)[0])].push_back(&pair);
      form = &LetterTable().at(form->next);
      if (form == l) break;
    }
  }
  for (auto& keys : keysFrom) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }
  Replaced r;
  size_t copied = 0, i = 0;
  while (i < input.size()) {
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto* k : keysFrom[static_cast<unsigned char>(input[i])]) {
      if (HoldsIgnoringCase(input, i, k->first) &&
          (!words || WholeWordAt(input, i, k->first.size()))) {
        hit = k;
        break;
      }
    }
    if (hit == nullptr) {
      ++i;
      continue;
    }
    const size_t length = hit->first.size();
    r.output.append(input, copied, i - copied);
    r.output += keep ? Shaped(input.substr(i, length), hit->second) : hit->second;
    ++r.replacements;
    i += length;
    copied = i;
  }
  r.output.append(input, copied, input.size() - copied);
  return r;
}

}  // namespace model
}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_CASE_MODEL_H_
