// KeyTable: the dictionary's keys, numbered, with what a match of each one writes.
//
// Compiled structures name a key by its number; the table turns the number into the
// replacement bytes and the key's length, and into the tree node that holds the key,
// which is what the tree's own search reports as Found.
#ifndef WORDGRIST_CONVERSION_KEY_TABLE_H_
#define WORDGRIST_CONVERSION_KEY_TABLE_H_

#include <cstdint>
#include <vector>

namespace wordgrist {

class Lista;

struct KeyEntry {
  const char* text;     // replacement bytes (the node's Text, not NUL-terminated here)
  uint32_t textLength;  // bytes of text
  uint32_t keyLength;   // bytes of the key, 1 to 255
  const Lista* node;    // the tree node where the key ends
};

using KeyTable = std::vector<KeyEntry>;

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_KEY_TABLE_H_
