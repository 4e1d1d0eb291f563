/*
 * Converts files through a Konwersja that is built at the first Convert and kept for later ones,
 * and tells how each conversion ended as a FileOutcome. Convert holds one process-wide lock
 * throughout, has Prepare move the pairs from keys_ into the converter's tree, runs Konwertuj and,
 * where that fails, has OutcomeOf turn the converter's report into a kind of error and a message.
 * Python is touched only in RaiseFor, so a caller can run Convert without the interpreter lock and
 * raise once it holds the lock again.
 */
#include "python/src/file_conversion.h"

#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "matching/letter_case.h"
#include "python/src/os_error.h"

namespace wordgrist::python {

namespace {

// The converters' shared pool and the tree's class-wide counters.
std::mutex& ConverterLock() {
  // Local to the function, so it is made at the first call, by one thread only, whatever the order
  // in which other statics are set up.
  static std::mutex lock;
  return lock;
}

// With errnum 0 the message is WHAT alone, since there is no system reason to add.
FileOutcome OsError(int errnum, const std::string& file, const std::string& what) {
  FileOutcome o;
  o.error = FileOutcome::Error::kOs;
  o.errnum = errnum;
  o.filename = file;
  // Shown as "[Errno N] WHAT: REASON: 'FILE'".
  o.message = what + (errnum != 0 ? std::string(": ") + std::strerror(errnum) : "");
  return o;
}

FileOutcome Failure(FileOutcome::Error error, std::string message) {
  FileOutcome o;
  o.error = error;
  o.message = std::move(message);
  return o;
}

// Why Konwertuj(src, dst) failed, in the words the command line uses.
FileOutcome OutcomeOf(const ConversionReport& report, const std::string& src,
                      const std::string& dst) {
  using Error = FileOutcome::Error;
  const OutputDetails& output = report.output;
  // The file that the trouble concerns: the backup when the report says the failure was there,
  // otherwise dst itself.
  const std::string target = output.inBackup ? output.backup : dst;
  switch (report.issue) {
    case ConversionIssue::kNone:
      break;
    case ConversionIssue::kOpenInput:
      return OsError(report.error, src, "cannot be opened");
    case ConversionIssue::kReadInput:
      return OsError(report.error, src, "cannot be read");
    case ConversionIssue::kSameFile:
      return Failure(Error::kValue, src + ": is its own output " + dst + "; not converted");
    case ConversionIssue::kOpenOutput:
      // ENOENT and ENOTDIR mean that the path to dst leads nowhere, which is trouble with dst and
      // not with the temporary file. So EACCES with temporaryFailed set speaks of the temporary
      // file, while ENOENT with it set says that dst cannot be created.
      return output.temporaryFailed && report.error != ENOENT && report.error != ENOTDIR
                 ? OsError(report.error, dst, "no temporary file can be made beside it")
                 : OsError(report.error, dst, "cannot be created");
    case ConversionIssue::kWriteOutput:
      return OsError(report.error, target, "cannot be written; nothing left under its name");
    case ConversionIssue::kOutOfMemory:
      return Failure(Error::kMemory,
                     src + ": not converted: the dictionary does not fit in memory");
    case ConversionIssue::kNoBuffers:
      return Failure(Error::kMemory,
                     src + ": not converted: out of memory for the conversion's buffers");
    case ConversionIssue::kNotRegular:
      return Failure(Error::kValue, src + ": is not a regular file");
    case ConversionIssue::kEngine:
      return Failure(Error::kValue, report.detail);
    case ConversionIssue::kReadByRun:
      return Failure(Error::kValue, target + ": would overwrite a file this conversion reads");
    case ConversionIssue::kClosedDescriptor:
      return OsError(EBADF, dst, "names a descriptor that is not open");
    case ConversionIssue::kUnsafeOutput:
      switch (output.unsafe) {
        case UnsafeOutput::kOthersLink:
          return OsError(EACCES, dst,
                         "the symbolic link " + output.link +
                             " is another user's, in a sticky world-writable directory; not "
                             "followed");
        case UnsafeOutput::kOthersFifo:
          return OsError(EACCES, dst,
                         "is another user's FIFO in a sticky world-writable directory; not "
                         "written");
        case UnsafeOutput::kOthersFile:
          return OsError(EACCES, target,
                         "is another user's file in a sticky world-writable directory; not "
                         "replaced");
        case UnsafeOutput::kChangedMeanwhile:
        case UnsafeOutput::kChanged:
        case UnsafeOutput::kNone:
          return OsError(EAGAIN, dst, "changed while it was being opened; not written");
      }
      break;
  }
  // Reached for kNone, or for a value no case names. Convert calls this only after a failure, so
  // the outcome must still be an error.
  return Failure(Error::kValue, src + ": not converted");
}

}  // namespace

// Only stores the pairs; the tree waits for the first Convert, so a Replacer that converts no
// files never builds one.
FileConversion::FileConversion(KeySet keys, const MatchOptions& match)
    : keys_(std::move(keys)), match_(match) {}

FileConversion::~FileConversion() {
  // The converter is reset by hand while the lock is held. Left to the member's own destructor, it
  // would go after hold had released the lock, and would touch the shared pool unguarded.
  const std::lock_guard<std::mutex> hold(ConverterLock());
  converter_.reset();
}

FileOutcome FileConversion::Prepare() {
  using Error = FileOutcome::Error;
  // The tree holds replacements as C strings (keys never hold a NUL).
  for (KeyId i = 0; i < keys_.size(); ++i) {
    // Looked for in all pairs before the tree is begun. Passed as a C string, a replacement of a,
    // NUL, b would end after the a. Pairs are counted from 1 in the message, so i = 0 is pair 1.
    if (keys_.replacement(i).find('\0') != std::string_view::npos) {
      return Failure(Error::kValue, "replace_file: the replacement of pair " +
                                        std::to_string(i + 1) +
                                        " holds a NUL byte, which files are not converted "
                                        "with; use replace or a stream");
    }
  }
  auto converter = std::make_unique<Konwersja>();
  ConversionOptions options;
  options.match = match_;
  options.threads = threads_;
  converter->SetConversionOptions(options);
  // With letter case ignored, keys equal but for case are one key and the pair given
  // first counts, as when a dictionary file is loaded: the tree refuses the later ones
  // once they are spelt alike.
  const bool fold = match_.ignoreCase || match_.keepCase;
  std::string key, replacement;
  for (KeyId i = 0; i < keys_.size(); ++i) {
    key.assign(keys_.key(i));
    if (fold) FoldCase(key.data(), key.size());
    replacement.assign(keys_.replacement(i));
    // Only -3 stops the build. Other results are passed over, among them the refusal of a repeated
    // key, which leaves the earlier pair in force.
    if (converter->DodajDoListy(key.c_str(), replacement.c_str()) == -3) {
      return Failure(Error::kMemory, "replace_file: out of memory for the dictionary");
    }
  }
  // The tree now has the pairs, so the set is emptied rather than kept beside it. This comes last:
  // a Prepare that fails, or throws, leaves keys_ whole and converter_ null, and the next Convert
  // can try again.
  keys_ = KeySet{};
  converter_ = std::move(converter);
  return {};
}

FileOutcome FileConversion::Convert(const std::string& src, const std::string& dst,
                                    unsigned threads) {
  const std::lock_guard<std::mutex> hold(ConverterLock());
  try {
    if (converter_ == nullptr) {
      // Set before Prepare, which reads threads_ for the converter's first options.
      threads_ = threads;
      FileOutcome prepared = Prepare();
      if (prepared.error != FileOutcome::Error::kNone) return prepared;
    } else if (threads != threads_) {
      // New options recompile the tree's pairs at the next conversion.
      ConversionOptions options;
      options.match = match_;
      options.threads = threads;
      converter_->SetConversionOptions(options);
      threads_ = threads;
    }
    // 2 is the one result taken as success. The report of the last conversion is read while the
    // lock is still held, before another thread's Convert can replace it.
    if (converter_->Konwertuj(src.c_str(), dst.c_str()) != 2) {
      return OutcomeOf(converter_->LastConversion(), src, dst);
    }
  } catch (const std::bad_alloc&) {
    return Failure(FileOutcome::Error::kMemory, src + ": not converted: out of memory");
  }
  FileOutcome done;
  done.replacements = converter_->LastConversion().replacements;
  return done;
}

void RaiseFor(const FileOutcome& outcome) {
  namespace py = pybind11;
  switch (outcome.error) {
    case FileOutcome::Error::kOs:
      // Never returns, so control cannot fall into the next case.
      RaiseOsError(outcome.errnum, outcome.message, outcome.filename);
    case FileOutcome::Error::kMemory:
      PyErr_SetString(PyExc_MemoryError, outcome.message.c_str());
      throw py::error_already_set();
    case FileOutcome::Error::kValue:
    case FileOutcome::Error::kNone:
      break;
  }
  // kNone would end here too, as a ValueError with no text, because this function may not return.
  // Callers therefore test for kNone first.
  throw py::value_error(outcome.message);
}

}  // namespace wordgrist::python
