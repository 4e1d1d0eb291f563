// wordgrist._wordgrist: the Python module. Replacer compiles a dictionary once into the
// engines the command line converts with; every conversion releases the interpreter
// lock, and one Replacer serves many threads at once, being immutable.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <wordgrist/wordgrist.h>
#include "python/src/arguments.h"
#include "python/src/dictionary_loading.h"
#include "python/src/file_conversion.h"
#include "python/src/matches.h"
#include "python/src/pairs.h"
#include "python/src/stream.h"
#include "python/src/text.h"

namespace py = pybind11;

namespace wordgrist::python {

namespace {

MatchOptions OptionsOf(bool words, bool ignoreCase, bool keepCase) {
  MatchOptions options;
  options.words = words;
  // A key can take the case of the text only if it may match in another case, so keepCase alone
  // switches ignoreCase on. With keep_case=True and ignore_case=False, the ignore_case property
  // therefore reads True.
  options.ignoreCase = ignoreCase || keepCase;
  options.keepCase = keepCase;
  return options;
}

// The bytes of a chunk of a conversion on threads; 0, chosen by the text's size. The
// tests make it small (_set_chunk_bytes), so that a short text has seams everywhere.
std::atomic<size_t> chunkBytes{0};

// threads as replace() and replace_file() take it: None, one thread per processor, as the
// program's default.
Threads ThreadsArgument(const py::object& threads) {
  // None becomes 0, the engine's sign for one thread per processor. A number given by the caller
  // must be 1 to 1024, so an explicit 0 is refused. The chunk size is read once here, so
  // _set_chunk_bytes changes later calls and not one already under way.
  return {threads.is_none() ? 0u : static_cast<unsigned>(IntArgument(threads, "threads", 1, 1024)),
          chunkBytes.load()};
}

// Joins two converters made from the same pairs and options: replacer_ for text, iterators and
// streams, and files_ for whole files. The methods are const and replacer_ is only read. files_
// does change, as it builds its tree on first use, but under its own lock, so threads can still
// share one object.
class PyReplacer {
 public:
  PyReplacer(KeySet keys, const MatchOptions& options) : options_(options) {
    // Copied before keys is moved into Create, which leaves nothing to rely on in it. The copy
    // goes to the file converter, which needs the pairs later for a tree of its own.
    KeySet forFiles = keys;
    std::string error;
    replacer_ = Replacer::Create(std::move(keys), options, &error);
    // A null result means that the dictionary was refused, with the reason in error.
    if (replacer_ == nullptr) throw py::value_error(error);
    files_ = std::make_unique<FileConversion>(std::move(forFiles), options);
  }

  // The output is written once, by the conversion's threads, straight into the bytes
  // object returned; a str's UTF-8 into a buffer of its size, then decoded.
  py::object Replace(const py::handle& argument, const py::object& threads) const {
    // Both arguments are checked while the interpreter lock is held, since a wrong one raises a
    // Python exception.
    const Threads on = ThreadsArgument(threads);
    const Text text(argument, "text");
    // These outlive the unlocked block on purpose: result is a Python reference, which may be
    // dropped only with the lock held, and utf8 is decoded after the block.
    py::object result;
    std::unique_ptr<char[]> utf8;
    size_t size = 0;
    bool noMemory = false;
    {
      py::gil_scoped_release unlocked;
      // The engine calls back with the output's size and writes to the address it gets. The
      // callback keeps that size for the decoding below, and picks the memory by the kind of text:
      // a plain buffer for str, the final object for bytes.
      replacer_->ReplaceInto(text.bytes(), on, [&](size_t n) -> char* {
        size = n;
        if (text.kind() == TextKind::kStr) {
          // new char[] leaves the bytes unset, where make_unique would zero them only for the
          // conversion to write over them. An n of 0 still takes one byte, while size stays 0 and
          // the str made is empty.
          utf8.reset(new char[std::max<size_t>(n, 1)]);
          return utf8.get();
        }
        // Making a Python object needs the interpreter lock. It is taken for the allocation alone
        // and let go when the callback returns.
        py::gil_scoped_acquire locked;
        PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n));
        if (bytes == nullptr) {
          // The failure is carried out in noMemory and not as a pending Python exception, which
          // would stay set while the engine unwinds. bad_alloc is thrown once the lock is held
          // again, and pybind11 makes it a MemoryError.
          PyErr_Clear();
          noMemory = true;
          return nullptr;
        }
        result = py::reinterpret_steal<py::object>(bytes);
        return PyBytes_AS_STRING(bytes);
      });
    }
    if (noMemory) throw std::bad_alloc();
    // Decoding makes a Python object, so it waits until the unlocked block has ended.
    if (text.kind() == TextKind::kStr) return Text::MakeText(TextKind::kStr, {utf8.get(), size});
    return result;
  }

