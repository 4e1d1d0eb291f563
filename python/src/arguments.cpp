#include "python/src/arguments.h"

namespace wordgrist::python {

namespace py = pybind11;

std::string PathArgument(const py::handle& path, const char* what) {
  if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr()) &&
      !PyObject_HasAttrString(path.ptr(), "__fspath__")) {
    throw py::type_error(std::string(what) + " must be a path (str, bytes or os.PathLike), not " +
                         Py_TYPE(path.ptr())->tp_name);
  }
  // Encoded as the file system encoding has it; a NUL in the name is a ValueError.
  PyObject* bytes = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &bytes) == 0) throw py::error_already_set();
  std::string name = py::reinterpret_steal<py::bytes>(bytes);
  if (name.empty()) throw py::value_error(std::string(what) + " is empty");
  return name;
}

long long IntArgument(const py::handle& value, const char* what, long long low, long long high) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " must be an int, not " +
                         Py_TYPE(value.ptr())->tp_name);
  }
  // One beyond long long comes back as -1, below every low bound (they are not negative).
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (n < low || n > high) {
    throw py::value_error(std::string(what) + " must be " + std::to_string(low) + " to " +
                          std::to_string(high));
  }
  return n;
}

}  // namespace wordgrist::python
