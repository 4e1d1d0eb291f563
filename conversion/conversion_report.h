// ConversionReport: why the last Konwertuj call failed, for the caller's message.
#ifndef WORDGRIST_CONVERSION_CONVERSION_REPORT_H_
#define WORDGRIST_CONVERSION_CONVERSION_REPORT_H_

#include <cstdint>
#include <string>

namespace wordgrist {

enum class ConversionIssue {
  kNone,
  kOpenInput,    // the input could not be opened (errno)
  kReadInput,    // the input could not be read, e.g. a directory or an I/O error (errno)
  kOpenOutput,   // the output (or its temporary file) could not be created (errno)
  kWriteOutput,  // writing, flushing, closing or renaming the output failed (errno)
  kSameFile,     // the output is the input itself; converting would destroy it
  kOutOfMemory,  // the dictionary could not be compiled for matching
  kEngine,       // the engine the options force cannot serve this dictionary (detail)
};

struct ConversionReport {
  ConversionIssue issue = ConversionIssue::kNone;
  int error = 0;              // errno, where the system gave one
  bool temporary = false;     // kOpenOutput: the temporary beside the output failed
  uint64_t bytesRead = 0;     // input bytes consumed
  uint64_t bytesWritten = 0;  // output bytes produced
  uint64_t replacements = 0;  // keys replaced
  std::string detail;         // kEngine: which engine and why

  // True when the problem lies with the input file, false when with the output.
  bool InputSide() const {
    return issue == ConversionIssue::kOpenInput || issue == ConversionIssue::kReadInput ||
           issue == ConversionIssue::kSameFile;
  }
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CONVERSION_REPORT_H_
