// ForwardTrie: the keys as a trie, for walking forwards from a position.
//
// The trie is a double array of byte classes (double_array.h): every state one 8-byte
// cell, and the step from a state by a byte one load, of the cell at the state's base
// plus the byte's class, which is the child exactly when its check names the state. The
// cell holds the child's own base, so the address of the next step is in the load the
// walk waited for. Walking is bounded by the NUL after the text: bytes that occur in no
// key (NUL among them) are class 0, which leads nowhere.
//
//   ForwardTrie trie(keys, TrieLimits{});
//   ForwardTrie::Match m = trie.Longest(text);   // longest key at text[0], if any
#ifndef WORDGRIST_MATCHING_FORWARD_TRIE_H_
#define WORDGRIST_MATCHING_FORWARD_TRIE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <wordgrist/key_set.h>
#include <wordgrist/options.h>

#include "matching/double_array.h"
#include "matching/letter_case.h"
#include "matching/stored_array.h"
#include "matching/trie_layout.h"

namespace wordgrist {

class ForwardTrie {
 public:
  struct Match {
    KeyId key;        // valid when length > 0
    uint32_t length;  // bytes matched; 0 when no key begins here
  };

  // keys must be normalized. When letter case is ignored the keys hold no upper-case
  // ASCII letter, and a walk with kFold reads every byte through kAsciiFold.
  ForwardTrie(const KeySet& keys, const TrieLimits& limits);

  // The longest key beginning at text[0]; text must hold a NUL (or a byte no key holds
  // at that place) after the bytes that may be examined. steps, when given, grows by the
  // bytes the walk examined. kFold reads A-Z as a-z.
  // Whole words are judged after the walk (whole_words.h), like every engine's keys.
  template <bool kFold = false>
  Match Longest(const unsigned char* text, uint64_t* steps = nullptr) const {
    uint32_t state = 0, base = cells_[0].base & kBaseBits, depth = 0;
    uint32_t best = 0, bestDepth = 0;
    for (;;) {
      const uint32_t t = base + classOf_[kFold ? kAsciiFold[text[depth]] : text[depth]];
      const TrieCell cell = cells_[t];
      if (cell.check != state) break;
      state = t;
      base = cell.base & kBaseBits;
      ++depth;
      if (cell.base & kKeyEnds) {
        best = t;
        bestDepth = depth;
      }
    }
    if (steps != nullptr) *steps += depth + 1;
    return best != 0 ? Match{keyOf_[best], bestDepth} : Match{kNoKey, 0};
  }

  // Longest one step at a time, for callers that keep several walks going at once so
  // that the cache misses of one overlap those of the others (stretch_walk.h).
  struct Walk {
    const unsigned char* text;
    uint32_t node;   // the state reached; 0 once the walk has ended
    uint32_t base;   // its children's base
    uint32_t depth;  // bytes taken so far, and one more once the walk has ended
    uint32_t best;   // the deepest state passed where a key ends; 0 when none
    uint32_t bestDepth;
  };
  // Each asks for the cell the walk's next step reads as soon as its address is known,
  // so that it is on its way while the other walks take their steps.
  template <bool kFold = false>
  Walk Start(const unsigned char* text) const {
    Walk w{text, 0, cells_[0].base & kBaseBits, 0, 0, 0};
    Step<kFold>(w);
    return w;
  }
  template <bool kFold = false>
  void Step(Walk& w) const {
    const uint32_t t = w.base + classOf_[kFold ? kAsciiFold[w.text[w.depth]] : w.text[w.depth]];
    const TrieCell cell = cells_[t];
    ++w.depth;
    if (cell.check != w.node) {
      w.node = 0;
      return;
    }
    w.node = t;
    w.base = cell.base & kBaseBits;
    if (cell.base & kKeyEnds) {
      w.best = t;
      w.bestDepth = w.depth;
    }
    const unsigned char c = kFold ? kAsciiFold[w.text[w.depth]] : w.text[w.depth];
    __builtin_prefetch(cells_.data() + w.base + classOf_[c]);
  }
  // The longest key the ended walk passed.
  Match Result(const Walk& w) const {
    return w.best != 0 ? Match{keyOf_[w.best], w.bestDepth} : Match{kNoKey, 0};
  }

  // Renumbers the keys the states report in the order of the states and returns, for
  // each key's number in the key set, its new number. What a match writes can then be
  // laid out in that order, so that the keys of one subtree, met by one walk, share
  // cache lines.
  std::vector<KeyId> NumberKeysInNodeOrder(size_t keyCount);

  size_t NodeCount() const { return states_; }
  size_t CellCount() const { return cells_.size(); }
  size_t ClassCount() const { return classes_; }

 private:
  ForwardTrie() = default;

  std::array<uint8_t, 256> classOf_{};  // byte -> class; 0 for bytes in no key
  uint32_t classes_ = 1;
  size_t states_ = 0;            // cells that are states, the root among them
  StoredArray<TrieCell> cells_;  // by state; 0 is the root
  StoredArray<KeyId> keyOf_;     // by state: the key ending there, kNoKey where none

  friend struct ImageAccess;  // compiled_image.cpp: writes and maps these tables
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_FORWARD_TRIE_H_
