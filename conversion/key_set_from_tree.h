// KeySetFromTree: the dictionary tree's pairs as the key set the engines compile from.
//
// The tree is the dictionary's model; the engines never read it. Its pairs are taken
// once, before a conversion compiles them, in the tree's own order (each level sorted by
// byte, a key before the keys it is a prefix of), which is already the order a key set
// is normalized to.
//
//   KeySet keys = KeySetFromTree(converter.Root);
#ifndef WORDGRIST_CONVERSION_KEY_SET_FROM_TREE_H_
#define WORDGRIST_CONVERSION_KEY_SET_FROM_TREE_H_

#include "dictionary/lista.h"
#include "matching/key_set.h"

namespace wordgrist {

KeySet KeySetFromTree(const Lista* root);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_KEY_SET_FROM_TREE_H_
