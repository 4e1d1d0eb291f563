// ForwardTrie: the keys as a flat trie, for walking forwards from a position.
//
// Every node is a 12-byte record of one array in depth-first order by blocks of children
// (depth_first_layout.h), so that a walk down a key's tail reads consecutive records;
// its children are either a dense row indexed by byte class (nodes with many children:
// the top levels of a big dictionary, or every node of a small one) or the short sorted
// run of its children's records, scanned in order (the long tails of single keys). A
// 256-entry table leads from a byte to the node of depth one. Walking is bounded by the
// NUL after the text: a key holding no NUL takes no transition on it.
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

  // keys must be normalized. With foldAscii the keys hold no upper-case ASCII letter and
  // the text's upper-case ASCII letters lead where their lower-case forms do: the root
  // row takes both, and a walk with kFold reads every later byte through kAsciiFold.
  ForwardTrie(const KeySet& keys, const TrieLimits& limits, bool foldAscii = false);

  // The longest key beginning at text[0]; text must hold a NUL (or a byte no key holds
  // at that place) after the bytes that may be examined. steps, when given, grows by the
  // bytes the walk examined. kFold must be given when the trie was built with foldAscii.
  // Whole words are judged after the walk (whole_words.h), like every engine's keys.
  template <bool kFold = false>
  Match Longest(const unsigned char* text, uint64_t* steps = nullptr) const {
    uint32_t node = rootRow_[text[0]];
    Match best{kNoKey, 0};
    uint32_t depth = 1;
    while (node != 0) {
      const TrieNode& n = nodes_[node];
      if (n.key != kNoKey) best = {n.key, depth};
      node = Child(n, kFold ? kAsciiFold[text[depth]] : text[depth]);
      ++depth;
    }
    if (steps != nullptr) *steps += depth;
    return best;
  }

  // Longest one step at a time, for callers that keep several walks going at once so
  // that the cache misses of one overlap those of the others (stretch_walk.h).
  struct Walk {
    const unsigned char* text;
    uint32_t node;   // 0 once the walk has ended
    uint32_t depth;  // bytes taken so far
    Match best;
  };
  // Each asks for what the walk's next step reads as soon as its address is known, so
  // that it is on its way while the other walks take their steps.
  template <bool kFold = false>
  Walk Start(const unsigned char* text) const {
    Walk w{text, rootRow_[text[0]], 1, {kNoKey, 0}};
    if (w.node != 0) FetchAhead<kFold>(w);
    return w;
  }
  template <bool kFold = false>
  void Step(Walk& w) const {
    const TrieNode& n = nodes_[w.node];
    if (n.key != kNoKey) w.best = {n.key, w.depth};
    const unsigned char c = w.text[w.depth];
    w.node = Child(n, kFold ? kAsciiFold[c] : c);
    ++w.depth;
    if (w.node != 0) FetchAhead<kFold>(w);
  }

  // Renumbers the keys the nodes report in the order of the nodes and returns, for each
  // key's number in the key set, its new number. What a match writes can then be laid
  // out in that order, so that the keys of one subtree, met by one walk, share cache
  // lines.
  std::vector<KeyId> NumberKeysInNodeOrder(size_t keyCount);

  size_t NodeCount() const { return nodes_.size(); }
  size_t ClassCount() const { return classes_; }
  size_t DenseRows() const { return dense_.size() / classes_; }
  // Whether every node's children are a row (no node is scanned as a sorted run).
  bool AllDense() const { return allDense_; }

 private:
  ForwardTrie() = default;
  // The cell of the row, or the first child record, that the step from w.node reads.
  template <bool kFold>
  void FetchAhead(const Walk& w) const {
    const TrieNode& n = nodes_[w.node];
    const unsigned char c = kFold ? kAsciiFold[w.text[w.depth]] : w.text[w.depth];
    __builtin_prefetch(n.dense ? static_cast<const void*>(dense_.data() + n.edges + classOf_[c])
                               : static_cast<const void*>(nodes_.data() + n.edges));
  }
  uint32_t Child(const TrieNode& n, unsigned char c) const {
    if (n.dense) return dense_[n.edges + classOf_[c]];
    return SparseChild(nodes_.data(), n, c);
  }

  std::array<uint32_t, 256> rootRow_{};  // byte -> depth-1 node
  std::array<uint8_t, 256> classOf_{};   // byte -> class; 0 for bytes in no key
  uint32_t classes_ = 1;
  bool allDense_ = false;
  StoredArray<TrieNode> nodes_;  // by id; 0 is the root, which has rootRow_
  StoredArray<uint32_t> dense_;  // rows of classes_ child ids; a dense node's edges start one

  friend struct ImageAccess;  // compiled_image.cpp: writes and maps these tables
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_FORWARD_TRIE_H_
