// The job sequence: the whole run of the program, from the converter's creation to its
// destruction, and the exit status that sums it up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <unordered_map>
#include <vector>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/output_file.h"
#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/engine_settings.h"
#include "driver/memory_budget.h"
#include "driver/messages.h"
#include "driver/process_start.h"

namespace wordgrist {

namespace {

const char* DictionaryPath(DictionaryFile file) {
  return file == DictionaryFile::kKeys ? FROM.c_str() : TU.c_str();
}

const char* OtherDictionaryPath(DictionaryFile file) {
  return file == DictionaryFile::kKeys ? TU.c_str() : FROM.c_str();
}

// Says how the load went. After wrong parameters, a dictionary path that is empty was
// simply not given, which the check has already said; its open failure adds nothing.
void ReportLoad(const LoadReport& load, bool wrongParameters) {
  std::string path = DictionaryPath(load.file);
  std::string subject = FileSubject(path);
  std::string word = std::to_string(load.word);
  switch (load.issue) {
    case LoadIssue::kNone:
      return;
    case LoadIssue::kOpenFailed:
      if (wrongParameters && path.empty()) return;
      ReportProblem(subject, SystemReason(load.error, "cannot be opened"));
      return;
    case LoadIssue::kReadFailed:
      ReportProblem(subject, SystemReason(load.error, "cannot be read"));
      return;
    case LoadIssue::kWordTooLong:
      ReportProblem(subject, "word " + word + " is longer than 255 bytes; nothing converted");
      return;
    case LoadIssue::kOutOfMemory:
      ReportProblem(subject, "out of memory at word " + word + "; nothing converted");
      return;
    case LoadIssue::kUnterminatedWord:
      ReportProblem(subject, "warning: word " + word + " has no closing NUL byte; left out");
      return;
    case LoadIssue::kUnpairedWords:
      ReportProblem(subject, "warning: words from " + word + " on have no partner in " +
                                 FileSubject(OtherDictionaryPath(load.file)) + "; left out");
      return;
  }
}

// readFiles: how the messages name each file the run reads, in the order given to
// OutputFile::GuardFiles.
void ReportConversion(const ConversionReport& report, const std::vector<std::string>& readFiles) {
  const OutputDetails& output = report.output;
  switch (report.issue) {
    case ConversionIssue::kNone:
      return;
    case ConversionIssue::kOpenInput:
      ReportProblem(FileSubject(CO), SystemReason(report.error, "cannot be opened"));
      return;
    case ConversionIssue::kReadInput:
      ReportProblem(FileSubject(CO), SystemReason(report.error, "cannot be read"));
      return;
    case ConversionIssue::kSameFile:
      ReportProblem(FileSubject(CO), "is its own output " + FileSubject(TMP) + "; skipped");
      return;
    case ConversionIssue::kOpenOutput:
      // Where the directory exists but refused the temporary, the output itself may be
      // writable: say so, or "Permission denied" would send the user to the wrong file.
      ReportProblem(FileSubject(TMP),
                    output.temporaryFailed && report.error != ENOENT && report.error != ENOTDIR
                        ? "no temporary file can be made beside it: " + SystemReason(report.error)
                        : SystemReason(report.error, "cannot be created"));
      return;
    case ConversionIssue::kOutOfMemory:
      ReportProblem(FileSubject(CO), "not converted: the dictionary does not fit in memory");
      return;
    case ConversionIssue::kWriteOutput:
      ReportProblem(FileSubject(TMP), SystemReason(report.error, "cannot be written"));
      return;
    case ConversionIssue::kEngine:
      ReportProblem("WORDGRIST_ENGINE", report.detail + "; nothing converted");
      return;
    case ConversionIssue::kReadByRun:
      ReportProblem(FileSubject(TMP), "would overwrite " + readFiles.at(output.guarded) +
                                          ", which this run reads; " + FileSubject(CO) +
                                          " not converted");
      return;
    case ConversionIssue::kClosedDescriptor:
      ReportProblem(FileSubject(TMP), NotOpenReason(output.descriptor));
      return;
    case ConversionIssue::kUnsafeOutput:
      switch (output.unsafe) {
        case UnsafeOutput::kOthersLink:
          ReportProblem(FileSubject(TMP), "the symbolic link " + FileSubject(output.link) +
                                              " is another user's, in a sticky world-writable "
                                              "directory; not followed");
          return;
        case UnsafeOutput::kOthersFifo:
          ReportProblem(FileSubject(TMP),
                        "is another user's FIFO in a sticky world-writable directory; not written");
          return;
        case UnsafeOutput::kOthersFile:
          ReportProblem(
              FileSubject(TMP),
              "is another user's file in a sticky world-writable directory; not replaced");
          return;
        case UnsafeOutput::kChanged:
        case UnsafeOutput::kNone:
          ReportProblem(FileSubject(TMP), "changed while it was being opened; not written");
          return;
      }
      return;
  }
}

std::string Owner(uid_t uid, gid_t gid) {
  return std::to_string(uid) + ":" + std::to_string(gid);
}

// What a replacement that went through could not keep of the file it replaced.
void ReportReplacementWarnings(const OutputDetails& output) {
  if (output.ownerLost || output.groupLost) {
    const char* what = !output.groupLost   ? "owner"
                       : !output.ownerLost ? "group"
                                           : "owner and group";
    ReportProblem(FileSubject(TMP), std::string("warning: its ") + what +
                                        " could not be kept: it now belongs to " +
                                        Owner(output.uidNow, output.gidNow) + ", not " +
                                        Owner(output.uidWas, output.gidWas));
  }
  if (output.setIdCleared != 0) {
    const char* bits = output.setIdCleared == (S_ISUID | S_ISGID)
                           ? "set-user-ID and set-group-ID bits were"
                       : output.setIdCleared == S_ISUID ? "set-user-ID bit was"
                                                        : "set-group-ID bit was";
    ReportProblem(FileSubject(TMP), std::string("warning: its ") + bits + " cleared");
  }
  if (output.aclError != 0) {
    ReportProblem(FileSubject(TMP), "warning: its access ACL could not be copied (" +
                                        SystemReason(output.aclError) +
                                        "); group and others now have no access to it");
  }
}

// Whether an output path is the standard output: a name of descriptor 1, or a path that
// leads to the file descriptor 1 was open on at start.
bool IsStandardOutput(const std::string& path) {
  if (path.empty()) return false;
  if (OutputFile::NamedDescriptor(path) == STDOUT_FILENO) return true;
  struct stat out, st;
  return OutputFile::WasInherited(STDOUT_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
         stat(path.c_str(), &st) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// Whether any output of this command line is the standard output.
bool WritesStandardOutput(int argc, const char* const argv[]) {
  if (NACO.find('*') == std::string::npos) return IsStandardOutput(NACO);
  for (int i = 1; i < argc; ++i) {
    if (InputMask.Contains(i) && IsStandardOutput(OutputNameFor(NACO, argv[i]))) return true;
  }
  return false;
}

// Remembers which input each output path was written for, to warn when a later,
// different input is about to replace an output written moments ago.
class OutputClaims {
 public:
  void WarnOfClash(const std::string& output, const std::string& input) const {
    auto it = firstInput_.find(output);
    if (it == firstInput_.end() || SameFile(it->second, input)) return;
    ReportProblem(FileSubject(input), "warning: its output " + FileSubject(output) +
                                          " is also the output of " + FileSubject(it->second));
  }
  void Claim(const std::string& output, const std::string& input) {
    firstInput_.try_emplace(output, input);
  }

 private:
  // The same input named twice, however spelt, is no clash.
  static bool SameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  std::unordered_map<std::string, std::string> firstInput_;
};

}  // namespace

int RunWordgrist(int argc, const char* const argv[]) {
  // The converter comes first, since it creates the memory pool, and, being a local, is
  // destroyed last, when everything else is done.
  Konwersja converter;
  bool wrongUsage = false;
  bool failed = false;
  auto status = [&] { return wrongUsage ? kExitWrongUsage : failed ? kExitFailed : kExitOk; };

  int count = ScanArguments(argc, argv);
  // Converted data on standard output must not have a message in their midst.
  SendMessagesToStandardError(WritesStandardOutput(argc, argv));
  count = CheckArguments(count);
  bool wrongParameters = !ArgumentsAcceptable(ARGMASK);
  wrongUsage = wrongParameters;
  ConversionOptions options;
  options.threads = THREADS;
  if (!EngineSettingsFromEnvironment(options)) {
    failed = true;
    count = 0;
  }
  // A dictionary too large for the machine ends in a clear "out of memory" from the
  // loader or the compiler, not in the kernel's killing the process half-way.
  const uint64_t budget = MemoryBudget();
  SetPoolLimit(Konwersja::poolHeader, budget);
  options.memoryBudget = budget;
  converter.SetConversionOptions(options);

  // Loaded even after wrong parameters, so that a broken dictionary is reported in the
  // same run as a broken command line.
  converter.CreateDCT(FROM.c_str(), TU.c_str());
  const LoadReport& load = converter.LastLoad();
  ReportLoad(load, wrongParameters);
  if (load.Fatal()) failed = true;

  if (converter.Root == nullptr) {
    PrintEmptyDictionary();
    failed = true;
    if (!load.Fatal()) ReportProblem(FileSubject(FROM), "the dictionary holds no key");
    return status();
  }

  if ((ARGMASK & kFurtherInput) && NACO.find('*') == std::string::npos) {
    count = 0;
    PrintNeedOutputMask();
    ReportProblem(FileSubject(NACO), "several input files need an output mask holding '*'");
    wrongUsage = true;
  }

  // A dictionary cut short by an error would convert without some of its keys: output
  // that looks right and is not.
  if (load.Fatal()) count = 0;

  // No output may overwrite a file the run reads, whether read already or still to come:
  // all of them are known before the first conversion.
  std::vector<std::string> readPaths = {FROM, TU};
  std::vector<std::string> readFiles = {"the key file " + FileSubject(FROM),
                                        "the replacement file " + FileSubject(TU)};
  if (count > 0) {
    for (int i = 1; i < argc; ++i) {
      if (!InputMask.Contains(i)) continue;
      readPaths.emplace_back(argv[i]);
      readFiles.push_back("input " + FileSubject(argv[i]));
    }
    OutputFile::GuardFiles(readPaths);
    // Compiled before the first input is touched, and the tree given back first: its
    // pairs are all the engines need, and the two never take memory at once.
    if (!converter.PrepareConversion(true)) {
      const ConversionReport& report = converter.LastConversion();
      if (report.issue == ConversionIssue::kEngine) {
        ReportProblem("WORDGRIST_ENGINE", report.detail + "; nothing converted");
      } else {
        ReportProblem(FileSubject(FROM),
                      "the dictionary's engines do not fit in memory; nothing converted");
      }
      failed = true;
      return status();
    }
  }

  OutputClaims claims;
  for (int k = 0; k < count; ++k) {
    int n = GetFirstNr();
    if (n == 0) break;
    CO = argv[n];
    TMP = OutputNameFor(NACO, CO);
    claims.WarnOfClash(TMP, CO);
    // A closed standard input holds /dev/null now, which would convert as an empty file.
    if (int fd = OutputFile::NamedDescriptor(CO); fd >= 0 && !OutputFile::WasInherited(fd)) {
      ReportProblem(FileSubject(CO), NotOpenReason(fd));
      failed = true;
      continue;
    }
    if (converter.Konwertuj(CO.c_str(), TMP.c_str()) != 2) {
      ReportConversion(converter.LastConversion(), readFiles);
      failed = true;
      // A forced engine that cannot serve the dictionary fails every input alike.
      if (converter.LastConversion().issue == ConversionIssue::kEngine) break;
    } else {
      ReportReplacementWarnings(converter.LastConversion().output);
      claims.Claim(TMP, CO);
    }
  }
  return status();
}

}  // namespace wordgrist
