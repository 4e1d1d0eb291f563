#include "conversion/forward_trie.h"

#include <cstring>

#include "dictionary/lista.h"

namespace wordgrist {

namespace {

struct TreeCounts {
  size_t nodes = 0;
  size_t keys = 0;
  size_t wide = 0;  // nodes with at least kWide children
};

// What the arrays will hold, so that they are sized once: growing by doubling would
// make the peak of a million-key compile twice what it keeps. Also marks the bytes that
// occur in keys. Iterative, as keys may be 255 deep.
TreeCounts CountTree(const Lista* root, bool (&used)[256], uint32_t kWide) {
  TreeCounts counts;
  std::vector<const Lista*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const Lista* level = stack.back();
    stack.pop_back();
    uint32_t width = 0;
    for (const Lista* l = level; l != nullptr; l = l->Next) {
      ++counts.nodes;
      ++width;
      if (l->Text != nullptr) ++counts.keys;
      used[l->Char] = true;
      if (l->Child != nullptr) stack.push_back(l->Child);
    }
    if (width >= kWide && level != root) ++counts.wide;
  }
  return counts;
}

}  // namespace

ForwardTrie::ForwardTrie(const Lista* root, KeyTable& keys) {
  // Bytes that occur in no key share class 0, so a dense row needs one column for them.
  bool used[256] = {};
  const TreeCounts counts = CountTree(root, used, kDenseFrom);
  const size_t count = counts.nodes + 1;
  for (size_t b = 0; b < 256; ++b) {
    if (used[b]) classOf_[b] = static_cast<uint8_t>(classes_++);
  }
  const bool allDense = count * classes_ <= kAllDenseCells;
  const uint32_t denseFrom = allDense ? 1 : kDenseFrom;
  keys.reserve(keys.size() + counts.keys);
  dense_.reserve((allDense ? count : counts.wide) * classes_);

  // Ids in breadth-first order: the children of every node get consecutive ids, and
  // the top levels, where most walks spend their time, sit together at the front. Only
  // the level being numbered and the next are held, not a queue of every node.
  std::vector<const Lista*> level, below;
  uint32_t nextId = 1;
  for (const Lista* l = root; l != nullptr; l = l->Next) {
    rootRow_[l->Char] = nextId++;
    level.push_back(l);
  }
  nodes_.resize(count);
  uint32_t id = 1;
  for (; !level.empty(); level.swap(below)) {
    below.clear();
    for (const Lista* l : level) {
      const uint32_t i = id++;
      Node& n = nodes_[i];
      n.label = l->Char;
      const uint32_t firstChild = nextId;
      uint32_t children = 0;
      for (const Lista* c = l->Child; c != nullptr; c = c->Next) {
        below.push_back(c);
        ++children;
      }
      nextId += children;
      if (l->Text != nullptr) {
        n.keyPlusOne = static_cast<uint32_t>(keys.size() + 1);
        keys.push_back({l->Text, static_cast<uint32_t>(std::strlen(l->Text)),
                        static_cast<uint32_t>(l->Length), l});
      }
      if (children >= denseFrom) {
        n.edges = static_cast<uint32_t>(dense_.size());
        n.count = static_cast<uint16_t>(children);
        n.dense = 1;
        dense_.resize(dense_.size() + classes_, 0);
        uint32_t child = firstChild;
        for (const Lista* c = l->Child; c != nullptr; c = c->Next) {
          dense_[n.edges + classOf_[c->Char]] = child++;
        }
      } else {
        n.edges = firstChild;
        n.count = static_cast<uint16_t>(children);
      }
    }
  }
}

}  // namespace wordgrist
