// The check of the arguments' kinds, and what it says when they do not add up.
#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/messages.h"

namespace wordgrist {

namespace {
// Together 0x0C. Comparing the masked bits with the whole value demands both -I and -O, while
// comparing them with 0 demands neither; 0x04 alone, a key file without replacements, passes
// neither test.
constexpr uint8_t kWordFiles = kKeysValue | kReplacementsValue;
// Comes to 0x1F, so kUnknownOption (0x80) is the scan's one bit outside it, and a single
// unrecognised option refuses the run.
constexpr uint8_t kKnownKinds = kFirstInput | kFurtherInput | kOutputValue | kWordFiles;
}  // namespace

namespace {

// What reads standard input, when two things would: one of them would get nothing.
const char* StandardInputClash() {
  // An option that was not given compares unequal to "-". The pairs are tried in turn and the
  // first clash is returned, so when all three sources are "-" just the two options are named.
  const bool pairs = Options.pairs == "-";
  const bool list = Options.filesFrom == "-";
  if (pairs && list) return "--pairs - and --files-from - cannot both read standard input";
  if (pairs && StdinInput) return "--pairs - and the input - cannot both read standard input";
  if (list && StdinInput) return "--files-from - and the input - cannot both read standard input";
  return nullptr;
}

}  // namespace

// Decides without printing. CheckArguments goes over the same conditions again to name the causes,
// so a rule changed here has to be changed there too, or a refused run gets no line saying why.
bool ArgumentsAcceptable(uint8_t argmask) {
  if ((argmask & ~kKnownKinds) != 0 || !OptionProblems.empty()) return false;
  if (StandardInputClash() != nullptr || (Options.filesFromNul && !Options.filesFrom)) return false;
  if (Options.keepPaths && Options.inPlace) return false;
  // --compiled stands for -I and -O or --pairs; --compile needs them.
  const bool wordFiles =
      Options.pairs ? (argmask & kWordFiles) == 0 : (argmask & kWordFiles) == kWordFiles;
  // With --pairs and a stray -I the mask holds 0x04, so wordFiles is false and the run is refused.
  const bool dictionary = Options.compiled
                              ? (argmask & kWordFiles) == 0 && !Options.pairs && !Options.compile
                              : wordFiles;
  // A list counts as input even when no input stands on the command line, so kFirstInput may be
  // unset in an accepted run.
  const bool inputs = (argmask & kFirstInput) != 0 || Options.filesFrom;
  const bool output = (argmask & kOutputValue) != 0;
  if (Options.compile) {
    // What passes here has ARGMASK 0x0C, or 0 with --pairs.
    return dictionary && !inputs && !output && !Options.inPlace && !Options.checkOnly &&
           Options.preview == PreviewKind::kNone;
  }
  if (Options.checkOnly)
    return dictionary && !inputs && !output && !Options.inPlace &&
           Options.preview == PreviewKind::kNone;
  if (Options.preview != PreviewKind::kNone) return dictionary && inputs && !output;
  // A plain conversion needs -o: 0x0F passes, 0x0D passes only with --in-place.
  return dictionary && inputs && (Options.inPlace ? !output : output);
}

// An accepted run can also yield 0, as --check does or --files-from without input arguments, so 0
// alone does not mean refusal.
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
  // Tested before --pairs, so that a stray -I beside both options is reported once, against
  // --compiled.
  if (Options.compiled) {
    if (Options.compile) ReportProblem("--compiled", "cannot be given with --compile");
    if (Options.pairs) ReportProblem("--compiled", "cannot be given with --pairs");
    if (keys || repls) {
      ReportProblem("--compiled", keys && repls ? "cannot be given with -I and -O"
                                  : keys        ? "cannot be given with -I"
                                                : "cannot be given with -O");
    }
  } else if (Options.pairs && (keys || repls)) {
    ReportProblem("--pairs", keys && repls ? "cannot be given with -I and -O"
                             : keys        ? "cannot be given with -I"
                                           : "cannot be given with -O");
  }
  // Either option replaces both word files, so their absence is then no problem to report.
  const bool dictionaryFiles = Options.pairs || Options.compiled;
  if (!dictionaryFiles && !keys) ReportProblem("-I", "no key file given");
  if (!dictionaryFiles && !repls) ReportProblem("-O", "no replacement file given");
  // The empty subject is for problems that belong to no single argument.
  if (const char* clash = StandardInputClash()) ReportProblem("", clash);
  if (Options.filesFromNul && !Options.filesFrom) ReportProblem("-0", "is for a --files-from list");
  if (Options.keepPaths && Options.inPlace)
    ReportProblem("--keep-paths", "cannot be given with --in-place");
  const bool output = ARGMASK & kOutputValue;
  const bool inputs = (ARGMASK & kFirstInput) || Options.filesFrom;
  // The modes are tried in the same order as in ArgumentsAcceptable, so --compile with --check is
  // reported once, under --compile.
  if (Options.compile) {
    if (Options.checkOnly) ReportProblem("--compile", "cannot be given with --check");
    if (Options.preview != PreviewKind::kNone) {
      ReportProblem("--compile", "cannot be given with --diff, --list, --count or -l");
    }
    if (output) ReportProblem("--compile", "cannot be given with -o");
    if (Options.inPlace) ReportProblem("--compile", "cannot be given with --in-place");
    if (inputs) ReportProblem("--compile", "takes no input file");
  } else if (Options.checkOnly) {
    if (Options.preview != PreviewKind::kNone) {
      ReportProblem("--check", "cannot be given with --diff, --list, --count or -l");
    }
    if (output) ReportProblem("--check", "cannot be given with -o");
    if (Options.inPlace) ReportProblem("--check", "cannot be given with --in-place");
    if (inputs) ReportProblem("--check", "takes no input file");
  } else if (Options.preview != PreviewKind::kNone) {
    if (output) ReportProblem("-o", "cannot be given with --diff, --list, --count or -l");
    if (!inputs) ReportProblem("", "no input file given");
  } else {
    if (Options.inPlace && output) ReportProblem("--in-place", "cannot be given with -o");
    if (!Options.inPlace && !output) ReportProblem("-o", "no output path given");
    if (!inputs) ReportProblem("", "no input file given");
  }
  ReportUsage();
  return 0;
}

}  // namespace wordgrist
