/*
 * Builds an OSError from an errno, a message and a file name, and throws it as a Python exception.
 */
#include "python/src/os_error.h"

#include <pybind11/pybind11.h>

namespace wordgrist::python {

namespace py = pybind11;

void RaiseOsError(int errnum, const std::string& message, const std::string& filename) {
  // Bytes that do not decode become surrogate escapes, so the name can still be turned back into
  // the same bytes.
  PyObject* name =
      PyUnicode_DecodeFSDefaultAndSize(filename.data(), static_cast<Py_ssize_t>(filename.size()));
  if (name == nullptr) throw py::error_already_set();
  // OSError(errno, ...) makes the instance of errno's subclass.
  const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
      errnum, message, py::reinterpret_steal<py::object>(name));
  // Raised by the instance's own type: ENOENT gives FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace wordgrist::python
