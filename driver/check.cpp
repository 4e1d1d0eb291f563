// The check of the arguments' kinds, and what it says when they do not add up.
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/messages.h"

namespace wordgrist {

namespace {
constexpr uint8_t kAllOptions = kOutputValue | kKeysValue | kReplacementsValue;
}  // namespace

bool ArgumentsAcceptable(uint8_t argmask) {
  return (argmask == (kFirstInput | kAllOptions) ||
          argmask == (kFirstInput | kFurtherInput | kAllOptions)) &&
         !BadThreads;
}

int CheckArguments(int count) {
  if (ArgumentsAcceptable(ARGMASK)) return count;
  PrintWrongParameters();
  if (BadThreads) {
    ReportProblem("--threads", THREADS_VALUE.empty()
                                   ? "no number of threads given"
                                   : "\"" + THREADS_VALUE + "\" is no number from 1 to 1024");
  }
  for (const std::string& option : UnrecognisedOptions) {
    ReportProblem(option, "unrecognised option");
  }
  if (!(ARGMASK & kKeysValue)) ReportProblem("-I", "no key file given");
  if (!(ARGMASK & kReplacementsValue)) ReportProblem("-O", "no replacement file given");
  if (!(ARGMASK & kOutputValue)) ReportProblem("-o", "no output path given");
  if (!(ARGMASK & kFirstInput)) ReportProblem("", "no input file given");
  ReportUsage();
  return 0;
}

}  // namespace wordgrist
