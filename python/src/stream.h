// Stream: Replacer.stream(), a conversion pushed piece by piece, for input that does not
// fit in memory (a file read in chunks, a socket): each feed returns what is decided so
// far and holds back only the bytes that may still begin a key.
//
// A stream is of str or of bytes, as its first piece is. Of str, the UTF-8 the engine
// decides may end inside a character; the character's first bytes are kept until the rest
// is decided, so that every piece returned is whole text.
#ifndef WORDGRIST_PYTHON_STREAM_H_
#define WORDGRIST_PYTHON_STREAM_H_

#include <pybind11/pybind11.h>

#include <wordgrist/replacer.h>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "python/src/text.h"

namespace wordgrist::python {

class Stream {
 public:
  // replacer must outlive the stream (the binding keeps its owner alive).
  explicit Stream(const Replacer& replacer) : stream_(replacer) {}

  // What is decided of the input with piece added, of the piece's kind.
  py::object Feed(const py::handle& piece);
  // The rest; the stream then takes a new input, of either kind. An input never fed
  // ends as bytes.
  py::object Finish();
  uint64_t replacements() const;

 private:
  ReplaceStream stream_;
  std::optional<TextKind> kind_;  // of the input in progress
  std::string partial_;           // str: a character's first bytes, decided, not returned
  // One thread at a time: a feed runs without the interpreter lock.
  mutable std::mutex busy_;
};

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_STREAM_H_
