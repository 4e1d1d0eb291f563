// Read-only views of a converter's dictionary tree for the tests: the pairs it holds,
// its dump, and a check of the invariants every tree must keep.
#ifndef WORDGRIST_TESTS_DICTIONARY_VIEW_H_
#define WORDGRIST_TESTS_DICTIONARY_VIEW_H_

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "dictionary/lista.h"

namespace wordgrist {

// Every key of the tree with its replacement.
inline void CollectPairs(const Lista* level, std::string& prefix,
                         std::map<std::string, std::string>& pairs) {
  for (const Lista* node = level; node != nullptr; node = node->Next) {
    prefix.push_back(static_cast<char>(node->Char));
    if (node->Text != nullptr) pairs[prefix] = node->Text;
    CollectPairs(node->Child, prefix, pairs);
    prefix.pop_back();
  }
}

inline std::map<std::string, std::string> Pairs(const Lista* root) {
  std::map<std::string, std::string> pairs;
  std::string prefix;
  CollectPairs(root, prefix, pairs);
  return pairs;
}

// What Lista::Print writes for the whole tree; empty for an empty tree.
inline std::string Dump(const Lista* root) {
  if (root == nullptr) return "";
  char* data = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&data, &size);
  root->Print(out, 0, 0);
  std::fclose(out);
  std::string dump(data, size);
  std::free(data);
  return dump;
}

// The first broken invariant found below level, or "" when the tree is sound: every level
// strictly increasing by unsigned byte, Length equal to the depth where a key ends and 0
// elsewhere, no NUL byte, no node that leads to no key.
inline std::string TreeProblem(const Lista* level, unsigned long depth = 1) {
  for (const Lista* node = level; node != nullptr; node = node->Next) {
    if (node->Char == 0) return "NUL byte at depth " + std::to_string(depth);
    if (node->Next != nullptr && node->Next->Char <= node->Char) {
      return "level not sorted at depth " + std::to_string(depth);
    }
    if (node->Text != nullptr && node->Length != depth) {
      return "Length " + std::to_string(node->Length) + " at depth " + std::to_string(depth);
    }
    if (node->Text == nullptr && node->Length != 0) return "Length without a key";
    if (node->Text == nullptr && node->Child == nullptr) return "dead end";
    std::string below = TreeProblem(node->Child, depth + 1);
    if (!below.empty()) return below;
  }
  return "";
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_DICTIONARY_VIEW_H_
