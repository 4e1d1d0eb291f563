/*
 * Turns command-line arguments into fields of RunOptions by means of one static table. FindOption
 * matches an argument to an entry, and the entry's parser then writes the field named in its
 * template arguments and files what it refuses in OptionProblems. Parsers that take a single value
 * first drop the entry's earlier problems, so the list describes the last use of such an option.
 * Entries are known by their address, in the recorded problems too, so callers must work with the
 * table's own entries and not with copies. The entries for -I, -O and -o have no parser.
 */
#include "driver/option_table.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/run_options.h"

namespace wordgrist {

namespace {

// Bounds --threads from above and, through Number, also the length of the text accepted, here four
// characters. The help text of the entry spells out 1 to 1024 by itself, so a change here has to
// be made there too.
constexpr unsigned kMostThreads = 1024;

// A later value of an option replaces an earlier one, and with it what was wrong with it.
void Refuse(const OptionSpec& option, std::string_view spelt, std::string reason) {
  // The name is copied, but the option is kept as a pointer, so it has to be an entry of the
  // static table and not a temporary. What the field then holds is left to the calling parser.
  OptionProblems.push_back({&option, std::string(spelt), std::move(reason)});
}
void Forget(const OptionSpec& option) {
  // Compares the address of the entry, not the name, so a problem recorded under -j is dropped
  // when --threads comes later: both names lead to one entry. Options that share a field but have
  // entries of their own, such as --progress and --no-progress, do not clear each other's
  // problems.
  std::erase_if(OptionProblems, [&](const OptionProblem& p) { return p.option == &option; });
}

// A flag given as --name=VALUE.
bool RefusedValue(const OptionSpec& option, std::string_view spelt, const char* value) {
  // Runs before the value is looked at, so --words=x followed by --words ends with the field on
  // and no problem left. In the other order the field stays on from the first use, but a problem
  // is recorded.
  Forget(option);
  // Null means that no value was written. The argument --words= arrives as a pointer to an empty
  // text, which is not null, and is refused as well.
  if (value == nullptr) return false;
  Refuse(option, spelt, "takes no value");
  return true;
}

// The parsers. Each is named in the table with the field it sets.

// A flag that turns its field on.
template <bool RunOptions::*Field>
void Flag(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  if (!RefusedValue(option, spelt, value)) to.*Field = true;
}

// Flags that set one field to a value each: the last given wins.
template <auto Field, auto Choice>
void Choose(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  // With --progress --no-progress the field passes through kOn and ends as kOff, since an accepted
  // flag overwrites it without looking at what is there.
  if (!RefusedValue(option, spelt, value)) to.*Field = Choice;
}

// Flags that set one field to a value each: the first given wins, wherever it stands.
// The field's default is its first value, "none given".
template <auto Field, auto Choice>
void FirstOf(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  // The braces give the enumerator whose value is zero, so the enumeration must keep its
  // none-given value at zero, or no flag would be taken. With --help --version the first stores
  // kHelp, and the second finds the field no longer at its default and leaves it.
  if (!RefusedValue(option, spelt, value) && to.*Field == decltype(Choice){}) to.*Field = Choice;
}

// One preview a run; a second, different one is refused by the name it was given.
template <auto Field, PreviewKind Kind>
void Preview(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  if (RefusedValue(option, spelt, value)) return;
  // Giving the same preview twice passes, as in --diff --diff. With --diff --list the field stays
  // kDiff and the problem is recorded against the entry of --list.
  if (to.*Field != PreviewKind::kNone && to.*Field != Kind) {
    Refuse(option, spelt, "cannot be given with another of --diff, --list, --count and -l");
    return;
  }
  to.*Field = Kind;
}

// A path, taken as it is (also ""); that it was given is the field's having a value.
template <std::optional<std::string> RunOptions::*Field>
void Path(const OptionSpec& option, std::string_view, const char* value, RunOptions& to) {
  Forget(option);
  // The value must not be null, since a std::string is built from it; the entries that use this
  // parser are all kNext, the kind that requires a value.
  to.*Field = value;
}

// An optional suffix to a file's name; given without one, "". NAME+SUFFIX must stay
// beside NAME.
template <std::optional<std::string> RunOptions::*Field>
void Suffix(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  Forget(option);
  // Drops an earlier suffix and returns the stored string, so the check below looks at what the
  // field now holds. A refused suffix stays in the field, and only the recorded problem tells that
  // it is bad.
  const std::string& suffix = (to.*Field).emplace(value == nullptr ? "" : value);
  if (suffix.find('/') != std::string::npos) {
    Refuse(option, spelt, "the suffix " + QuoteValue(suffix) + " holds a '/'");
  }
}

// A number from Least to Most, in decimal digits; refused, the field is 0. The missing
// text of the entry says what an empty value lacks.
template <unsigned RunOptions::*Field, unsigned Least, unsigned Most>
void Number(const OptionSpec& option, std::string_view spelt, const char* value, RunOptions& to) {
  Forget(option);
  const std::string_view digits(value);
  unsigned n = 0;
  // The length is capped by that of Most, four characters for 1024, so that a number cannot wrap
  // round into the permitted range: 4294967297 would become 1 in 32 bits, but its ten characters
  // are refused here. Leading zeros count towards the length, so 0004 gives 4 while 00004 is
  // refused.
  bool ok = !digits.empty() && digits.size() <= std::to_string(Most).size();
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    // Also runs for a byte that is no digit. The arithmetic is unsigned, so it merely wraps, and
    // ok is already false by then.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // 1025 has four digits and passes the length test, so it is the range that refuses it. The 0
  // stored on refusal lies below the Least of 1 and cannot be mistaken for an accepted number of
  // threads.
  ok = ok && n >= Least && n <= Most;
  to.*Field = ok ? n : 0;
  if (!ok) {
    // An empty value, as in --threads=, reads the entry's missing text, so an entry with this
    // parser must have one.
    Refuse(option, spelt,
           digits.empty() ? std::string(option.missing)
                          : QuoteValue(digits) + " is no number from " + std::to_string(Least) +
                                " to " + std::to_string(Most));
  }
}

// Repeatable: every pattern counts, in the order given.
template <std::vector<PathFilter> RunOptions::*Field, bool Include>
void Pattern(const OptionSpec&, std::string_view, const char* value, RunOptions& to) {
  (to.*Field).push_back({Include, value});
}

using V = OptionValue;

// The values are positional, in the order OptionSpec declares its members. A null parser goes with
// a kind other than kArgOption, and the two have to change together. Names must be unique, as
// FindOption returns the first match and a later duplicate would not be reached.
const std::array kOptions = {
    OptionSpec{"-I", nullptr, V::kNext, "KEYFILE", "no key file given",
               "the key file: words, each closed by a NUL byte", kArgKeys, nullptr},
    OptionSpec{"-O", nullptr, V::kNext, "REPLACEMENTFILE", "no replacement file given",
               "the replacement file: its n-th word replaces the n-th key", kArgReplacements,
               nullptr},
    OptionSpec{nullptr, "--pairs", V::kNext, "FILE", "no pairs file given",
               "the dictionary as lines KEY<TAB>REPLACEMENT, with the escapes \\t \\n \\r "
               "\\\\ and \\xHH, in place of -I and -O",
               kArgOption, Path<&RunOptions::pairs>},
    OptionSpec{"-D", "--compiled", V::kNext, "FILE", "no compiled dictionary given",
               "the dictionary compiled by --compile, in place of -I and -O or --pairs: "
               "mapped, not loaded (checked on up to 8 threads, at most --threads), and "
               "shared between runs; --words, -i and --keep-case "
               "are the file's, and given they must agree with it",
               kArgOption, Path<&RunOptions::compiled>},
    OptionSpec{nullptr, "--compile", V::kNext, "FILE", "no file to compile to given",
               "compile the dictionary (with --words, -i, --keep-case and WORDGRIST_ENGINE) "
               "into FILE for --compiled, and convert nothing",
               kArgOption, Path<&RunOptions::compile>},
    OptionSpec{"-o", nullptr, V::kNext, "OUTPUT", "no output path given",
               "the output file ('-': standard output), or with several inputs a mask whose "
               "first '*' becomes each input's file name",
               kArgOutput, nullptr},
    OptionSpec{nullptr, "--in-place", V::kAttached, "SUFFIX", nullptr,
               "convert each input into itself, in place of -o; with =SUFFIX keep the "
               "original as NAME+SUFFIX",
               kArgOption, Suffix<&RunOptions::inPlace>},
    OptionSpec{nullptr, "--words", V::kNone, nullptr, nullptr,
               "replace a key only where it neither starts nor ends inside a word (word "
               "bytes: letters, digits, '_' and 0x80-0xFF)",
               kArgOption, Flag<&RunOptions::wholeWords>},
    OptionSpec{"-i", "--ignore-case", V::kNone, nullptr, nullptr,
               "a key also matches text that differs from it only in letter case (ASCII "
               "letters and the UTF-8 letters whose forms are of one length); keys equal "
               "but for case are one key, the first pair counting",
               kArgOption, Flag<&RunOptions::ignoreCase>},
    OptionSpec{nullptr, "--keep-case", V::kNone, nullptr, nullptr,
               "as -i, and a replacement takes the case pattern of the text it replaces: "
               "colour -> color makes Colour Color and COLOUR COLOR (mixed case: as written)",
               kArgOption, Flag<&RunOptions::keepCase>},
    OptionSpec{"-j", "--threads", V::kNext, "N", "no number of threads given",
               "convert each input on N threads (1 to 1024; by default as many as pay, up to "
               "one per processor)",
               kArgOption, Number<&RunOptions::threads, 1, kMostThreads>},
    OptionSpec{nullptr, "--diff", V::kNone, nullptr, nullptr,
               "write nothing, but show on standard output what would change, as a "
               "unified diff of each input against its conversion that patch -p0 applies "
               "(an input holding a NUL byte: one line saying it differs)",
               kArgOption, Preview<&RunOptions::preview, PreviewKind::kDiff>},
    OptionSpec{nullptr, "--list", V::kNone, nullptr, nullptr,
               "write nothing, but show each replacement as NAME:LINE:COLUMN: KEY -> "
               "REPLACEMENT (the column in bytes, from 1)",
               kArgOption, Preview<&RunOptions::preview, PreviewKind::kList>},
    OptionSpec{nullptr, "--count", V::kNone, nullptr, nullptr,
               "write nothing, but show NAME:N, the replacements in each input", kArgOption,
               Preview<&RunOptions::preview, PreviewKind::kCount>},
    OptionSpec{"-l", "--files-with-matches", V::kNone, nullptr, nullptr,
               "write nothing, but show the name of each input that would change", kArgOption,
               Preview<&RunOptions::preview, PreviewKind::kFiles>},
    OptionSpec{"-r", "--recursive", V::kNone, nullptr, nullptr,
               "a folder among the inputs stands for the regular files under it, in name "
               "order; links met inside it, to files or folders, are not followed",
               kArgOption, Flag<&RunOptions::recursive>},
    OptionSpec{nullptr, "--include", V::kNext, "GLOB", "no pattern given",
               "convert only the inputs whose path under their folder (a named input: its "
               "name), or a part of it after a '/', matches GLOB ('*', '?', '[...]' match "
               "'/' too; '\\' quotes); may be repeated",
               kArgOption, Pattern<&RunOptions::pathFilters, true>},
    OptionSpec{nullptr, "--exclude", V::kNext, "GLOB", "no pattern given",
               "skip such inputs; of several --include and --exclude the last that matches "
               "decides, and when none does an input is skipped only if the first is "
               "--include",
               kArgOption, Pattern<&RunOptions::pathFilters, false>},
    OptionSpec{nullptr, "--files-from", V::kNext, "FILE", "no list of inputs given",
               "read more inputs from FILE ('-': standard input), one a line, after those "
               "on the command line",
               kArgOption, Path<&RunOptions::filesFrom>},
    OptionSpec{"-0", "--null", V::kNone, nullptr, nullptr,
               "the names in the --files-from list each end in a NUL byte, not a newline",
               kArgOption, Flag<&RunOptions::filesFromNul>},
    OptionSpec{nullptr, "--keep-paths", V::kNone, nullptr, nullptr,
               "the mask's '*' stands for each input's path as given (relative, with no "
               "'..'), not its file name; the folders are made as needed",
               kArgOption, Flag<&RunOptions::keepPaths>},
    OptionSpec{nullptr, "--check", V::kNone, nullptr, nullptr,
               "load the dictionary, report its pairs and every problem in it, and convert "
               "nothing (exit status 0 when there is none)",
               kArgOption, Flag<&RunOptions::checkOnly>},
    OptionSpec{nullptr, "--stats", V::kNone, nullptr, nullptr,
               "after the run, the bytes read and written and the replacements of each "
               "input (and the threads it went on), and the time taken",
               kArgOption, Flag<&RunOptions::showStats>},
    OptionSpec{nullptr, "--progress", V::kNone, nullptr, nullptr,
               "show the progress of each input (by default when standard error is a "
               "terminal and the run has taken two seconds)",
               kArgOption, Choose<&RunOptions::progress, ProgressMode::kOn>},
    OptionSpec{nullptr, "--no-progress", V::kNone, nullptr, nullptr, "never show progress",
               kArgOption, Choose<&RunOptions::progress, ProgressMode::kOff>},
    OptionSpec{nullptr, "--help", V::kNone, nullptr, nullptr, "show this help and exit", kArgOption,
               FirstOf<&RunOptions::request, InfoRequest::kHelp>},
    OptionSpec{nullptr, "--version", V::kNone, nullptr, nullptr, "show the version and exit",
               kArgOption, FirstOf<&RunOptions::request, InfoRequest::kVersion>},
};

}  // namespace

std::span<const OptionSpec> OptionTable() {
  // The array has static storage, so the span and pointers to its entries stay valid until the
  // program ends.
  return kOptions;
}

const OptionSpec* FindOption(const char* text, const char** value) {
  // Exact names are tried first, then a value glued to a short name, then a long name up to '='.
  // After an exact match *value is null even for an option that needs a value, which the caller
  // then has to take from the next argument. Otherwise *value points into text and lives only as
  // long as the argument does.
  const std::string_view arg(text);
  *value = nullptr;
  for (const OptionSpec& option : kOptions) {
    // The null tests have to come first, since comparing a string_view with a null pointer is
    // undefined.
    if ((option.shortName != nullptr && arg == option.shortName) ||
        (option.longName != nullptr && arg == option.longName)) {
      return &option;
    }
  }
  // -j4: a short option's value glued to it, as getopt takes it. -I, -O and -o keep the
  // exact comparison: -Ifoo stays an unrecognised option.
  if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
    for (const OptionSpec& option : kOptions) {
      // Asking for kNext means flags cannot be bundled: -ix finds no entry. Nothing is stripped
      // from the value, so -j=4 hands =4 to Number, which refuses it for the byte that is no
      // digit.
      if (option.kind == kArgOption && option.value == OptionValue::kNext &&
          option.shortName != nullptr && arg.substr(0, 2) == option.shortName) {
        *value = text + 2;
        return &option;
      }
    }
    return nullptr;
  }
  // The first '=' ends the name, so --pairs=a=b gives --pairs the value a=b.
  const size_t equals = arg.find('=');
  if (equals == std::string_view::npos || arg.substr(0, 2) != "--") return nullptr;
  for (const OptionSpec& option : kOptions) {
    // The whole name has to agree, so an abbreviation such as --thread=4 finds nothing. Flags are
    // found here too, and their parser refuses the value, which keeps --words=x a mistake in using
    // --words rather than an argument that names no option.
    if (option.longName != nullptr && arg.substr(0, equals) == option.longName) {
      *value = text + equals + 1;
      return &option;
    }
  }
  return nullptr;
}

}  // namespace wordgrist
