#include "python/src/pairs.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "python/src/text.h"

namespace wordgrist::python {

KeySet KeySetFromPairs(const py::handle& pairs) {
  // A str or bytes is iterable but holds no pairs: refused by name rather than failing
  // on its first character.
  if (PyUnicode_Check(pairs.ptr()) || PyBytes_Check(pairs.ptr()) ||
      PyByteArray_Check(pairs.ptr())) {
    throw py::type_error(std::string("pairs must be a mapping or an iterable of (key, replacement) "
                                     "pairs, not ") +
                         Py_TYPE(pairs.ptr())->tp_name);
  }
  py::object items = PyMapping_Check(pairs.ptr()) != 0 && py::hasattr(pairs, "items")
                         ? pairs.attr("items")()
                         : py::reinterpret_borrow<py::object>(pairs);
  PyObject* iterator = PyObject_GetIter(items.ptr());
  if (iterator == nullptr) {
    PyErr_Clear();
    throw py::type_error(std::string("pairs must be a mapping or an iterable of (key, replacement) "
                                     "pairs, not ") +
                         Py_TYPE(pairs.ptr())->tp_name);
  }
  auto iter = py::reinterpret_steal<py::iterator>(iterator);
  KeySet keys;
  uint64_t number = 0;
  for (py::handle item : iter) {
    ++number;
    const std::string name = "pair " + std::to_string(number);
    if (!PySequence_Check(item.ptr()) || PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr())) {
      throw py::type_error(name + " must be a (key, replacement) pair, not " +
                           Py_TYPE(item.ptr())->tp_name);
    }
    const Py_ssize_t size = PySequence_Size(item.ptr());
    if (size < 0) throw py::error_already_set();
    if (size != 2) {
      throw py::value_error(name + " has " + std::to_string(size) +
                            " items; a pair is a key and its replacement");
    }
    const py::object key = py::reinterpret_steal<py::object>(PySequence_GetItem(item.ptr(), 0));
    if (!key) throw py::error_already_set();
    const py::object replacement =
        py::reinterpret_steal<py::object>(PySequence_GetItem(item.ptr(), 1));
    if (!replacement) throw py::error_already_set();
    const Text keyText(key, ("the key of " + name).c_str());
    const Text replacementText(replacement, ("the replacement of " + name).c_str());
    // The engines' walks end at the NUL after the text: a key holding one would run on
    // past the end of the input.
    if (keyText.bytes().find('\0') != std::string_view::npos) {
      throw py::value_error("the key of " + name + " holds a NUL byte, which no key may hold");
    }
    // The key set counts a word's bytes in 32 bits.
    if (keyText.bytes().size() > UINT32_MAX || replacementText.bytes().size() > UINT32_MAX) {
      throw py::value_error(name + " is longer than 4 GiB");
    }
    keys.Add(keyText.bytes(), replacementText.bytes());
  }
  return keys;
}

}  // namespace wordgrist::python
