// Text: what Python hands a conversion (str, or any contiguous bytes-like object) as bytes
// that stay valid and unchanged while the interpreter lock is released, and the way back
// from bytes to the kind of text given.
//
//   Text text(argument, "text");              // TypeError for anything else
//   std::string out;
//   {
//     py::gil_scoped_release unlocked;
//     out = replacer.Replace(text.bytes());
//   }
//   return text.Make(out);                     // str for str, bytes otherwise
#ifndef WORDGRIST_PYTHON_TEXT_H_
#define WORDGRIST_PYTHON_TEXT_H_

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace wordgrist::python {

namespace py = pybind11;

enum class TextKind { kStr, kBytes };

class Text {
 public:
  // what names the argument in a TypeError ("text", "key 3").
  Text(const py::handle& object, const char* what);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  TextKind kind() const { return kind_; }
  std::string_view bytes() const { return bytes_; }

  // bytes as the kind given: str (ValueError if they are not UTF-8) or bytes.
  py::object Make(std::string_view bytes) const { return MakeText(kind_, bytes); }
  static py::object MakeText(TextKind kind, std::string_view bytes);

 private:
  TextKind kind_ = TextKind::kBytes;
  std::string_view bytes_;
  // A str's UTF-8 form is kept by the str itself; a buffer is held exported, so that
  // a bytearray cannot be resized or freed while a conversion without the lock reads it.
  py::object owner_;
  std::unique_ptr<Py_buffer> buffer_;
};

// Character positions in UTF-8 text from byte positions met in increasing order: each
// step counts only the bytes since the last, so that all matches of a text cost one pass.
class CharPositions {
 public:
  explicit CharPositions(std::string_view utf8) : text_(utf8) {}
  // The characters before byte position at (not below the last one asked); ValueError
  // when at falls inside a character.
  uint64_t At(uint64_t at);

 private:
  std::string_view text_;
  uint64_t byte_ = 0;
  uint64_t chars_ = 0;
};

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_TEXT_H_
