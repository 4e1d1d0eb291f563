#include "matching/forward_trie.h"

#include <algorithm>
#include <new>

#include "matching/depth_first_layout.h"

namespace wordgrist {

ForwardTrie::ForwardTrie(const KeySet& keys, const TrieLimits& limits) {
  std::vector<TrieKey> sorted;
  sorted.reserve(keys.size());
  bool used[256] = {};
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view key = keys.key(id);
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    for (size_t j = 0; j < key.size(); ++j) used[bytes[j]] = true;
    sorted.push_back({bytes, static_cast<uint32_t>(key.size()), id});
  }
  // The depth-first layout gives the order the states are placed in: see double_array.h.
  std::vector<TrieNode> nodes = LayOutTrieDepthFirst(sorted);
  std::vector<TrieKey>().swap(sorted);
  states_ = nodes.size();

  // Bytes that occur in no key share class 0, which leads nowhere.
  for (size_t b = 0; b < 256; ++b) {
    if (used[b]) classOf_[b] = static_cast<uint8_t>(classes_++);
  }
  std::vector<TrieCell> cells;
  std::vector<KeyId> keyOf;
  if (!LayOutDoubleArray(nodes, classOf_, classes_, limits.placementTries, cells, keyOf)) {
    throw std::bad_alloc();
  }
  std::vector<TrieNode>().swap(nodes);
  // A large trie is walked through huge pages: see huge_pages.h.
  if (cells.size() <= limits.mostNarrowCells && NarrowCellsFit(cells.size(), classes_)) {
    narrow_.AssignOnHugePages(cells.size());
    NarrowDoubleArray(cells, narrow_.data());
  } else {
    cells_.AssignOnHugePages(cells.size());
    std::copy(cells.begin(), cells.end(), cells_.data());
  }
  std::vector<TrieCell>().swap(cells);
  keyOf_.assign(keyOf.size(), kNoKey);
  std::copy(keyOf.begin(), keyOf.end(), keyOf_.data());
}

std::vector<KeyId> ForwardTrie::NumberKeysInNodeOrder(size_t keyCount) {
  std::vector<KeyId> slotOf(keyCount, kNoKey);
  KeyId next = 0;
  for (size_t t = 0; t < keyOf_.size(); ++t) {
    if (keyOf_[t] == kNoKey) continue;
    slotOf[keyOf_[t]] = next;
    keyOf_[t] = next++;
  }
  return slotOf;
}

}  // namespace wordgrist
