#include "matching/depth_first_layout.h"

namespace wordgrist {

std::vector<TrieNode> LayOutTrieDepthFirst(const std::vector<TrieKey>& keys) {
  std::vector<TrieNode> nodes(TrieNodeCount(keys));
  LayOutTrieDepthFirst(keys, nodes.data());
  return nodes;
}

void LayOutTrieDepthFirst(const std::vector<TrieKey>& keys, TrieNode* nodes) {
  const size_t n = keys.size();

  // A node whose children are still to be laid out: the keys [from, to) go through it,
  // and its prefix is depth bytes long (a key of that length ends at it, and sorts first).
  struct Open {
    uint32_t node, from, to, depth;
  };
  std::vector<Open> stack, children;
  stack.push_back({0, 0, static_cast<uint32_t>(n), 0});
  uint32_t next = 1;
  while (!stack.empty()) {
    const Open open = stack.back();
    stack.pop_back();
    uint32_t i = open.from;
    if (i < open.to && keys[i].length == open.depth) ++i;
    TrieNode& parent = nodes[open.node];
    parent.edges = next;
    children.clear();
    while (i < open.to) {
      // The keys with the same byte after the prefix are neighbours in the sorted order.
      const unsigned char label = keys[i].bytes[open.depth];
      uint32_t end = i + 1;
      while (end < open.to && keys[end].bytes[open.depth] == label) ++end;
      const uint32_t child = next++;
      nodes[child].label = label;
      if (keys[i].length == open.depth + 1) nodes[child].key = keys[i].id;
      ++parent.count;
      children.push_back({child, i, end, open.depth + 1});
      i = end;
    }
    if (parent.count == 0) parent.edges = 0;
    // The first child's subtree is laid out next: it goes on top.
    for (auto c = children.rbegin(); c != children.rend(); ++c) {
      if (c->to - c->from > 1 || keys[c->from].length > c->depth) stack.push_back(*c);
    }
  }
}

}  // namespace wordgrist
