#include "matching/trie_layout.h"

#include <algorithm>

namespace wordgrist {

size_t TrieNodeCount(const std::vector<TrieKey>& keys) {
  size_t nodeCount = 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The nodes key i adds to those before it.
    nodeCount += keys[i].length - (i > 0 ? SharedPrefix(keys[i - 1], keys[i]) : 0);
  }
  return nodeCount;
}

std::vector<TrieNode> LayOutTrie(const std::vector<TrieKey>& keys) {
  const size_t n = keys.size();
  // shared[i]: bytes key i has in common with key i - 1.
  std::vector<uint32_t> shared(n, 0);
  for (size_t i = 1; i < n; ++i) shared[i] = SharedPrefix(keys[i - 1], keys[i]);
  std::vector<TrieNode> nodes(TrieNodeCount(keys));

  // active: the keys longer than the depth being laid out, in order; at[k]: the node
  // that active key k has reached.
  std::vector<uint32_t> active(n), at(n, 0);
  for (size_t i = 0; i < n; ++i) active[i] = static_cast<uint32_t>(i);
  uint32_t next = 1;
  for (uint32_t depth = 0; !active.empty(); ++depth) {
    size_t kept = 0;
    uint32_t previous = UINT32_MAX;  // the key laid out just before, at this depth
    uint32_t previousNode = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      const uint32_t i = active[k];
      const TrieKey& key = keys[i];
      // Key i shares its node of this depth with the key before it exactly when that key
      // comes right before it in the sorted order and they agree beyond this depth: a
      // key between them would be a shorter one, which could not share the prefix.
      uint32_t node;
      if (previous != UINT32_MAX && previous + 1 == i && shared[i] > depth) {
        node = previousNode;
      } else {
        node = next++;
        TrieNode& parent = nodes[at[k]];
        if (parent.count == 0) parent.edges = node;
        ++parent.count;
        nodes[node].label = key.bytes[depth];
      }
      previous = i;
      previousNode = node;
      if (key.length == depth + 1) {
        nodes[node].key = key.id;
      } else {
        active[kept] = i;
        at[kept] = node;
        ++kept;
      }
    }
    active.resize(kept);
  }
  return nodes;
}

}  // namespace wordgrist
