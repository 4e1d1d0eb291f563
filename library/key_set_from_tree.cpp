#include "library/key_set_from_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace wordgrist {

namespace {

// Calls f(key, text) for every pair of the tree, in the tree's order. Depth first with an
// explicit stack, since keys may be 255 bytes deep; a level is pushed last node first so
// that its nodes come out in byte order.
template <class F>
void ForEachPair(const Lista* root, F&& f) {
  struct Visit {
    const Lista* node;
    size_t depth;
  };
  std::vector<Visit> stack;
  auto push = [&stack](const Lista* level, size_t depth) {
    const size_t mark = stack.size();
    for (const Lista* l = level; l != nullptr; l = l->Next) stack.push_back({l, depth});
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  std::string path;
  push(root, 0);
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    path.resize(v.depth);
    path.push_back(static_cast<char>(v.node->Char));
    if (v.node->Text != nullptr) f(std::string_view(path), v.node->Text);
    if (v.node->Child != nullptr) push(v.node->Child, v.depth + 1);
  }
}

}  // namespace

KeySet KeySetFromTree(const Lista* root, uint64_t room) {
  // Sized first, so that a million keys are allocated once.
  size_t pairs = 0, bytes = 0;
  ForEachPair(root, [&](std::string_view key, const char* text) {
    ++pairs;
    bytes += key.size() + std::strlen(text);
  });
  if (room != 0 && KeySet::ReservedBytes(pairs, bytes) > room) throw std::bad_alloc();
  KeySet keys;
  keys.Reserve(pairs, bytes);
  ForEachPair(root, [&](std::string_view key, const char* text) { keys.Add(key, text); });
  return keys;
}

}  // namespace wordgrist
