// ConversionReport: why the last Konwertuj call failed, for the caller's message, and what
// a conversion that succeeded could not keep of the file it replaced.
#ifndef WORDGRIST_CONVERSION_CONVERSION_REPORT_H_
#define WORDGRIST_CONVERSION_CONVERSION_REPORT_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace wordgrist {

enum class ConversionIssue {
  kNone,
  kOpenInput,         // the input could not be opened (errno)
  kReadInput,         // the input could not be read, e.g. a directory or an I/O error (errno)
  kOpenOutput,        // the output (or its temporary file) could not be created (errno)
  kWriteOutput,       // writing, flushing, closing or renaming the output failed (errno)
  kSameFile,          // the output is the input itself; converting would destroy it
  kOutOfMemory,       // the dictionary could not be compiled for matching
  kReadByRun,         // the output is another file this run reads (OutputDetails::guarded)
  kClosedDescriptor,  // the output names a descriptor not open at start (::descriptor)
  kUnsafeOutput,      // the output is not where the user could have written it (::unsafe)
  kEngine,            // the engine the options force cannot serve this dictionary (detail)
  kNotRegular,        // converting in place: the input is no regular file (or a descriptor)
  kNoBuffers,         // no memory for the one buffer a conversion needs at the least
};

// Why an output was judged unsafe to write.
enum class UnsafeOutput {
  kNone,
  kOthersLink,        // a link of another user's in a sticky world-writable directory
  kOthersFifo,        // a FIFO of another user's there
  kOthersFile,        // a regular file of another user's there
  kChanged,           // what was opened is not what was checked
  kChangedMeanwhile,  // in place: the input was replaced or written while it was converted
};

// What the output side found beyond success or failure.
struct OutputDetails {
  bool temporaryFailed = false;  // kOpenOutput: the temporary beside the output failed
  size_t guarded = 0;            // kReadByRun: index of the path given to RunFiles::Guard
  int descriptor = -1;           // kClosedDescriptor, kNotRegular: the descriptor named
  UnsafeOutput unsafe = UnsafeOutput::kNone;
  std::string link;  // kOthersLink: the link, spelt as the path led to it
  // Converting in place with a backup: the issue (kReadByRun, kUnsafeOutput, kOpenOutput,
  // kWriteOutput) concerns the backup NAME+SUFFIX, spelt as the path led to it.
  bool inBackup = false;
  std::string backup;

  // The output took its name by a rename: a regular file written whole, which a later
  // output of the same name would replace rather than add to.
  bool renamed = false;
  // The output was the file it would replace, byte for byte: that file was left alone.
  bool unchanged = false;

  // A replacement that succeeded, and what it could not carry over.
  bool ownerLost = false;
  bool groupLost = false;
  uid_t uidWas = 0, uidNow = 0;
  gid_t gidWas = 0, gidNow = 0;
  mode_t setIdCleared = 0;  // S_ISUID and S_ISGID, as the replaced file had them
  int aclError = 0;         // errno: the access ACL was not copied; group and others shut out
};

struct ConversionReport {
  ConversionIssue issue = ConversionIssue::kNone;
  int error = 0;              // errno, where the system gave one
  OutputDetails output;       // the output side's findings
  uint64_t bytesRead = 0;     // input bytes consumed
  uint64_t bytesWritten = 0;  // output bytes produced
  uint64_t replacements = 0;  // keys replaced
  bool changed = false;       // Preview::kChanges: the output differs from the input
  std::string detail;         // kEngine: which engine and why
  // Threads asked for and, when memory for their buffers could not all be had, the
  // fewer the input was converted on (1: on the calling thread alone); 0 when all ran.
  unsigned threadsWanted = 0;
  unsigned threadsUsed = 0;
  // The workers the input was converted on; 1: the calling thread alone.
  unsigned threads = 1;
  // A preview's lines made on those workers: the memory they took at their most.
  uint64_t linesHeld = 0;

  // True when the problem lies with the input file, false when with the output.
  bool InputSide() const {
    return issue == ConversionIssue::kOpenInput || issue == ConversionIssue::kReadInput ||
           issue == ConversionIssue::kSameFile;
  }
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CONVERSION_REPORT_H_
