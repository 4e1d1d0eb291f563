// DepthFirstLayout: a trie of sorted keys laid out so that a walk down it reads memory
// that lies together, for the forward walk of a large dictionary.
//
// Breadth first (trie_layout.h), the nodes of one depth sit together, so a walk takes a
// new cache line, and in a large dictionary a cache miss, at every step below the top
// levels. Here the children of a node are still consecutive and sorted by label, but the
// blocks of children follow a preorder: right after a node's block come the blocks of
// its first child's subtree, then its second child's. The forward trie places its states
// in this order (double_array.h): the long tails of single keys, where most steps of a
// large dictionary's walks are, become runs of consecutive cells, and a subtree as a
// whole sits in one stretch.
//
// Every child still has a larger id than its parent, and the blocks are handed out in
// the order of one depth-first traversal: DepthFirstBlocks checks that order with a stack
// no deeper than the longest key.
//
//   std::vector<TrieKey> sorted = ...;                     // sorted, unique, non-empty
//   std::vector<TrieNode> nodes = LayOutTrieDepthFirst(sorted);
//   LayOutTrieDepthFirst(sorted, table);         // TrieNodeCount(sorted) records
//   uint32_t child = SparseChild(nodes.data(), nodes[0], 'a');   // 0: none
#ifndef WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_
#define WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "matching/trie_layout.h"

namespace wordgrist {

// The nodes, the root first (id 0). keys must be sorted by unsigned byte value, unique
// and non-empty. The same trie as LayOutTrie's, node for node, in another order.
std::vector<TrieNode> LayOutTrieDepthFirst(const std::vector<TrieKey>& keys);
// The same into nodes, TrieNodeCount(keys) records as TrieNode{} leaves them
// (trie_layout.h), for a table that lives elsewhere (huge_pages.h).
void LayOutTrieDepthFirst(const std::vector<TrieKey>& keys, TrieNode* nodes);

// Whether the subtree of node id, at depth d, is laid out as LayOutTrieDepthFirst lays it
// out with its first block of children at next: visiting it in that order, each node's
// children (children(id, next, &first, &n): false when the node is damaged) are the n ids
// from next on, and the blocks end right before end. depth(id, d) is told every node's
// depth and may refuse it; a depth no key reaches is refused before the stack can grow
// past it. The subtrees of a node's children are stretches of ids one after another, so
// they can be checked each on its own.
template <class ChildrenOf, class Depth>
bool DepthFirstSubtree(uint32_t id, uint32_t d, uint64_t next, uint64_t end, ChildrenOf children,
                       Depth depth) {
  // The siblings still to visit at each depth on the way down: [from, to).
  struct Pending {
    uint64_t from, to;
    uint32_t depth;
  };
  std::vector<Pending> stack;
  stack.push_back({id, uint64_t{id} + 1, d});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.from == top.to) {
      stack.pop_back();
      continue;
    }
    const uint64_t at = top.from++;
    const uint32_t atDepth = top.depth;
    if (!depth(static_cast<uint32_t>(at), atDepth)) return false;
    uint64_t first = 0, n = 0;
    if (!children(static_cast<uint32_t>(at), next, &first, &n)) return false;
    if (n == 0) continue;
    if (first != next || n > end - next) return false;
    next += n;
    stack.push_back({first, first + n, atDepth + 1});
  }
  return next == end;
}

// The whole trie of count nodes, from the root.
template <class ChildrenOf, class Depth>
bool DepthFirstBlocks(size_t count, ChildrenOf children, Depth depth) {
  if (count == 0 || count > std::numeric_limits<uint32_t>::max()) return false;
  return DepthFirstSubtree(0, 0, 1, count, children, depth);
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_
