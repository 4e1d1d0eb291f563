// The check of the arguments' kinds, and what it says when they do not add up.
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/messages.h"

namespace wordgrist {

namespace {
constexpr uint8_t kWordFiles = kKeysValue | kReplacementsValue;
constexpr uint8_t kKnownKinds = kFirstInput | kFurtherInput | kOutputValue | kWordFiles;
}  // namespace

namespace {

// What reads standard input, when two things would: one of them would get nothing.
const char* StandardInputClash() {
  const bool pairs = PairsGiven && PAIRS == "-";
  const bool list = FilesFromGiven && FilesFrom == "-";
  if (pairs && list) return "--pairs - and --files-from - cannot both read standard input";
  if (pairs && StdinInput) return "--pairs - and the input - cannot both read standard input";
  if (list && StdinInput) return "--files-from - and the input - cannot both read standard input";
  return nullptr;
}

}  // namespace

bool ArgumentsAcceptable(uint8_t argmask) {
  if ((argmask & ~kKnownKinds) != 0 || !OptionProblems.empty()) return false;
  if (StandardInputClash() != nullptr || (FilesFromNul && !FilesFromGiven)) return false;
  if (KeepPaths && InPlace) return false;
  const bool dictionary =
      PairsGiven ? (argmask & kWordFiles) == 0 : (argmask & kWordFiles) == kWordFiles;
  const bool inputs = (argmask & kFirstInput) != 0 || FilesFromGiven;
  const bool output = (argmask & kOutputValue) != 0;
  if (CheckOnly)
    return dictionary && !inputs && !output && !InPlace && PREVIEW == PreviewKind::kNone;
  if (PREVIEW != PreviewKind::kNone) return dictionary && inputs && !output;
  return dictionary && inputs && (InPlace ? !output : output);
}

int CheckArguments(int count) {
  if (ArgumentsAcceptable(ARGMASK)) return count;
  PrintWrongParameters();
  for (const OptionProblem& problem : OptionProblems) {
    ReportProblem(problem.spelt, problem.reason);
  }
  for (const std::string& option : UnrecognisedOptions) {
    ReportProblem(option, "unrecognised option");
  }
  const bool keys = ARGMASK & kKeysValue, repls = ARGMASK & kReplacementsValue;
  if (PairsGiven && (keys || repls)) {
    ReportProblem("--pairs", keys && repls ? "cannot be given with -I and -O"
                             : keys        ? "cannot be given with -I"
                                           : "cannot be given with -O");
  }
  if (!PairsGiven && !keys) ReportProblem("-I", "no key file given");
  if (!PairsGiven && !repls) ReportProblem("-O", "no replacement file given");
  if (const char* clash = StandardInputClash()) ReportProblem("", clash);
  if (FilesFromNul && !FilesFromGiven) ReportProblem("-0", "is for a --files-from list");
  if (KeepPaths && InPlace) ReportProblem("--keep-paths", "cannot be given with --in-place");
  const bool output = ARGMASK & kOutputValue;
  const bool inputs = (ARGMASK & kFirstInput) || FilesFromGiven;
  if (CheckOnly) {
    if (PREVIEW != PreviewKind::kNone) {
      ReportProblem("--check", "cannot be given with --diff, --list, --count or -l");
    }
    if (output) ReportProblem("--check", "cannot be given with -o");
    if (InPlace) ReportProblem("--check", "cannot be given with --in-place");
    if (inputs) ReportProblem("--check", "takes no input file");
  } else if (PREVIEW != PreviewKind::kNone) {
    if (output) ReportProblem("-o", "cannot be given with --diff, --list, --count or -l");
    if (!inputs) ReportProblem("", "no input file given");
  } else {
    if (InPlace && output) ReportProblem("--in-place", "cannot be given with -o");
    if (!InPlace && !output) ReportProblem("-o", "no output path given");
    if (!inputs) ReportProblem("", "no input file given");
  }
  ReportUsage();
  return 0;
}

}  // namespace wordgrist
