/*
 * Checks that each dictionary file can be opened, then runs a library loader with the interpreter
 * lock released and turns its outcome into a KeySet, a ValueError or a UserWarning. Both entry
 * points take this path through CheckReadable and LoadDictionary. The check must come first: it
 * makes a missing file an OSError, where a loader's failure would be a ValueError.
 */
#include "python/src/dictionary_loading.h"

#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wordgrist/dictionary_files.h>
#include <cerrno>
#include <cstring>

#include "python/src/os_error.h"

namespace wordgrist::python {

namespace py = pybind11;

namespace {

// The loaders say why a file cannot be read in the program's words; Python's caller
// expects FileNotFoundError, PermissionError and the like for that.
void CheckReadable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A folder opens read-only without error, so EISDIR is set by hand. errno is read before
  // close(), which may change it.
  const int error = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (fd >= 0) close(fd);
  if (error != 0) RaiseOsError(error, std::strerror(error), path);
}

template <typename Load>
KeySet LoadDictionary(Load load) {
  KeySet keys;
  std::string message;
  bool loaded = false;
  {
    py::gil_scoped_release unlocked;
    loaded = load(&keys, &message);
  }
  if (!loaded) throw py::value_error(message);
  // A message after a successful load is a warning. The call returns nonzero where the warnings
  // filter makes it an exception, which then replaces the result.
  if (!message.empty() && PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 2) != 0) {
    throw py::error_already_set();
  }
  return keys;
}

}  // namespace

KeySet LoadPairsFileArgument(const std::string& path, bool foldCase) {
  CheckReadable(path);
  LoadOptions options;
  options.ignoreCase = foldCase;
  return LoadDictionary([&](KeySet* keys, std::string* message) {
    return LoadPairsFile(path, keys, message, options);
  });
}

KeySet LoadWordFilesArgument(const std::string& keys, const std::string& replacements,
                             bool foldCase) {
  CheckReadable(keys);
  CheckReadable(replacements);
  LoadOptions options;
  options.ignoreCase = foldCase;
  return LoadDictionary([&](KeySet* set, std::string* message) {
    return LoadWordFiles(keys, replacements, set, message, options);
  });
}

}  // namespace wordgrist::python
