// Arguments: Python values taken as what the engine needs, or the TypeError or ValueError
// that says which argument is wrong and why.
#ifndef WORDGRIST_PYTHON_ARGUMENTS_H_
#define WORDGRIST_PYTHON_ARGUMENTS_H_

#include <pybind11/pybind11.h>

#include <string>

namespace wordgrist::python {

// A file's name (str, bytes or os.PathLike) as the bytes the system takes; what names the
// argument in the error.
std::string PathArgument(const pybind11::handle& path, const char* what);

// An int (not a bool) from low to high; low is not negative.
long long IntArgument(const pybind11::handle& value, const char* what, long long low,
                      long long high);

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_ARGUMENTS_H_
