#include "dictionary/lista.h"

#include <cstring>

#include "dictionary/pool.h"

namespace wordgrist {

unsigned long Lista::Len = 0;
unsigned long Lista::Maxlength = 0;
PoolHeader* Lista::poolHeader = nullptr;
bool Lista::chainFailed = false;

char* CopyTextToPool(const char* text) {
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(XAllocVecPooled(Lista::poolHeader, size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

Lista* NewChain(const char* text, const char* key) {
  Lista* chain = new Lista(text, key);
  if (chain == nullptr || Lista::ChainFailed()) {
    delete chain;
    return nullptr;
  }
  return chain;
}

Lista::Lista(const char* text, const char* key) {
  // Iterative, one node per key byte: a chain is as deep as its key is long.
  chainFailed = false;
  Lista* node = this;
  for (;;) {
    if (++Len > Maxlength) Maxlength = Len;
    node->Char = static_cast<unsigned char>(*key);
    if (key[1] != '\0') {
      Lista* child = new Lista;
      if (child == nullptr) {
        chainFailed = true;
        return;
      }
      node->Child = child;
      node = child;
      ++key;
      continue;
    }
    node->Length = Len;
    Len = 0;
    node->Text = CopyTextToPool(text);
    if (node->Text == nullptr) chainFailed = true;
    return;
  }
}

Lista::~Lista() {
  // The rest of the level goes in a loop: a level may be 256 nodes long, and recursing
  // along it from every level of a deep tree would run the stack out.
  Lista* rest = Next;
  Next = nullptr;
  while (rest != nullptr) {
    Lista* after = rest->Next;
    rest->Next = nullptr;
    delete rest;
    rest = after;
  }
  delete Child;
  XFreeVecPooled(poolHeader, Text);
}

void* Lista::operator new(size_t size) noexcept {
  if (poolHeader == nullptr) return nullptr;
  return XAllocVecPooled(poolHeader, size);
}

void Lista::operator delete(void* block) noexcept {
  if (block == nullptr) return;
  XFreeVecPooled(poolHeader, block);
}

void Lista::Print(FILE* out, int depth, int indent) const {
  for (const Lista* node = this; node != nullptr; node = node->Next) {
    if (indent > 0) {
      for (int i = 0; i < depth; ++i) std::fprintf(out, " ");
    }
    std::fprintf(out, "%c", node->Char);
    int childIndent = 0;
    if (node->Text != nullptr) {
      std::fprintf(out, " - %s\n", node->Text);
      childIndent = node->Child != nullptr ? 1 : 0;
    }
    if (node->Child != nullptr) node->Child->Print(out, depth + 1, childIndent);
    indent = 1;
  }
}

}  // namespace wordgrist
