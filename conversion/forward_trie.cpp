#include "conversion/forward_trie.h"

#include <cstring>

#include "dictionary/lista.h"

namespace {

// Nodes under root, and which bytes occur in keys; iterative, as keys may be 255 deep.
size_t CountNodes(const Lista* root, bool (&used)[256]) {
  size_t count = 0;
  std::vector<const Lista*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    const Lista* level = stack.back();
    stack.pop_back();
    for (const Lista* l = level; l != nullptr; l = l->Next) {
      ++count;
      used[l->Char] = true;
      if (l->Child != nullptr) stack.push_back(l->Child);
    }
  }
  return count;
}

}  // namespace

ForwardTrie::ForwardTrie(const Lista* root, KeyTable& keys) {
  // Bytes that occur in no key share class 0, so a dense row needs one column for them.
  bool used[256] = {};
  const size_t count = CountNodes(root, used) + 1;
  for (int b = 0; b < 256; ++b) {
    if (used[b]) classOf_[b] = static_cast<uint8_t>(classes_++);
  }
  const uint32_t denseFrom = count * classes_ <= kAllDenseCells ? 1 : kDenseFrom;

  // Ids in breadth-first order: the children of every node get consecutive ids, and
  // the top levels, where most walks spend their time, sit together at the front. The
  // order array doubles as the queue; sized exactly, as it is the biggest temporary.
  std::vector<const Lista*> order;
  order.reserve(count);
  order.push_back(nullptr);
  for (const Lista* l = root; l != nullptr; l = l->Next) {
    rootRow_[l->Char] = static_cast<uint32_t>(order.size());
    order.push_back(l);
  }
  nodes_.resize(count);
  labels_.resize(count);
  for (size_t i = 1; i < order.size(); ++i) {
    const Lista* l = order[i];
    labels_[i] = l->Char;
    Node& n = nodes_[i];
    const auto firstChild = static_cast<uint32_t>(order.size());
    uint32_t children = 0;
    for (const Lista* c = l->Child; c != nullptr; c = c->Next) {
      order.push_back(c);
      ++children;
    }
    if (l->Text != nullptr) {
      n.keyPlusOne = static_cast<uint32_t>(keys.size() + 1);
      keys.push_back({l->Text, static_cast<uint32_t>(std::strlen(l->Text)),
                      static_cast<uint32_t>(l->Length), l});
    }
    if (children >= denseFrom) {
      n.edges = static_cast<uint32_t>(dense_.size());
      n.count = children | kDenseMark;
      dense_.resize(dense_.size() + classes_, 0);
      uint32_t child = firstChild;
      for (const Lista* c = l->Child; c != nullptr; c = c->Next) {
        dense_[n.edges + classOf_[c->Char]] = child++;
      }
    } else {
      n.edges = firstChild;
      n.count = children;
    }
  }
  dense_.shrink_to_fit();
  keys.shrink_to_fit();
}

size_t ForwardTrie::MemoryBytes() const {
  return sizeof(*this) + nodes_.capacity() * sizeof(Node) + labels_.capacity() +
         dense_.capacity() * sizeof(uint32_t);
}
