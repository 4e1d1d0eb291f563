// Konwersja::DodajDoListy: adding one pair to the character tree; Konwersja::AddBatch: a
// batch of pairs, sorted.
#include "dictionary/konwersja.h"
#include "dictionary/pair_batch.h"
#include "dictionary/pool.h"

namespace wordgrist {

int Konwersja::DodajDoListy(const char* key, const char* text) {
  Lista::Len = 0;
  if (key[0] == '\0') return 0;
  if (Root == nullptr) {
    Root = NewChain(text, key);
    if (Root == nullptr) return -3;
    ++treeVersion_;
    return 0;
  }

  const auto* k = reinterpret_cast<const unsigned char*>(key);
  Lista* cur = Root;
  Lista* prev = Root;
  Lista* parent = nullptr;  // set while cur is the first node of a level below the top
  size_t i = 0;
  for (;;) {
    while (cur->Char < k[i] && cur->Next != nullptr) {
      parent = nullptr;
      prev = cur;
      cur = cur->Next;
    }
    if (cur->Char < k[i]) {  // end of the level: the key's byte sorts after all of it
      Lista* chain = NewChain(text, key + i);
      if (chain == nullptr) return -3;
      cur->Next = chain;
      break;
    }
    if (cur->Char == k[i]) {
      ++Lista::Len;
      if (k[i + 1] == '\0') {
        if (cur->Text != nullptr) return -1;
        cur->Text = CopyTextToPool(text);
        if (cur->Text == nullptr) return -3;
        cur->Length = Lista::Len;
        break;
      }
      if (cur->Child != nullptr) {
        parent = cur;
        cur = cur->Child;
        ++i;
        continue;
      }
      Lista* chain = NewChain(text, key + i + 1);
      if (chain == nullptr) return -3;
      cur->Child = chain;
      break;
    }
    // cur's byte is greater: the new chain goes in front of cur.
    Lista* chain = NewChain(text, key + i);
    if (chain == nullptr) return -3;
    chain->Next = cur;
    if (cur == prev)
      Root = chain;
    else if (parent != nullptr)
      parent->Child = chain;
    else
      prev->Next = chain;
    break;
  }
  ++treeVersion_;
  return 1;
}

size_t Konwersja::AddBatch(PairBatch& batch) {
  bool added = false;
  if (batch.InsertInto(Root, added) == PairBatch::Insertion::kOutOfMemory) {
    size_t at = 0;
    const char* key;
    const char* text;
    for (size_t i = 0; batch.NextPair(at, key, text); ++i) {
      if (DodajDoListy(key, text) == -3) return i;
    }
  }
  if (added) ++treeVersion_;
  return kBatchAdded;
}

}  // namespace wordgrist
