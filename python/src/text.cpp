/*
 * Lends the bytes of a Python object without copying them, builds Python objects from bytes, and
 * turns byte offsets into character counts. A Text keeps a reference to its object, and for a
 * buffer also the export, until it is destroyed.
 */
#include "python/src/text.h"

#include <string>

namespace wordgrist::python {

Text::Text(const py::handle& object, const char* what) {
  if (PyUnicode_Check(object.ptr())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object.ptr(), &size);
    // A lone surrogate has no UTF-8 form: UnicodeEncodeError, a ValueError.
    if (data == nullptr) throw py::error_already_set();
    kind_ = TextKind::kStr;
    bytes_ = std::string_view(data, static_cast<size_t>(size));
    owner_ = py::reinterpret_borrow<py::object>(object);
    return;
  }
  if (PyObject_CheckBuffer(object.ptr())) {
    auto view = std::make_unique<Py_buffer>();
    // Contiguity is requested because bytes_ describes buf and len as one flat run.
    if (PyObject_GetBuffer(object.ptr(), view.get(), PyBUF_C_CONTIGUOUS) != 0) {
      throw py::error_already_set();
    }
    buffer_ = std::move(view);
    bytes_ =
        std::string_view(static_cast<const char*>(buffer_->buf), static_cast<size_t>(buffer_->len));
    owner_ = py::reinterpret_borrow<py::object>(object);
    return;
  }
  throw py::type_error(std::string(what) + " must be str or bytes, not " +
                       Py_TYPE(object.ptr())->tp_name);
}

Text::~Text() {
  // Releasing a buffer needs the interpreter lock, so a Text must outlive any block that gives it
  // up.
  if (buffer_ != nullptr) PyBuffer_Release(buffer_.get());
}

py::object Text::MakeText(TextKind kind, std::string_view bytes) {
  if (kind == TextKind::kBytes) return py::bytes(bytes.data(), bytes.size());
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
  if (text == nullptr) {
    // The pending decode error is dropped so that the ValueError below replaces it.
    PyErr_Clear();
    throw py::value_error(
        "the result is not UTF-8: a key or replacement given as bytes splits a character "
        "of the str; give str keys, or convert bytes");
  }
  return py::reinterpret_steal<py::object>(text);
}

// In the bytes 61 C3 A9 62, At(3) counts 61 and C3 and returns 2, while At(2) lands on A9 and
// throws. The offset must not exceed the text's size, as the loop does not check it.
uint64_t CharPositions::At(uint64_t at) {
  for (; byte_ < at; ++byte_) {
    if ((static_cast<unsigned char>(text_[byte_]) & 0xC0) != 0x80) ++chars_;
  }
  // An offset equal to the size is valid and has no byte to test.
  if (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) {
    throw py::value_error(
        "a match begins or ends inside a character of the str: a key given as bytes splits "
        "it; give str keys, or search bytes");
  }
  return chars_;
}

}  // namespace wordgrist::python
