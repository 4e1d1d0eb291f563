// The dictionary a Replacer is made from: what Python hands it as pairs.
#ifndef WORDGRIST_PYTHON_PAIRS_H_
#define WORDGRIST_PYTHON_PAIRS_H_

#include <pybind11/pybind11.h>

#include <wordgrist/key_set.h>

namespace wordgrist::python {

// The pairs of a mapping (its items) or of an iterable of (key, replacement), each str or
// bytes, in the order given: the first pair of a key counts and an empty key adds
// nothing, as in a dictionary file. No key may hold a NUL byte (as in a dictionary
// file); a replacement may. TypeError or ValueError, naming the pair, for anything else.
KeySet KeySetFromPairs(const pybind11::handle& pairs);

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_PAIRS_H_
