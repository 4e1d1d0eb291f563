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
// lookup for small dictionaries, where the automaton is a full DFA over byte classes;
// failure links otherwise, amortised constant), however long the keys.
//
//   ReverseAutomaton rev(root, keys);
//   rev.LongestAt(text, begin, end, filled, best);   // best[i - begin]: key + 1, or 0
#ifndef WORDGRIST_CONVERSION_REVERSE_AUTOMATON_H_
#define WORDGRIST_CONVERSION_REVERSE_AUTOMATON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/key_table.h"

namespace wordgrist {

class Lista;

class ReverseAutomaton {
 public:
  // keys must be the table numbered from the same tree (ForwardTrie's numbering). The
  // automaton is a DFA when its states times byte classes stay within maxDfaCells;
  // with dfaOnly it is otherwise left empty (no DFA), not built with failure links.
  ReverseAutomaton(const Lista* root, const KeyTable& keys, size_t maxKeyLength, size_t maxDfaCells,
                   bool dfaOnly);

  // For every i in [begin, end): best[i - begin] = 1 + the key number of the longest key
  // beginning at text[i], or 0. Reads text up to filled (exclusive); end + the longest
  // key - 1 must not pass filled unless filled is the end of the input.
  void LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                 uint32_t* best) const;

  // Whether transitions are one table lookup (a full DFA) rather than failure chains.
  bool IsDfa() const { return !dfa_.empty(); }

  // Cells of the DFA, states times (byte classes + 1); 0 without one.
  size_t DfaCells() const { return dfa_.size(); }

 private:
  uint32_t Goto(uint32_t state, unsigned char c) const;  // 0 when there is no edge
  void LongestAtDfa(const unsigned char* text, size_t begin, size_t end, size_t start,
                    uint32_t* best) const;

  size_t maxKeyLength_;
  std::array<uint8_t, 256> classOf_{};
  uint32_t classes_ = 1;
  // Sparse form: children of a state have consecutive ids, sorted by label.
  std::vector<uint32_t> firstChild_;
  std::vector<uint32_t> childCount_;
  std::vector<unsigned char> label_;
  std::vector<uint32_t> fail_;
  std::vector<uint32_t> outKey_;  // per state: longest key it reports + 1, or 0
  std::vector<uint32_t> dfa_;     // rows: reported key, then next row per class; or empty
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_REVERSE_AUTOMATON_H_
