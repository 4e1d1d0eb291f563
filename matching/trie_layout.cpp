#include "matching/trie_layout.h"

#include <algorithm>

namespace wordgrist {

std::vector<TrieNode> LayOutTrie(const std::vector<TrieKey>& keys) {
  const size_t n = keys.size();
  // shared[i]: bytes key i has in common with key i - 1.
  std::vector<uint32_t> shared(n, 0);
  size_t nodeCount = 1;
  for (size_t i = 0; i < n; ++i) {
    uint32_t common = 0;
    if (i > 0) {
      const TrieKey& a = keys[i - 1];
      const TrieKey& b = keys[i];
      const uint32_t most = std::min(a.length, b.length);
      while (common < most && a.bytes[common] == b.bytes[common]) ++common;
    }
    shared[i] = common;
    nodeCount += keys[i].length - common;  // the nodes key i adds to those before it
  }
  std::vector<TrieNode> nodes(nodeCount);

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
