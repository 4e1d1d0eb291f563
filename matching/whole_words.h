// The whole-word rule over any source of the longest key at a position (greedy_walk.h).
//
// A key is replaced only where it neither starts nor ends inside a word (word_bytes.h).
// The engines find the longest key at a position without regard to words; this adaptor
// passes over a position where a key would start inside a word, and where the longest
// key ends inside one, gives the next shorter key that begins there (the longest key
// that is a proper prefix of it, KeyPrefixes), and so on. Every engine is judged by this
// one rule.
//
//   WholeWordSource<Source> words(std::move(source), before, table, prefixKey);
//   GreedyWalk(text, 0, limit, entries, out, replacements, words);
#ifndef WORDGRIST_MATCHING_WHOLE_WORDS_H_
#define WORDGRIST_MATCHING_WHOLE_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "matching/greedy_walk.h"
#include "matching/word_bytes.h"

namespace wordgrist {

// The byte before position p of text, whose first byte follows before (kNoByte at the
// input's start).
inline int InputByteBefore(const unsigned char* text, size_t p, int before) {
  return p > 0 ? text[p - 1] : before;
}

// Source: Next, LongestAt and GiveUp as greedy_walk.h has them, and PassOver(), told of
// a position passed over without a look at the keys.
template <class Source>
class WholeWordSource {
 public:
  // keys: the entries by key (their lengths); prefixKey: by key, the longest key that is
  // a proper prefix of it, or kNoKey.
  // The source is held, not referred to: the walk then reads its state as its own.
  WholeWordSource(Source&& inner, int before, const KeyEntry* keys, const KeyId* prefixKey)
      : inner_(std::move(inner)), before_(before), keys_(keys), prefixKey_(prefixKey) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) {
    return inner_.Next(text, p, limit);
  }
  KeyAt LongestAt(const unsigned char* text, size_t p) {
    if (!StartsWord(text[p], InputByteBefore(text, p, before_))) {
      inner_.PassOver();
      return {kNoKey, 0};
    }
    const KeyAt f = inner_.LongestAt(text, p);
    uint32_t length = f.length;
    for (KeyId k = f.key; k != kNoKey; k = prefixKey_[k], length = 0) {
      if (length == 0) length = keys_[k].keyLength;
      if (EndsWord(text[p + length - 1], text[p + length])) return {k, length};
    }
    return {kNoKey, 0};
  }
  bool GiveUp(size_t p) { return inner_.GiveUp(p); }

 private:
  Source inner_;
  int before_;
  const KeyEntry* keys_;
  const KeyId* prefixKey_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_WHOLE_WORDS_H_
