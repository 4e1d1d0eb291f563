// KeySetFromTree: the dictionary tree's pairs as the key set the engines compile from.
//
// The tree is the dictionary's model; the engines never read it. Its pairs are taken
// once, before a conversion compiles them, in the tree's own order (each level sorted by
// byte, a key before the keys it is a prefix of), which is already the order a key set
// is normalized to.
//
//   KeySet keys = KeySetFromTree(converter.Root);
//   KeySet keys = KeySetFromTree(converter.Root, room);  // std::bad_alloc beyond room bytes
#ifndef WORDGRIST_LIBRARY_KEY_SET_FROM_TREE_H_
#define WORDGRIST_LIBRARY_KEY_SET_FROM_TREE_H_

#include "dictionary/lista.h"

#include <wordgrist/key_set.h>

namespace wordgrist {

// With room other than 0, a key set that would take more than room bytes is not made:
// the tree and its copy are in memory together, and under a memory limit the copy must
// fail cleanly rather than be more than the system gives (std::bad_alloc).
KeySet KeySetFromTree(const Lista* root, uint64_t room = 0);

}  // namespace wordgrist

#endif  // WORDGRIST_LIBRARY_KEY_SET_FROM_TREE_H_
