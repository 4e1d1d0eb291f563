#include "driver/option_table.h"

#include <algorithm>
#include <array>
#include <string>

#include "driver/command_line.h"
#include "driver/diagnostics.h"

namespace wordgrist {

namespace {

constexpr unsigned kMostThreads = 1024;

// A later value of an option replaces an earlier one, and with it what was wrong with it.
void Refuse(const OptionSpec& option, std::string_view spelt, std::string reason) {
  OptionProblems.push_back({&option, std::string(spelt), std::move(reason)});
}
void Forget(const OptionSpec& option) {
  std::erase_if(OptionProblems, [&](const OptionProblem& p) { return p.option == &option; });
}

// A flag given as --name=VALUE.
bool RefusedValue(const OptionSpec& option, std::string_view spelt, const char* value) {
  Forget(option);
  if (value == nullptr) return false;
  Refuse(option, spelt, "takes no value");
  return true;
}

void TakePairs(const OptionSpec& option, std::string_view, const char* value) {
  Forget(option);
  PAIRS = value;
  PairsGiven = true;
}

void TakeInPlace(const OptionSpec& option, std::string_view spelt, const char* value) {
  Forget(option);
  InPlace = true;
  InPlaceSuffix = value == nullptr ? "" : value;
  // NAME+SUFFIX must stay beside NAME.
  if (InPlaceSuffix.find('/') != std::string::npos) {
    Refuse(option, spelt, "the suffix " + QuoteValue(InPlaceSuffix) + " holds a '/'");
  }
}

// A number from 1 to kMostThreads.
void TakeThreads(const OptionSpec& option, std::string_view spelt, const char* value) {
  Forget(option);
  const std::string_view digits(value);
  unsigned n = 0;
  bool ok = !digits.empty() && digits.size() <= 4;
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  ok = ok && n >= 1 && n <= kMostThreads;
  THREADS = ok ? n : 0;
  if (!ok) {
    Refuse(option, spelt,
           digits.empty() ? "no number of threads given"
                          : QuoteValue(digits) + " is no number from 1 to 1024");
  }
}

void TakeCheck(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) CheckOnly = true;
}

void TakeWords(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) WholeWords = true;
}

// One preview a run; a second, different one is refused by the name it was given.
void TakePreview(const OptionSpec& option, std::string_view spelt, const char* value,
                 PreviewKind kind) {
  if (RefusedValue(option, spelt, value)) return;
  if (PREVIEW != PreviewKind::kNone && PREVIEW != kind) {
    Refuse(option, spelt, "cannot be given with another of --diff, --list, --count and -l");
    return;
  }
  PREVIEW = kind;
}

void TakeDiff(const OptionSpec& option, std::string_view spelt, const char* value) {
  TakePreview(option, spelt, value, PreviewKind::kDiff);
}

void TakeList(const OptionSpec& option, std::string_view spelt, const char* value) {
  TakePreview(option, spelt, value, PreviewKind::kList);
}

void TakeCount(const OptionSpec& option, std::string_view spelt, const char* value) {
  TakePreview(option, spelt, value, PreviewKind::kCount);
}

void TakeFiles(const OptionSpec& option, std::string_view spelt, const char* value) {
  TakePreview(option, spelt, value, PreviewKind::kFiles);
}

void TakeIgnoreCase(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) IgnoreCase = true;
}

void TakeKeepCase(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) KeepCase = true;
}

void TakeStats(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) ShowStats = true;
}

void TakeRecursive(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) Recursive = true;
}

void TakeKeepPaths(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) KeepPaths = true;
}

void TakeNul(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) FilesFromNul = true;
}

// Repeatable: every pattern counts, in the order given.
void TakeInclude(const OptionSpec&, std::string_view, const char* value) {
  PathFilters.push_back({true, value});
}

void TakeExclude(const OptionSpec&, std::string_view, const char* value) {
  PathFilters.push_back({false, value});
}

