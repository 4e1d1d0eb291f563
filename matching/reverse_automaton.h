// ReverseAutomaton: the longest key beginning at every position of a block, in one
// backward pass.
//
// Walking forwards from each position costs up to the longest key per position, and
// keys that share long prefixes with what the text holds (255-byte near misses, runs of
// one byte) make that the common case. Reading the text backwards through an
// Aho-Corasick automaton of the reversed keys turns it around: after the byte at
// position i, the keys the automaton reports are exactly the keys that begin at i, and
// the longest of them is the state itself when it is a key, else the nearest key among
// its failure links, precomputed per state. Each byte costs one transition (a table
// lookup where the automaton is a full DFA over byte classes; failure links otherwise,
// amortised constant), however long the keys.
//
//   auto rev = ReverseAutomaton::Build(keys, ReverseAutomaton::Form::kDfaOrNfa, cells);
//   if (rev) rev->LongestAt(text, begin, end, filled, best);   // best[i - begin]: KeyId
#ifndef WORDGRIST_MATCHING_REVERSE_AUTOMATON_H_
#define WORDGRIST_MATCHING_REVERSE_AUTOMATON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <wordgrist/key_set.h>

#include "matching/stored_array.h"
#include "matching/trie_layout.h"

namespace wordgrist {

class ReverseAutomaton {
 public:
  enum class Form {
    kDfaOnly,   // a DFA of at most maxDfaCells cells, or nothing
    kDfaOrNfa,  // a DFA if it fits in maxDfaCells, else failure links
    kNfaOnly,   // failure links, whatever the size
  };

  // The automaton of the reversed keys (normalized), or null with kDfaOnly when the DFA
  // would need more than maxDfaCells cells (states times byte classes plus one). With
  // foldAscii the keys hold no upper-case ASCII letter and the text's A-Z are read as
  // a-z.
  static std::unique_ptr<ReverseAutomaton> Build(const KeySet& keys, Form form, size_t maxDfaCells,
                                                 bool foldAscii = false);

  // Reports newNumber[k] where it reported key k.
  void RenumberKeys(const std::vector<KeyId>& newNumber);

  // Cells a DFA of these keys needs; known once the reversed trie is laid out.
  size_t DfaCellsNeeded() const { return states_ * (classes_ + 1); }

  // For every i in [begin, end): best[i - begin] = the longest key beginning at text[i],
  // or kNoKey. Reads text up to filled (exclusive); end + the longest key - 1 must not
  // pass filled unless filled is the end of the input.
  void LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                 KeyId* best) const;

  // Whether transitions are one table lookup (a full DFA) rather than failure chains.
  bool IsDfa() const { return !dfa_.empty(); }
  size_t StateCount() const { return states_; }
  size_t ClassCount() const { return classes_; }

 private:
  explicit ReverseAutomaton(size_t maxKeyLength) : maxKeyLength_(maxKeyLength) {}

  // The phases of Build.
  void LayOutReversedTrie(const KeySet& keys);
  void AddFailureLinks();
  void MakeDfa();

  uint32_t Goto(uint32_t state, unsigned char c) const {
    return SparseChild(nodes_.data(), nodes_[state], c);
  }
  uint32_t Step(uint32_t state, unsigned char c) const;
  void LongestAtDfa(const unsigned char* text, size_t begin, size_t end, size_t start,
                    KeyId* best) const;

  size_t maxKeyLength_;
  bool foldAscii_ = false;
  size_t states_ = 0;
  std::array<uint8_t, 256> classOf_{};
  uint32_t classes_ = 1;
  // Failure-link form: the reversed trie, each node's key replaced by the longest key it
  // reports (its own, or its failure target's), and the failure targets.
  StoredArray<TrieNode> nodes_;
  StoredArray<uint32_t> fail_;
  // DFA form: one row per state, the key it reports first, then for each byte class the
  // next state's row offset; the trie and the links are then dropped.
  StoredArray<uint32_t> dfa_;

  friend struct ImageAccess;  // compiled_image.cpp: writes and maps these tables
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_REVERSE_AUTOMATON_H_
