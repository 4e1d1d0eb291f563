#include "matching/forward_trie.h"

#include "matching/depth_first_layout.h"

namespace wordgrist {

ForwardTrie::ForwardTrie(const KeySet& keys, const TrieLimits& limits, bool foldAscii) {
  std::vector<TrieKey> sorted;
  sorted.reserve(keys.size());
  bool used[256] = {};
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view key = keys.key(id);
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    for (size_t j = 0; j < key.size(); ++j) used[bytes[j]] = true;
    sorted.push_back({bytes, static_cast<uint32_t>(key.size()), id});
  }
  // A large trie is walked through huge pages, its rows too: see huge_pages.h.
  nodes_.AssignOnHugePages(TrieNodeCount(sorted));
  LayOutTrieDepthFirst(sorted, nodes_.data());
  std::vector<TrieKey>().swap(sorted);

  // Bytes that occur in no key share class 0, so a row needs one column for all of them.
  for (size_t b = 0; b < 256; ++b) {
    if (used[b]) classOf_[b] = static_cast<uint8_t>(classes_++);
  }
  const TrieNode& root = nodes_[0];
  for (uint32_t i = 0; i < root.count; ++i) rootRow_[nodes_[root.edges + i].label] = root.edges + i;
  if (foldAscii) {
    // No key holds A-Z: they take the nodes of a-z.
    for (size_t c = 'A'; c <= 'Z'; ++c) rootRow_[c] = rootRow_[kAsciiFold[c]];
  }

  allDense_ = nodes_.size() * classes_ <= limits.allDenseCells;
  const uint32_t denseFrom = allDense_ ? 1 : limits.denseFrom;
  size_t rows = 0;
  for (size_t i = 1; i < nodes_.size(); ++i)
    if (nodes_[i].count >= denseFrom) ++rows;
  dense_.AssignOnHugePages(rows * classes_);
  size_t row = 0;
  for (size_t i = 1; i < nodes_.size(); ++i) {
    TrieNode& n = nodes_[i];
    if (n.count < denseFrom) continue;
    uint32_t* cells = dense_.data() + row * classes_;
    for (uint32_t c = 0; c < n.count; ++c) cells[classOf_[nodes_[n.edges + c].label]] = n.edges + c;
    n.edges = static_cast<uint32_t>(row * classes_);
    n.dense = 1;
    ++row;
  }
}

std::vector<KeyId> ForwardTrie::NumberKeysInNodeOrder(size_t keyCount) {
  std::vector<KeyId> slotOf(keyCount, kNoKey);
  KeyId next = 0;
  for (TrieNode& n : nodes_) {
    if (n.key == kNoKey) continue;
    slotOf[n.key] = next;
    n.key = next++;
  }
  return slotOf;
}

}  // namespace wordgrist