void TakeFilesFrom(const OptionSpec& option, std::string_view, const char* value) {
  Forget(option);
  FilesFrom = value;
  FilesFromGiven = true;
}

void TakeProgress(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) PROGRESS = ProgressMode::kOn;
}

void TakeNoProgress(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value)) PROGRESS = ProgressMode::kOff;
}

// The first of --help and --version wins, wherever it stands.
void TakeHelp(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value) && REQUEST == InfoRequest::kNone) {
    REQUEST = InfoRequest::kHelp;
  }
}

void TakeVersion(const OptionSpec& option, std::string_view spelt, const char* value) {
  if (!RefusedValue(option, spelt, value) && REQUEST == InfoRequest::kNone) {
    REQUEST = InfoRequest::kVersion;
  }
}

using V = OptionValue;

const std::array kOptions = {
    OptionSpec{"-I", nullptr, V::kNext, "KEYFILE", "no key file given",
               "the key file: words, each closed by a NUL byte", kArgKeys, nullptr},
    OptionSpec{"-O", nullptr, V::kNext, "REPLACEMENTFILE", "no replacement file given",
               "the replacement file: its n-th word replaces the n-th key", kArgReplacements,
               nullptr},
    OptionSpec{nullptr, "--pairs", V::kNext, "FILE", "no pairs file given",
               "the dictionary as lines KEY<TAB>REPLACEMENT, with the escapes \\t \\n \\r "
               "\\\\ and \\xHH, in place of -I and -O",
               kArgOption, TakePairs},
    OptionSpec{"-o", nullptr, V::kNext, "OUTPUT", "no output path given",
               "the output file ('-': standard output), or with several inputs a mask whose "
               "first '*' becomes each input's file name",
               kArgOutput, nullptr},
    OptionSpec{nullptr, "--in-place", V::kAttached, "SUFFIX", nullptr,
               "convert each input into itself, in place of -o; with =SUFFIX keep the "
               "original as NAME+SUFFIX",
               kArgOption, TakeInPlace},
    OptionSpec{nullptr, "--words", V::kNone, nullptr, nullptr,
               "replace a key only where it neither starts nor ends inside a word (word "
               "bytes: letters, digits, '_' and 0x80-0xFF)",
               kArgOption, TakeWords},
    OptionSpec{"-i", "--ignore-case", V::kNone, nullptr, nullptr,
               "a key also matches text that differs from it only in letter case (ASCII "
               "letters and the UTF-8 letters whose forms are of one length); keys equal "
               "but for case are one key, the first pair counting",
               kArgOption, TakeIgnoreCase},
    OptionSpec{nullptr, "--keep-case", V::kNone, nullptr, nullptr,
               "as -i, and a replacement takes the case pattern of the text it replaces: "
               "colour -> color makes Colour Color and COLOUR COLOR (mixed case: as written)",
               kArgOption, TakeKeepCase},
    OptionSpec{"-j", "--threads", V::kNext, "N", "no number of threads given",
               "convert each input on N threads (1 to 1024; by default one per processor)",
               kArgOption, TakeThreads},
    OptionSpec{nullptr, "--diff", V::kNone, nullptr, nullptr,
               "write nothing, but show on standard output what would change, as a "
               "unified diff of each input against its conversion that patch -p0 applies "
               "(an input holding a NUL byte: one line saying it differs)",
               kArgOption, TakeDiff},
    OptionSpec{nullptr, "--list", V::kNone, nullptr, nullptr,
               "write nothing, but show each replacement as NAME:LINE:COLUMN: KEY -> "
               "REPLACEMENT (the column in bytes, from 1)",
               kArgOption, TakeList},
    OptionSpec{nullptr, "--count", V::kNone, nullptr, nullptr,
               "write nothing, but show NAME:N, the replacements in each input", kArgOption,
               TakeCount},
    OptionSpec{"-l", "--files-with-matches", V::kNone, nullptr, nullptr,
               "write nothing, but show the name of each input that would change", kArgOption,
               TakeFiles},
    OptionSpec{"-r", "--recursive", V::kNone, nullptr, nullptr,
               "a folder among the inputs stands for the regular files under it, in name "
               "order; links met inside it, to files or folders, are not followed",
               kArgOption, TakeRecursive},
    OptionSpec{nullptr, "--include", V::kNext, "GLOB", "no pattern given",
               "convert only the inputs whose path under their folder (a named input: its "
               "name), or a part of it after a '/', matches GLOB ('*', '?', '[...]' match "
               "'/' too; '\\' quotes); may be repeated",
               kArgOption, TakeInclude},
    OptionSpec{nullptr, "--exclude", V::kNext, "GLOB", "no pattern given",
               "skip such inputs; of several --include and --exclude the last that matches "
               "decides, and when none does an input is skipped only if the first is "
               "--include",
               kArgOption, TakeExclude},
    OptionSpec{nullptr, "--files-from", V::kNext, "FILE", "no list of inputs given",
               "read more inputs from FILE ('-': standard input), one a line, after those "
               "on the command line",
               kArgOption, TakeFilesFrom},
    OptionSpec{"-0", "--null", V::kNone, nullptr, nullptr,
               "the names in the --files-from list each end in a NUL byte, not a newline",
               kArgOption, TakeNul},
    OptionSpec{nullptr, "--keep-paths", V::kNone, nullptr, nullptr,
               "the mask's '*' stands for each input's path as given (relative, with no "
               "'..'), not its file name; the folders are made as needed",
               kArgOption, TakeKeepPaths},
    OptionSpec{nullptr, "--check", V::kNone, nullptr, nullptr,
               "load the dictionary, report its pairs and every problem in it, and convert "
               "nothing (exit status 0 when there is none)",
               kArgOption, TakeCheck},
    OptionSpec{nullptr, "--stats", V::kNone, nullptr, nullptr,
               "after the run, the bytes read and written and the replacements of each "
               "input, and the time taken",
               kArgOption, TakeStats},
    OptionSpec{nullptr, "--progress", V::kNone, nullptr, nullptr,
               "show the progress of each input (by default when standard error is a "
               "terminal and the run has taken two seconds)",
               kArgOption, TakeProgress},
    OptionSpec{nullptr, "--no-progress", V::kNone, nullptr, nullptr, "never show progress",
               kArgOption, TakeNoProgress},
    OptionSpec{nullptr, "--help", V::kNone, nullptr, nullptr, "show this help and exit", kArgOption,
               TakeHelp},
    OptionSpec{nullptr, "--version", V::kNone, nullptr, nullptr, "show the version and exit",
               kArgOption, TakeVersion},
};

}  // namespace

std::span<const OptionSpec> OptionTable() {
  return kOptions;
}

const OptionSpec* FindOption(const char* text, const char** value) {
  const std::string_view arg(text);
  *value = nullptr;
  for (const OptionSpec& option : kOptions) {
    if ((option.shortName != nullptr && arg == option.shortName) ||
        (option.longName != nullptr && arg == option.longName)) {
      return &option;
    }
  }
  // -j4: a short option's value glued to it, as getopt takes it. -I, -O and -o keep the
  // exact comparison: -Ifoo stays an unrecognised option.
  if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
    for (const OptionSpec& option : kOptions) {
      if (option.kind == kArgOption && option.value == OptionValue::kNext &&
          option.shortName != nullptr && arg.substr(0, 2) == option.shortName) {
        *value = text + 2;
        return &option;
      }
    }
    return nullptr;
  }
  const size_t equals = arg.find('=');
  if (equals == std::string_view::npos || arg.substr(0, 2) != "--") return nullptr;
  for (const OptionSpec& option : kOptions) {
    if (option.longName != nullptr && arg.substr(0, equals) == option.longName) {
      *value = text + equals + 1;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace wordgrist
