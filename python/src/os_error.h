// Raising the OSError Python itself would raise for a failed system call: the subclass of
// its errno (FileNotFoundError, PermissionError, IsADirectoryError, ...) with the file's
// name, so that callers can catch what they would catch from open().
#ifndef WORDGRIST_PYTHON_OS_ERROR_H_
#define WORDGRIST_PYTHON_OS_ERROR_H_

#include <string>

namespace wordgrist::python {

// Shown as "[Errno N] message: 'filename'"; filename is the system's bytes. Needs the
// interpreter lock.
[[noreturn]] void RaiseOsError(int errnum, const std::string& message, const std::string& filename);

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_OS_ERROR_H_
