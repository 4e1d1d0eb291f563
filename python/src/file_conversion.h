// FileConversion: Replacer.replace_file, by the very converter the command line converts
// files with (Konwersja::Konwertuj), so that a file converted from Python has every
// guarantee a file converted by the program has: the output appears under its name only
// when complete (else nothing is left there and a file it would replace stays as it
// was), the input is never its own output, the sticky-directory rules hold, and large
// inputs are converted on many threads.
//
// The converter keeps its dictionary as a character tree in a memory pool that every
// converter of the process shares, without locks of its own: every converter here is
// built, used and destroyed under one lock, so that threads converting files through
// different Replacers take turns. Its tree is made of the Replacer's pairs at the
// first replace_file and kept, with its compiled engines, for the calls after.
//
//   FileConversion files(std::move(keysCopy), options);
//   FileOutcome outcome = files.Convert("in.txt", "out.txt", 0);   // without the GIL
//   if (outcome.error != FileOutcome::Error::kNone) RaiseFor(outcome);   // with the GIL
#ifndef WORDGRIST_PYTHON_FILE_CONVERSION_H_
#define WORDGRIST_PYTHON_FILE_CONVERSION_H_

#include <cstdint>
#include <memory>
#include <string>

#include <wordgrist/key_set.h>
#include <wordgrist/options.h>

namespace wordgrist {
class Konwersja;
}

namespace wordgrist::python {

// How a conversion ended, to be raised as a Python exception where it failed.
struct FileOutcome {
  enum class Error { kNone, kOs, kValue, kMemory } error = Error::kNone;
  int errnum = 0;        // kOs: errno
  std::string message;   // what failed, naming the file
  std::string filename;  // kOs: the file concerned
  uint64_t replacements = 0;
};

class FileConversion {
 public:
  FileConversion(KeySet keys, const MatchOptions& match);
  ~FileConversion();
  FileConversion(const FileConversion&) = delete;
  FileConversion& operator=(const FileConversion&) = delete;

  // Converts src into dst on threads threads (0: one per processor). Safe to call from
  // many threads at once; needs no interpreter lock.
  FileOutcome Convert(const std::string& src, const std::string& dst, unsigned threads);

 private:
  // Makes converter_ from keys_ on first use. kNone, or why it cannot be made.
  FileOutcome Prepare();

  KeySet keys_;  // until the converter is made
  MatchOptions match_;
  std::unique_ptr<Konwersja> converter_;
  unsigned threads_ = 0;  // what converter_'s options hold
};

// Raises outcome's error as a Python exception (OSError with errno and file name,
// ValueError, MemoryError). Needs the interpreter lock.
[[noreturn]] void RaiseFor(const FileOutcome& outcome);

}  // namespace wordgrist::python

#endif  // WORDGRIST_PYTHON_FILE_CONVERSION_H_
