// ForwardTrie: the keys as a trie, for walking forwards from a position.
//
// The trie is a double array of byte classes (double_array.h): every state one cell (4
// bytes where the array is small enough, else 8), and the step from a state by a byte one load, of
// the cell at the state's base plus the byte's class, which is the child exactly when its check
// names the state (or its label the class). The cell holds the child's own base, so the address of
// the next step is in the load the walk waited for. Walking is bounded by the NUL after the text:
// bytes that occur in no key (NUL among them) are class 0, which leads nowhere.
//
//   ForwardTrie trie(keys, TrieLimits{});
//   ForwardTrie::Match m = trie.Longest(text);   // longest key at text[0], if any
#ifndef WORDGRIST_MATCHING_FORWARD_TRIE_H_
#define WORDGRIST_MATCHING_FORWARD_TRIE_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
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
    return narrow_.empty() ? LongestIn<TrieCell, kFold>(text, steps)
                           : LongestIn<uint32_t, kFold>(text, steps);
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
    return narrow_.empty() ? StartIn<TrieCell, kFold>(text) : StartIn<uint32_t, kFold>(text);
  }
  template <bool kFold = false>
  void Step(Walk& w) const {
    if (narrow_.empty()) {
      StepIn<TrieCell, kFold>(w);
    } else {
      StepIn<uint32_t, kFold>(w);
    }
  }
  // The same for cells of one width (TrieCell, or uint32_t for 4-byte cells, where
  // NarrowCells()), for a caller that has chosen the width once for a whole buffer and
  // so takes no branch on it at every step.
  template <class Cell>
  const Cell* CellsAs() const {
    if constexpr (std::is_same_v<Cell, uint32_t>) {
      return narrow_.data();
    } else {
      return cells_.data();
    }
  }
  template <class Cell, bool kFold>
  Walk StartIn(const unsigned char* text) const {
    Walk w{text, 0, BaseOf(CellsAs<Cell>()[0]), 0, 0, 0};
    StepIn<Cell, kFold>(w);
    return w;
  }
  template <class Cell, bool kFold>
  Match LongestIn(const unsigned char* text, uint64_t* steps) const {
    const Cell* cells = CellsAs<Cell>();
    uint32_t state = 0, base = BaseOf(cells[0]), depth = 0;
    uint32_t best = 0, bestDepth = 0;
    for (;;) {
      const uint32_t c = classOf_[kFold ? kAsciiFold[text[depth]] : text[depth]];
      const uint32_t t = base + c;
      const Cell cell = cells[t];
      if (!ChildOf(cell, state, c)) break;
      state = t;
      base = BaseOf(cell);
      ++depth;
      if (EndsKey(cell)) {
        best = t;
        bestDepth = depth;
      }
    }
    if (steps != nullptr) *steps += depth + 1;
    return best != 0 ? Match{keyOf_[best], bestDepth} : Match{kNoKey, 0};
  }
  template <class Cell, bool kFold>
  void StepIn(Walk& w) const {
    const Cell* cells = CellsAs<Cell>();
    const uint32_t c = classOf_[kFold ? kAsciiFold[w.text[w.depth]] : w.text[w.depth]];
    const uint32_t t = w.base + c;
    const Cell cell = cells[t];
    ++w.depth;
    if (!ChildOf(cell, w.node, c)) {
      w.node = 0;
      return;
    }
    w.node = t;
    w.base = BaseOf(cell);
    if (EndsKey(cell)) {
      w.best = t;
      w.bestDepth = w.depth;
    }
    const unsigned char next = kFold ? kAsciiFold[w.text[w.depth]] : w.text[w.depth];
    __builtin_prefetch(cells + w.base + classOf_[next]);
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
  size_t CellCount() const { return keyOf_.size(); }
  bool NarrowCells() const { return !narrow_.empty(); }
  size_t ClassCount() const { return classes_; }

 private:
  ForwardTrie() = default;

  // A cell of either width: its children's base, whether a key ends there, and whether
  // it is the child of the state whose children's base is base by class c (t = base + c).
  static uint32_t BaseOf(const TrieCell& c) { return c.base & kBaseBits; }
  static uint32_t BaseOf(uint32_t c) { return c >> kNarrowBaseShift; }
  static bool EndsKey(const TrieCell& c) { return (c.base & kKeyEnds) != 0; }
  static bool EndsKey(uint32_t c) { return (c & kNarrowKeyEnds) != 0; }
  static bool ChildOf(const TrieCell& c, uint32_t state, uint32_t) { return c.check == state; }
  static bool ChildOf(uint32_t c, uint32_t, uint32_t cls) { return (c & kLabelMask) == cls; }

  std::array<uint8_t, 256> classOf_{};  // byte -> class; 0 for bytes in no key
  uint32_t classes_ = 1;
  size_t states_ = 0;             // cells that are states, the root among them
  StoredArray<TrieCell> cells_;   // by state; 0 is the root. Empty where narrow_ serves
  StoredArray<uint32_t> narrow_;  // the same cells 4 bytes each, where they fit
  StoredArray<KeyId> keyOf_;      // by state: the key ending there, kNoKey where none

  friend struct ImageAccess;  // compiled_image.cpp: writes and maps these tables
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_FORWARD_TRIE_H_
