// DoubleArray: a trie of byte classes laid out so that a step is one load.
//
// A walk down a large trie waits at every step for the load that tells it where to go
// next; with children scanned as sorted runs or found through rows, a step was two
// loads and a branch or two on what they held. Here every state is one cell of one
// array: the child of state s by a byte of class c is the cell base(s) + c, and it is
// s's child exactly when its check says s (or, in a 4-byte cell, its label says c). The
// cell holds the child's own base, so the walk's next address is in the one load it
// waited for.
//
// Children are placed greedily, in the order of the depth-first layout
// (depth_first_layout.h): a node's children take the first free cells after it that fit
// them all, so the tail of a single key becomes a run of consecutive cells, eight or
// sixteen to a cache line. Every child lies after its parent and no cell is reached by class 0 (the
// bytes no key holds, the NUL after a buffer among them), which is what a loaded
// compiled dictionary is checked for.
//
//   std::vector<TrieCell> cells; std::vector<KeyId> keyOf;
//   LayOutDoubleArray(nodes, classOf, classes, placementTries, cells, keyOf);
//   if (NarrowCellsFit(cells.size(), classes)) NarrowDoubleArray(cells, narrow);
#ifndef WORDGRIST_MATCHING_DOUBLE_ARRAY_H_
#define WORDGRIST_MATCHING_DOUBLE_ARRAY_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <wordgrist/key_set.h>

#include "matching/trie_layout.h"

namespace wordgrist {

// One state: the state t reached from state s by a byte of class c is base(s) + c, and
// it is s's child exactly when its check is s. State 0 is the root.
struct TrieCell {
  uint32_t check;
  uint32_t base;  // the children's base; the top bit: a key ends here
};
inline constexpr uint32_t kFreeCell = UINT32_MAX;  // the check of a cell no state holds
inline constexpr uint32_t kKeyEnds = uint32_t{1} << 31;
inline constexpr uint32_t kBaseBits = kKeyEnds - 1;

// The same state in 4 bytes: its children's base, a "key ends here" bit and its label,
// the class of the byte its parent reaches it by. No two states with children share a
// base (the layout refuses a base taken), so the cell at base(s) + c labelled c can only
// be s's child: the label does what the parent's index does in a TrieCell, and half the
// array is half the cache lines a walk waits on. Every leaf has base 0, which no state
// with children may take, so nothing is labelled as a leaf's child. Free cells and the
// root hold kNoLabel, which is no class while there are fewer than 256.
inline constexpr uint32_t kLabelMask = 0xFF;
inline constexpr uint32_t kNoLabel = 0xFF;
inline constexpr uint32_t kNarrowKeyEnds = uint32_t{1} << 8;
inline constexpr uint32_t kNarrowBaseShift = 9;
inline constexpr uint32_t kFreeNarrowCell = kNoLabel;
// The most cells a narrow array may have: every base below it fits the 23 bits left.
inline constexpr size_t kMostNarrowCells = size_t{1} << (32 - kNarrowBaseShift);

// Whether the cells of a trie of classes byte classes fit 4 bytes each.
inline bool NarrowCellsFit(size_t cells, size_t classes) {
  return cells <= kMostNarrowCells && classes <= kNoLabel;
}

// cells (as LayOutDoubleArray lays them out) written 4 bytes a cell into narrow, which
// has room for as many.
void NarrowDoubleArray(const std::vector<TrieCell>& cells, uint32_t* narrow);

// The states of nodes (a trie as LayOutTrieDepthFirst lays it out, children's edges
// still their first child's id) into cells, with keyOf[state] the key ending at each
// (kNoKey where none). Every state's base plus classes lies within cells; no two states
// with children have one base, and leaves have base 0. A node whose
// children fit nowhere among the first placementTries free cells after it takes cells
// past all the others. False when the states would not fit 31 bits.
bool LayOutDoubleArray(const std::vector<TrieNode>& nodes, const std::array<uint8_t, 256>& classOf,
                       uint32_t classes, uint32_t placementTries, std::vector<TrieCell>& cells,
                       std::vector<KeyId>& keyOf);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_DOUBLE_ARRAY_H_
