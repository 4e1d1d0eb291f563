// wordgrist._wordgrist: the Python module. Replacer compiles a dictionary once into the
// engines the command line converts with; every conversion releases the interpreter
// lock, and one Replacer serves many threads at once, being immutable.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "matching/wordgrist.h"
#include "python/src/file_conversion.h"
#include "python/src/pairs.h"
#include "python/src/text.h"

namespace py = pybind11;

namespace wordgrist::python {

namespace {

MatchOptions OptionsOf(bool words, bool ignoreCase, bool keepCase) {
  MatchOptions options;
  options.words = words;
  options.ignoreCase = ignoreCase || keepCase;
  options.keepCase = keepCase;
  return options;
}

// The os.PathLike or str a file is named by, as the bytes the system takes.
std::string PathOf(const py::handle& path, const char* what) {
  PyObject* bytes = nullptr;
  if (PyUnicode_Check(path.ptr()) || PyBytes_Check(path.ptr()) ||
      PyObject_HasAttrString(path.ptr(), "__fspath__")) {
    if (PyUnicode_FSConverter(path.ptr(), &bytes) == 0) throw py::error_already_set();
  } else {
    throw py::type_error(std::string(what) + " must be a path (str, bytes or os.PathLike), not " +
                         Py_TYPE(path.ptr())->tp_name);
  }
  auto owned = py::reinterpret_steal<py::bytes>(bytes);
  std::string name = owned;
  if (name.empty()) throw py::value_error(std::string(what) + " is empty");
  return name;
}

class PyReplacer {
 public:
  PyReplacer(KeySet keys, const MatchOptions& options) : options_(options) {
    KeySet forFiles = keys;
    std::string error;
    replacer_ = Replacer::Create(std::move(keys), options, &error);
    if (replacer_ == nullptr) throw py::value_error(error);
    files_ = std::make_unique<FileConversion>(std::move(forFiles), options);
  }

  py::object Replace(const py::handle& argument) const {
    const Text text(argument, "text");
    std::string out;
    {
      py::gil_scoped_release unlocked;
      out = replacer_->Replace(text.bytes());
    }
    return text.Make(out);
  }

  uint64_t Count(const py::handle& argument) const {
    const Text text(argument, "text");
    py::gil_scoped_release unlocked;
    uint64_t replacements = 0;
    replacer_->Replace(text.bytes(), &replacements);
    return replacements;
  }

  uint64_t ReplaceFile(const py::handle& src, const py::handle& dst,
                       const py::object& threads) const {
    const std::string from = PathOf(src, "src"), to = PathOf(dst, "dst");
    unsigned count = 0;  // one thread per processor
    if (!threads.is_none()) {
      if (!PyLong_Check(threads.ptr()) || PyBool_Check(threads.ptr())) {
        throw py::type_error(std::string("threads must be an int or None, not ") +
                             Py_TYPE(threads.ptr())->tp_name);
      }
      const long long n = PyLong_AsLongLong(threads.ptr());
      if (n == -1 && PyErr_Occurred() != nullptr) PyErr_Clear();
      if (n < 1 || n > 1024) throw py::value_error("threads must be 1 to 1024, or None");
      count = static_cast<unsigned>(n);
    }
    FileOutcome outcome;
    {
      py::gil_scoped_release unlocked;
      outcome = files_->Convert(from, to, count);
    }
    if (outcome.error != FileOutcome::Error::kNone) RaiseFor(outcome);
    return outcome.replacements;
  }

  bool words() const { return options_.words; }
  bool ignoreCase() const { return options_.ignoreCase; }
  bool keepCase() const { return options_.keepCase; }

 private:
  std::unique_ptr<Replacer> replacer_;
  MatchOptions options_;
  std::unique_ptr<FileConversion> files_;
};

}  // namespace

}  // namespace wordgrist::python

PYBIND11_MODULE(_wordgrist, m) {
  using wordgrist::python::PyReplacer;
  m.doc() = "Rewrites text by a dictionary of keys and replacements (leftmost, longest).";
  m.attr("__version__") = WORDGRIST_VERSION;

  py::class_<PyReplacer>(m, "Replacer", R"doc(
A dictionary compiled for replacing.

Replacer(pairs, *, words=False, ignore_case=False, keep_case=False)

pairs is a mapping of keys to replacements, or an iterable of (key, replacement) pairs;
each key and replacement is str (held as UTF-8) or bytes. Where keys compete, the one
that begins earliest wins and, at one position, the longest; replacements are never
searched again. The first pair of a key counts; an empty key adds nothing.

words: a key is replaced only where it neither begins nor ends inside a word (letters,
digits, '_' and the bytes 0x80-0xFF are word bytes).
ignore_case: keys also match text that differs from them only in letter case.
keep_case: implies ignore_case; a replacement takes the case pattern of the text it
replaces (all lower: as written; capitalised: capitalised; all upper: all upper).

A Replacer is immutable: one may be used from many threads at once, and every
conversion releases the GIL.
)doc")
      .def(py::init([](const py::handle& pairs, bool words, bool ignoreCase, bool keepCase) {
             return std::make_unique<PyReplacer>(
                 wordgrist::python::KeySetFromPairs(pairs),
                 wordgrist::python::OptionsOf(words, ignoreCase, keepCase));
           }),
           py::arg("pairs"), py::kw_only(), py::arg("words") = false,
           py::arg("ignore_case") = false, py::arg("keep_case") = false)
      .def("replace", &PyReplacer::Replace, py::arg("text"), R"doc(
text with every match replaced: str in, str out; bytes (or any bytes-like object) in,
bytes out.
)doc")
      .def("count", &PyReplacer::Count, py::arg("text"), R"doc(
The number of replacements replace(text) makes.
)doc")
      .def("replace_file", &PyReplacer::ReplaceFile, py::arg("src"), py::arg("dst"), py::kw_only(),
           py::arg("threads") = py::none(), R"doc(
Converts the file src into the file dst, as the wordgrist program does, and returns
the number of replacements.

dst appears only when complete: the conversion is written to a temporary file beside
it and renamed over it at the end, so on any failure nothing is left under dst and a
file there stays as it was. src is never overwritten: dst naming src itself is a
ValueError. threads: how many threads convert a large src (1 to 1024); None, one per
processor. Raises OSError (FileNotFoundError, PermissionError, ...) naming the file.
)doc")
      .def_property_readonly("words", &PyReplacer::words)
      .def_property_readonly("ignore_case", &PyReplacer::ignoreCase)
      .def_property_readonly("keep_case", &PyReplacer::keepCase);
}