  uint64_t Count(const py::handle& argument, const py::object& threads) const {
    const Threads on = ThreadsArgument(threads);
    const Text text(argument, "text");
    // Declared after text, so destroyed before it: the interpreter lock is back by the time text
    // is released.
    py::gil_scoped_release unlocked;
    return replacer_->Count(text.bytes(), on);
  }

  std::unique_ptr<Matches> FindIter(const py::handle& argument, const py::object& threads) const {
    const Threads on = ThreadsArgument(threads);
    // Matches releases the lock itself while it searches. It takes over the Text but only views
    // the Replacer, so the binding's keep_alive holds this object for as long as the iterator
    // lives.
    return std::make_unique<Matches>(*replacer_, std::make_unique<Text>(argument, "text"), on);
  }

  // The stream works on this object's engine, which the binding's keep_alive keeps in being until
  // the stream is gone.
  std::unique_ptr<Stream> MakeStream() const { return std::make_unique<Stream>(*replacer_); }

  uint64_t ReplaceFileObjects(const py::object& src, const py::object& dst,
                              const py::object& chunkSize) const {
    // The size starts at 1 because read(0) gives nothing, which would pass for the end of the
    // input, and a negative size would ask for the whole input in one piece.
    const long long size = IntArgument(chunkSize, "chunk_size", 1, PY_SSIZE_T_MAX);
    if (!py::hasattr(src, "read")) throw py::type_error("src must have a read method");
    if (!py::hasattr(dst, "write")) throw py::type_error("dst must have a write method");
    // The methods are looked up once, not again for each piece.
    const py::object read = src.attr("read"), write = dst.attr("write");
    Stream stream(*replacer_);
    for (;;) {
      const py::object piece = read(size);
      // An empty str or bytes is the end of the input. A read that returns None raises TypeError
      // here, since None has no length.
      if (py::len(piece) == 0) break;
      const py::object out = stream.Feed(piece);
      // Feed gives an empty result when it holds back the whole piece, for instance a lone a that
      // may begin the key abc. Nothing is written then.
      if (py::len(out) != 0) write(out);
    }
    // Needed after the last piece: it gives the bytes still held back, which would otherwise be
    // missing from the end of the output. For an empty src it gives nothing and write is never
    // called. Neither file object is closed here.
    const py::object rest = stream.Finish();
    if (py::len(rest) != 0) write(rest);
    return stream.replacements();
  }

