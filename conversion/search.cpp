// Konwersja::Znajdz and Konwersja::Sprawdz: the leftmost-longest search over the tree.
//
// These walk the tree as it was built and are the reference for what a match is; the
// conversion itself runs on the matcher compiled from the same tree (matcher.h).
#include "dictionary/konwersja.h"

namespace wordgrist {

int Konwersja::Znajdz(const unsigned char* text, int len) {
  Found = nullptr;
  if (len <= 0) return -2;
  if (text[0] == '\0') return -1;
  if (Root == nullptr) return -4;
  Lista* node = Root;
  int i = 0;
  for (;;) {
    if (node->Char == text[i]) {
      Found = Sprawdz(text + i, len - i, node);
      if (Found != nullptr) return i + 1;
    } else if (node->Next != nullptr && node->Next->Char <= text[i]) {
      node = node->Next;
      continue;
    }
    node = Root;
    if (++i >= len) return -4;
  }
}

Lista* Konwersja::Sprawdz(const unsigned char* text, int /*len*/, Lista* start) {
  Lista* best = start->Text != nullptr ? start : nullptr;
  Lista* q = start->Child;
  size_t k = 0;
  while (q != nullptr) {
    unsigned char x = text[k + 1];
    if (q->Char == x) {
      if (q->Text != nullptr) best = q;
      q = q->Child;
      ++k;
    } else if (q->Char > x || q->Next == nullptr) {
      break;
    } else {
      q = q->Next;
    }
  }
  return best;
}

}  // namespace wordgrist
