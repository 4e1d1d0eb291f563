// Matches: the iterator Replacer.finditer gives. The engine finds every replacement at
// once without the interpreter lock; the Python tuples are made one at a time as they are
// asked for, so that a text with millions of matches holds millions of small records, not
// millions of tuples.
#ifndef WORDGRIST_PYTHON_MATCHES_H_
#define WORDGRIST_PYTHON_MATCHES_H_

#include <pybind11/pybind11.h>

#include <wordgrist/replacer.h>
#include <cstddef>
#include <memory>
#include <vector>

#include "python/src/text.h"

namespace wordgrist::python {

class Matches {
 public:
  // Finds them; the Replacer must outlive the iterator (its keys are viewed).
  Matches(const Replacer& replacer, std::unique_ptr<Text> text, const Threads& threads);

  // (start, end, key, replacement); positions in characters for str. StopIteration at
  // the end.
  py::tuple Next();

 private:
  std::unique_ptr<Text> text_;  // kept, as the character positions are counted in it
  std::vector<Found> found_;
  size_t next_ = 0;
  CharPositions chars_;
};

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_MATCHES_H_
