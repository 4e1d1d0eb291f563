// TrieLayout: a trie of sorted keys laid out breadth first in one array, straight from
// the keys.
//
// The backward automaton is laid out so, and the forward trie in another order of the
// same nodes (depth_first_layout.h). Both are tries of a sorted list of byte
// strings (the keys, or the keys reversed). Breadth-first order with children sorted by
// byte is the same as ordering the nodes by depth and then by the prefix they spell, so
// the nodes of depth d are the distinct d + 1 byte prefixes of the sorted keys, in order.
// One pass over the keys per depth lays them out, with nothing but the array itself and
// a few integers per key: no tree of pointers is built first. The children of a node
// then have consecutive ids, sorted by label, and the top levels sit together at the
// front, where most walks spend their time.
//
//   std::vector<TrieKey> sorted = ...;            // sorted, unique, non-empty
//   std::vector<TrieNode> nodes = LayOutTrie(sorted);
//   uint32_t child = SparseChild(nodes.data(), nodes[0], 'a');   // 0: none
#ifndef WORDGRIST_MATCHING_TRIE_LAYOUT_H_
#define WORDGRIST_MATCHING_TRIE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wordgrist/key_set.h>

namespace wordgrist {

// One key to lay out: its bytes and the number the node where it ends reports.
struct TrieKey {
  const unsigned char* bytes;
  uint32_t length;
  KeyId id;
};

// 12 bytes. A node carries the byte that leads to it, so scanning a node's children
// reads the records a walk goes on to next: one cache miss per step, not one for the
// labels and another for the node.
struct TrieNode {
  uint32_t edges = 0;  // id of the first child (a user of the layout may reuse it)
  KeyId key = kNoKey;  // the key ending here
  uint16_t count = 0;  // children
  uint8_t label = 0;   // the byte that leads here (0 for the root)
  uint8_t dense = 0;   // free for the user of the layout
};

// The nodes, the root first (id 0). keys must be sorted by unsigned byte value, unique
// and non-empty.
std::vector<TrieNode> LayOutTrie(const std::vector<TrieKey>& keys);

// The bytes key b has in common with key a from their start.
inline uint32_t SharedPrefix(const TrieKey& a, const TrieKey& b) {
  const uint32_t most = a.length < b.length ? a.length : b.length;
  uint32_t common = 0;
  while (common < most && a.bytes[common] == b.bytes[common]) ++common;
  return common;
}

// How many nodes the trie of keys (sorted, unique, non-empty) has, the root among them.
size_t TrieNodeCount(const std::vector<TrieKey>& keys);

// The child of node n (whose children are consecutive from n.edges, sorted by label)
// reached by c, or 0 when there is none.
inline uint32_t SparseChild(const TrieNode* nodes, const TrieNode& n, unsigned char c) {
  const TrieNode* child = nodes + n.edges;
  for (uint32_t i = 0; i < n.count; ++i) {
    if (child[i].label >= c) return child[i].label == c ? n.edges + i : 0;
  }
  return 0;
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_TRIE_LAYOUT_H_
