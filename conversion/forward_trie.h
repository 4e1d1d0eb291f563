// ForwardTrie: the dictionary tree compiled into flat arrays for walking forwards.
//
// The tree's levels are linked lists searched byte by byte; here every node is a small
// record in one array and its children are either a dense row indexed by byte class
// (nodes with many children: the top levels of a big dictionary) or a short sorted run
// of labels and targets (the long tails of single keys). Node 0 is the root; a node id
// of 0 reached from a transition means "no such child". Walking is bounded by the NUL
// after the text: no key holds a NUL, so no transition is taken on it.
//
//   ForwardTrie trie(root, keys);              // keys receives the numbered keys
//   Match m = trie.Longest(text);              // longest key at text[0], if any
#ifndef WORDGRIST_CONVERSION_FORWARD_TRIE_H_
#define WORDGRIST_CONVERSION_FORWARD_TRIE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/key_table.h"

namespace wordgrist {

class Lista;

struct Match {
  uint32_t key;     // key number, valid when length > 0
  uint32_t length;  // bytes matched; 0 when no key begins here
};

class ForwardTrie {
 public:
  // Numbers the keys of the tree under root into keys, breadth first.
  ForwardTrie(const Lista* root, KeyTable& keys);

  // The longest key beginning at text[0]; text must hold a NUL after the bytes that
  // may be examined. steps, when given, grows by the bytes the walk examined.
  Match Longest(const unsigned char* text, uint64_t* steps = nullptr) const {
    uint32_t node = rootRow_[text[0]];
    Match best{0, 0};
    size_t depth = 1;
    while (node != 0) {
      const Node& n = nodes_[node];
      if (n.keyPlusOne != 0) best = {n.keyPlusOne - 1, static_cast<uint32_t>(depth)};
      node = Child(n, text[depth]);
      ++depth;
    }
    if (steps != nullptr) *steps += depth;
    return best;
  }

  // Whether some key begins with byte b.
  bool Starts(unsigned char b) const { return rootRow_[b] != 0; }

  size_t NodeCount() const { return nodes_.size(); }
  size_t ClassCount() const { return classes_; }

 private:
  // 12 bytes. A node carries the byte that leads to it, so scanning a sparse node's
  // children reads the records the walk goes on to next: one cache miss per step in a
  // big trie, not one for the labels and another for the node.
  struct Node {
    uint32_t edges;       // sparse: id of the first child; dense: start of its row
    uint32_t keyPlusOne;  // key ending here + 1, or 0
    uint16_t count;       // children
    uint8_t label;        // the byte that leads to this node
    uint8_t dense;        // whether the children are a row
  };
  static constexpr uint32_t kDenseFrom = 6;  // children from which a row pays
  // A trie this small gets a row for every node: one load per step, no label scan.
  static constexpr size_t kAllDenseCells = size_t{1} << 21;

  uint32_t Child(const Node& n, unsigned char c) const {
    if (n.dense) return dense_[n.edges + classOf_[c]];
    // The children of a node have consecutive ids, sorted by byte.
    const Node* child = nodes_.data() + n.edges;
    for (uint32_t i = 0; i < n.count; ++i) {
      if (child[i].label >= c) return child[i].label == c ? n.edges + i : 0;
    }
    return 0;
  }

  std::array<uint32_t, 256> rootRow_{};  // byte -> depth-1 node
  std::array<uint8_t, 256> classOf_{};   // byte -> class; 0 for bytes in no key
  uint32_t classes_ = 1;
  std::vector<Node> nodes_;      // by id; 0 is the root, which has rootRow_
  std::vector<uint32_t> dense_;  // rows of classes_ child ids
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_FORWARD_TRIE_H_
