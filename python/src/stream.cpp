/*
 * Runs the pieces of a Python input through one ReplaceStream and returns each result in the
 * input's kind. Feed and Finish release the interpreter lock, then change the shared state under
 * busy_; Python objects are made, and errors raised, only after that block has ended. What
 * partial_ holds back from one call opens the output of the next.
 */
#include "python/src/stream.h"

#include <string_view>

namespace wordgrist::python {

namespace {

// The length of bytes without an unfinished UTF-8 character at its end (a lead byte
// followed by fewer continuation bytes than it announces).
size_t WholeCharacters(std::string_view bytes) {
  const size_t n = bytes.size();
  // For output ending in E2 82, back 1 is a continuation byte and back 2 announces three bytes, so
  // n - 2 is returned.
  for (size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 1;
    return length > back ? n - back : n;
  }
  return n;
}

}  // namespace

py::object Stream::Feed(const py::handle& piece) {
  const Text text(piece, "piece");
  std::string out;
  TextKind kind = text.kind();
  bool refused = false;
  {
    // Released before waiting for busy_, so that a waiting thread does not stall the interpreter.
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> hold(busy_);
    if (kind_.has_value() && *kind_ != kind) {
      // A refused piece leaves the stream as it was; kind now names the kind the error message
      // asks for.
      refused = true;
      kind = *kind_;
    } else {
      kind_ = kind;
      out.swap(partial_);
      stream_.Feed(text.bytes(), &out);
      if (kind == TextKind::kStr) {
        const size_t whole = WholeCharacters(out);
        partial_.assign(out, whole, std::string::npos);
        out.resize(whole);
      }
    }
  }
  if (refused) {
    throw py::type_error(std::string("this stream takes ") +
                         (kind == TextKind::kStr ? "str" : "bytes") + " until finish(), not " +
                         Py_TYPE(piece.ptr())->tp_name);
  }
  return Text::MakeText(kind, out);
}

py::object Stream::Finish() {
  std::string out;
  TextKind kind = TextKind::kBytes;
  {
    py::gil_scoped_release unlocked;
    const std::lock_guard<std::mutex> hold(busy_);
    kind = kind_.value_or(TextKind::kBytes);
    out.swap(partial_);
    stream_.Finish(&out);
    // Cleared before MakeText, which may throw, so the next input can still choose its kind.
    kind_.reset();
  }
  return Text::MakeText(kind, out);
}

uint64_t Stream::replacements() const {
  const std::lock_guard<std::mutex> hold(busy_);
  return stream_.replacements();
}

}  // namespace wordgrist::python