  uint64_t ReplaceFile(const py::handle& src, const py::handle& dst,
                       const py::object& threads) const {
    const std::string from = PathArgument(src, "src"), to = PathArgument(dst, "dst");
    // Only the count is taken, so the chunk size set by _set_chunk_bytes has no effect on files.
    const unsigned count = ThreadsArgument(threads).count;
    FileOutcome outcome;
    {
      // Convert may wait for another Replacer's file to finish. Waiting with the interpreter lock
      // held would stop every other Python thread for that time.
      py::gil_scoped_release unlocked;
      outcome = files_->Convert(from, to, count);
    }
    // Outside the unlocked block, as raising needs the interpreter lock.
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

// Runs when the module is imported. The name given here must be that of the extension's file, or
// Python finds no init function in it.
PYBIND11_MODULE(_wordgrist, m) {
  using namespace wordgrist;
  using namespace wordgrist::python;
  m.doc() = "Rewrites text by a dictionary of keys and replacements (leftmost, longest).";
  m.attr("__version__") = WORDGRIST_VERSION_STRING;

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
             // The pairs are read to the end, with the interpreter lock held, before anything is
             // compiled, so a wrong pair raises and leaves no half-made Replacer.
             return std::make_unique<PyReplacer>(
                 wordgrist::python::KeySetFromPairs(pairs),
                 wordgrist::python::OptionsOf(words, ignoreCase, keepCase));
           }),
           py::arg("pairs"), py::kw_only(), py::arg("words") = false,
           py::arg("ignore_case") = false, py::arg("keep_case") = false)
      .def_static(
          "from_pairs_file",
          [](const py::handle& path, bool words, bool ignoreCase, bool keepCase) {
            // The loader folds case under the same condition as OptionsOf does, so keep_case alone
            // is enough for Cat and cat in the file to become one key, the first of them.
            return std::make_unique<PyReplacer>(
                LoadPairsFileArgument(PathArgument(path, "path"), ignoreCase || keepCase),
                OptionsOf(words, ignoreCase, keepCase));
          },
          py::arg("path"), py::kw_only(), py::arg("words") = false, py::arg("ignore_case") = false,
          py::arg("keep_case") = false, R"doc(
A Replacer of the pairs file at path, as the program's --pairs reads it: lines
KEY<TAB>REPLACEMENT with the escapes \t \n \r \\ and \xHH; an empty line is skipped.
A file that breaks the format raises ValueError with the program's message, naming the
line; one that cannot be opened, OSError. Options as for Replacer().
)doc")
      .def_static(
          "from_word_files",
          [](const py::handle& keys, const py::handle& replacements, bool words, bool ignoreCase,
             bool keepCase) {
            // Both paths are turned into system bytes before either file is opened, so a wrong
            // type for one of them is reported ahead of a missing file.
            return std::make_unique<PyReplacer>(
                LoadWordFilesArgument(PathArgument(keys, "keys"),
                                      PathArgument(replacements, "replacements"),
                                      ignoreCase || keepCase),
                OptionsOf(words, ignoreCase, keepCase));
          },
          py::arg("keys"), py::arg("replacements"), py::kw_only(), py::arg("words") = false,
          py::arg("ignore_case") = false, py::arg("keep_case") = false, R"doc(
A Replacer of a key file and a replacement file, as the program's -I and -O read them:
words each closed by a NUL byte, the n-th replacement for the n-th key. A word over 255
bytes raises ValueError with the program's message, naming the word; words left without
a partner are left out with a UserWarning. Options as for Replacer().
)doc")
      .def("replace", &PyReplacer::Replace, py::arg("text"), py::kw_only(),
           py::arg("threads") = py::none(), R"doc(
text with every match replaced: str in, str out; bytes (or any bytes-like object) in,
bytes out.

threads: how many threads may convert a large text (1 to 1024); None, one per
processor. A text of a few chunks (128 KiB and more each) is cut into chunks converted at
once and joined where they meet, with the same result as on one thread; a shorter text
is converted on the calling thread. The GIL is released meanwhile.
)doc")
      .def("count", &PyReplacer::Count, py::arg("text"), py::kw_only(),
           py::arg("threads") = py::none(), R"doc(
The number of replacements replace(text) makes, without making them; threads as for
replace().
)doc")
      .def("finditer", &PyReplacer::FindIter, py::arg("text"), py::kw_only(),
           py::arg("threads") = py::none(), py::keep_alive<0, 1>(), R"doc(
The replacements replace(text) makes, in order, as (start, end, key, replacement):
text[start:end] is replaced by replacement. Positions are in characters for str, in
bytes for bytes; key is the dictionary's key (with ignore_case as the dictionary spells
it), replacement what is written (with keep_case in the case it takes). threads as for
replace(): the matches of a large text are found on threads, then walked in order here.
)doc")
      .def("stream", &PyReplacer::MakeStream, py::keep_alive<0, 1>(), R"doc(
A ReplaceStream: input pushed in pieces of any size converts as replace() of the whole.
)doc")
      .def("replace_stream", &PyReplacer::ReplaceFileObjects, py::arg("src"), py::arg("dst"),
           py::kw_only(), py::arg("chunk_size") = 1 << 20, R"doc(
Converts what src.read(chunk_size) gives until it gives nothing, writing the result by
dst.write(), and returns the number of replacements: for file objects, text or binary,
of any size, in memory that does not grow with them.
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

  // exchange stores the new size and returns the old one in a single step, so that a test can put
  // it back afterwards. The value belongs to the process and applies to every Replacer in it.
  m.def(
      "_set_chunk_bytes", [](size_t bytes) { return chunkBytes.exchange(bytes); }, py::arg("bytes"),
      "For the tests: the bytes of a chunk on threads (0: chosen by the text's size); "
      "returns the one before.");

  // Bound without a constructor, so Python code gets one only from finditer(). __iter__ returns
  // the object itself: a second loop goes on where the first stopped.
  py::class_<Matches>(m, "Matches",
                      "The iterator finditer() gives: (start, end, key, replacement).")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Matches::Next);

  // No constructor is bound here either; stream() is the way to get one.
  py::class_<Stream>(m, "ReplaceStream", R"doc(
A conversion pushed piece by piece (Replacer.stream()): feed(piece) returns what is
decided so far, holding back only the last few bytes, which may still begin a key;
finish() returns the rest and the stream takes a new input. The pieces of one input are
all str or all bytes; what comes back is of their kind, and for str always whole
characters. Joined, the results are replace() of the whole input.
)doc")
      .def("feed", &Stream::Feed, py::arg("piece"))
      .def("finish", &Stream::Finish)
      .def_property_readonly("replacements", &Stream::replacements,
                             "Replacements made since the stream was made.");
}
