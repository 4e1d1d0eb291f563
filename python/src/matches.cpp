/*
 * Finds all matches in the constructor with the interpreter lock released, then gives them out one
 * per Next, turning byte offsets into character positions for str.
 */
#include "python/src/matches.h"

#include <utility>

namespace wordgrist::python {

Matches::Matches(const Replacer& replacer, std::unique_ptr<Text> text, const Threads& threads)
    : text_(std::move(text)), chars_(text_->bytes()) {
  py::gil_scoped_release unlocked;
  found_ = replacer.Find(text_->bytes(), threads);
}

py::tuple Matches::Next() {
  if (next_ == found_.size()) throw py::stop_iteration();
  const Found& f = found_[next_++];
  if (text_->kind() == TextKind::kBytes) {
    return py::make_tuple(f.start, f.end, text_->Make(f.key), text_->Make(f.replacement));
  }
  // A statement of its own, so that At is asked for start before end: C++ leaves the order of
  // evaluating call arguments open.
  const uint64_t start = chars_.At(f.start);
  return py::make_tuple(start, chars_.At(f.end), text_->Make(f.key), text_->Make(f.replacement));
}

}  // namespace wordgrist::python
