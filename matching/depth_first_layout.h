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
// the order of one depth-first traversal.
//
//   std::vector<TrieKey> sorted = ...;                     // sorted, unique, non-empty
//   std::vector<TrieNode> nodes = LayOutTrieDepthFirst(sorted);
//   LayOutTrieDepthFirst(sorted, table);         // TrieNodeCount(sorted) records
//   uint32_t child = SparseChild(nodes.data(), nodes[0], 'a');   // 0: none
#ifndef WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_
#define WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "matching/trie_layout.h"

namespace wordgrist {

// The nodes, the root first (id 0). keys must be sorted by unsigned byte value, unique
// and non-empty. The same trie as LayOutTrie's, node for node, in another order.
std::vector<TrieNode> LayOutTrieDepthFirst(const std::vector<TrieKey>& keys);
// The same into nodes, TrieNodeCount(keys) records as TrieNode{} leaves them
// (trie_layout.h), for a table that lives elsewhere (huge_pages.h).
void LayOutTrieDepthFirst(const std::vector<TrieKey>& keys, TrieNode* nodes);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_DEPTH_FIRST_LAYOUT_H_
