// Lista: one node of the dictionary's character tree.
//
// The dictionary maps keys (non-empty, NUL-free byte strings) to replacement texts. Each
// level of the tree is a singly linked list of nodes sorted by byte value (unsigned);
// a key is spelled by a path that takes one node per level, going down through Child.
// The node where a key ends carries the key's length and its replacement text:
//
//   keys "ab" and "ac":   [a] -Child-> [b] -Next-> [c]
//                                       Text       Text
//
// Nodes and texts come from the converter's pool (Lista::poolHeader); the tree is grown
// by Konwersja::DodajDoListy and released by deleting its root, which releases the rest
// of the root's level and every level below it.
#ifndef WORDGRIST_DICTIONARY_LISTA_H_
#define WORDGRIST_DICTIONARY_LISTA_H_

#include <cstddef>
#include <cstdio>

namespace wordgrist {

struct PoolHeader;

class Lista {
 public:
  unsigned char Char = 0;    // the key byte this node stands for at its level
  unsigned long Length = 0;  // length of the key ending here; 0 where none ends
  char* Text = nullptr;      // replacement of the key ending here (pool block), or null
  Lista* Child = nullptr;    // first node of the level below
  Lista* Next = nullptr;     // next node of this level, with a larger Char

  // Builds the chain that spells key (at least one byte), one node per byte, each the
  // only node of its level below this one; the last node gets a copy of text. Adds each
  // byte to Len, so a chain hung below an existing path records the whole key's length.
  // If a node of the chain cannot be allocated, the chain ends early and
  // ChainFailed() reports it; the caller must then delete the chain.
  Lista(const char* text, const char* key);

  // Releases the rest of this level (Next) and the levels below (Child), and the text.
  ~Lista();

  Lista(const Lista&) = delete;
  Lista& operator=(const Lista&) = delete;

  // Nodes live in the pool. Null when there is no pool or it is exhausted; being
  // noexcept, a null result skips the constructor and the new-expression yields null.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // Writes this node, its descendants and the rest of its level in readable form: one
  // line per key, with the bytes shared with the line before replaced by spaces.
  void Print(FILE* out, int depth, int indent) const;

  // True when the last chain built could not get all its nodes or its text.
  static bool ChainFailed() { return chainFailed; }

  static unsigned long Len;        // key bytes counted by the insertion in progress
  static unsigned long Maxlength;  // length of the longest key added; never decreases
  static PoolHeader* poolHeader;   // the pool nodes and texts are taken from

 private:
  friend class Konwersja;
  Lista() = default;  // an inner node of a chain under construction
  static bool chainFailed;
};

// A copy of text, NUL-terminated, in a block of strlen(text) + 1 bytes from the
// node pool; null when the pool cannot supply it.
char* CopyTextToPool(const char* text);

// The chain for key (at least one byte), with text at its end, or null when the pool
// could not supply all of it; a partial chain is released, so that a caller that gets
// null can leave the tree as it was. Counts into Lista::Len like the constructor.
Lista* NewChain(const char* text, const char* key);

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_LISTA_H_
