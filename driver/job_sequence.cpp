// The job sequence: the whole run of the program, from the converter's creation to its
// destruction, and the exit status that sums it up.
#include <sys/stat.h>

#include <cerrno>

#include <string>
#include <unordered_map>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/engine_settings.h"
#include "driver/messages.h"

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

void ReportConversion(const ConversionReport& report) {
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
                    report.temporary && report.error != ENOENT && report.error != ENOTDIR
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
  }
}

// Remembers which input each output path was composed for, to warn when a later,
// different input is about to replace an output written moments ago.
class OutputClaims {
 public:
  void Claim(const std::string& output, const std::string& input) {
    auto [it, fresh] = firstInput_.try_emplace(output, input);
    if (fresh || SameFile(it->second, input)) return;
    ReportProblem(FileSubject(input), "warning: its output " + FileSubject(output) +
                                          " is also the output of " + FileSubject(it->second));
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

  int count = CheckArguments(ScanArguments(argc, argv));
  bool wrongParameters = !ArgumentsAcceptable(ARGMASK);
  wrongUsage = wrongParameters;
  ConversionOptions options;
  options.threads = THREADS;
  if (!EngineSettingsFromEnvironment(options)) {
    failed = true;
    count = 0;
  }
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

  OutputClaims claims;
  for (int k = 0; k < count; ++k) {
    int n = GetFirstNr();
    if (n == 0) break;
    CO = argv[n];
    TMP = OutputNameFor(NACO, CO);
    claims.Claim(TMP, CO);
    if (converter.Konwertuj(CO.c_str(), TMP.c_str()) != 2) {
      ReportConversion(converter.LastConversion());
      failed = true;
      // A forced engine that cannot serve the dictionary fails every input alike.
      if (converter.LastConversion().issue == ConversionIssue::kEngine) break;
    }
  }
  return status();
}

}  // namespace wordgrist
