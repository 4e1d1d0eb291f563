// The two layouts of a trie of sorted keys (matching/trie_layout.h, breadth first, and
// matching/depth_first_layout.h): the same trie node for node, and the depth-first one
// keeps a key's tail in consecutive records and is the order its check accepts.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "matching/depth_first_layout.h"
#include "matching/trie_layout.h"

namespace wordgrist {
namespace {

struct Sorted {
  std::vector<std::string> words;
  std::vector<TrieKey> keys;
};

Sorted SortedKeys(std::vector<std::string> words) {
  Sorted s;
  std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  });
  words.erase(std::unique(words.begin(), words.end()), words.end());
  s.words = std::move(words);
  for (size_t i = 0; i < s.words.size(); ++i) {
    s.keys.push_back({reinterpret_cast<const unsigned char*>(s.words[i].data()),
                      static_cast<uint32_t>(s.words[i].size()), static_cast<KeyId>(i * 7 + 3)});
  }
  return s;
}

// Whether the subtrees at a and b spell the same strings and end the same keys.
bool SameTrie(const std::vector<TrieNode>& x, uint32_t a, const std::vector<TrieNode>& y,
              uint32_t b) {
  const TrieNode &na = x[a], &nb = y[b];
  if (na.key != nb.key || na.count != nb.count || na.label != nb.label) return false;
  for (uint32_t i = 0; i < na.count; ++i) {
    if (!SameTrie(x, na.edges + i, y, nb.edges + i)) return false;
  }
  return true;
}

// Whether nodes follow the depth-first order: visiting the trie in that order, each
// node's block of children starts right after the blocks handed out before it, and the
// blocks end with the array.
bool InDepthFirstOrder(const std::vector<TrieNode>& nodes) {
  if (nodes.empty()) return false;
  // The siblings still to visit at each depth on the way down: [from, to).
  std::vector<std::pair<uint64_t, uint64_t>> stack{{0, 1}};
  uint64_t next = 1;
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.first == top.second) {
      stack.pop_back();
      continue;
    }
    const TrieNode& node = nodes[top.first++];
    if (node.count == 0) continue;
    if (node.edges != next || node.count > nodes.size() - next) return false;
    next += node.count;
    stack.push_back({node.edges, node.edges + node.count});
  }
  return next == nodes.size();
}

std::vector<std::string> RandomWords(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) {
    std::string w(1 + random() % 9, 'a');
    for (char& c : w) c = static_cast<char>("abc\x00\xff"[random() % 5]);
    if (w.find('\0') == std::string::npos) words.push_back(w);
  }
  return words;
}

TEST(TrieLayout, DepthFirstIsTheSameTrieInItsOwnOrder) {
  struct Case {
    std::vector<std::string> words;
    bool ordersDiffer;  // a chain, or two levels, are in both orders at once
  };
  const std::vector<Case> cases = {
      {{"a"}, false},
      {{"a", "ab", "abc"}, false},
      {{"ab", "ac", "b"}, false},
      {{"abx", "acy", "bz"}, true},
      {{"the", "then", "there", "these", "this", "tea", "zebra"}, true},
      {RandomWords(1), true},
      {RandomWords(2), true},
  };
  for (const auto& [words, ordersDiffer] : cases) {
    const Sorted s = SortedKeys(words);
    const std::vector<TrieNode> breadth = LayOutTrie(s.keys);
    const std::vector<TrieNode> depth = LayOutTrieDepthFirst(s.keys);
    const std::string name = words.front() + "... (" + std::to_string(words.size()) + " keys)";
    ASSERT_EQ(depth.size(), breadth.size()) << name;
    EXPECT_TRUE(SameTrie(breadth, 0, depth, 0)) << name;
    EXPECT_TRUE(InDepthFirstOrder(depth)) << name;
    EXPECT_EQ(InDepthFirstOrder(breadth), !ordersDiffer) << name;
  }
}

TEST(TrieLayout, DepthFirstKeepsATailInConsecutiveRecords) {
  const Sorted s = SortedKeys({"abcdefgh", "abz", "b", "abq"});
  const std::vector<TrieNode> nodes = LayOutTrieDepthFirst(s.keys);
  uint32_t node = 0;
  std::vector<uint32_t> path;
  for (char c : std::string("abcdefgh")) {
    node = SparseChild(nodes.data(), nodes[node], static_cast<unsigned char>(c));
    ASSERT_NE(node, 0u) << c;
    path.push_back(node);
  }
  EXPECT_EQ(nodes[path.back()].key, s.keys[0].id);
  // Past "abc", the child of the last node where the keys part, every step reads the
  // record right after the one before.
  for (size_t d = 4; d < path.size(); ++d) EXPECT_EQ(path[d], path[d - 1] + 1) << d;
}

}  // namespace
}  // namespace wordgrist
