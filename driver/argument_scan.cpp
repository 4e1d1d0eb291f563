// The argument scan: a small state machine over the arguments. The state says what the
// current argument is (an ArgPar value), or 3 when it was an option's value and is used
// up. Every step below runs for every argument, in this order, so that an option's value
// is consumed before it could be classified as an option itself. The options of the
// table (option_table.h) share one state, kArgOption, while their value is awaited.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/option_table.h"

namespace wordgrist {

namespace {

constexpr unsigned char kValueTaken = 3;

// "--in-place .bak": the value was meant, but an optional value is only ever attached,
// so ".bak" became an input and every other input would be converted without its
// backup. A name that begins with '.' and names nothing is taken for that slip.
bool LooksLikeDetachedValue(const char* arg) {
  struct stat st;
  return arg[0] == '.' && lstat(arg, &st) != 0 && errno == ENOENT;
}

}  // namespace

int ScanArguments(int argc, const char* const argv[]) {
  unsigned char s = 0;
  int count = 0;
  bool optionsEnded = false;
  const OptionSpec* awaiting = nullptr;  // the table option whose value comes next
  const char* awaitingSpelt = nullptr;
  const OptionSpec* bare = nullptr;  // the option just before, when given without its
  const char* bareSpelt = nullptr;   // optional value
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const OptionSpec* bareBefore = std::exchange(bare, nullptr);
    if (s == kArgKeys) {
      FROM = arg;
      ARGMASK |= kKeysValue;
      s = kValueTaken;
    } else if (s == kArgOutput) {
      NACO = arg;
      ARGMASK |= kOutputValue;
      s = kValueTaken;
    } else if (s == kArgReplacements) {
      TU = arg;
      ARGMASK |= kReplacementsValue;
      s = kValueTaken;
    } else if (s == kArgOption) {
      awaiting->take(*awaiting, awaitingSpelt, arg, Options);
      s = kValueTaken;
    }
    if (s == 0) s = optionsEnded ? kArgInput : static_cast<unsigned char>(ArgPar(arg));
    if (s == kArgOption) {
      const char* value = nullptr;
      const OptionSpec* option = FindOption(arg, &value);
      if (value == nullptr && option->value == OptionValue::kNext) {
        awaiting = option;
        awaitingSpelt = arg;
        continue;
      }
      const char* spelt = value == nullptr ? arg
                          : arg[1] == '-'  ? option->longName
                                           : option->shortName;
      option->take(*option, spelt, value, Options);
      if (value == nullptr && option->value == OptionValue::kAttached) {
        bare = option;
        bareSpelt = arg;
      }
      s = kValueTaken;
    }
    if (s == kArgEndOfOptions) {
      optionsEnded = true;
      s = kValueTaken;
    }
    if (s == kArgInput) {
      if (bareBefore != nullptr && LooksLikeDetachedValue(arg)) {
        OptionProblems.push_back({bareBefore, bareSpelt,
                                  QuoteValue(arg) + " does not exist; its value goes with '=': " +
                                      QuoteName(std::string(bareSpelt) + "=" + arg)});
      }
      ARGMASK |= InputMask.Empty() ? kFirstInput : kFurtherInput;
      InputMask.Add(i);
      if (std::string_view(arg) == "-") StdinInput = true;
      ++count;
      s = 0;
    }
    if (s == kValueTaken) s = 0;
    if (s == kArgUnknown) {
      ARGMASK |= kUnknownOption;
      UnrecognisedOptions.emplace_back(arg);
      s = 0;
    }
  }
  // A table option standing last has no value; unlike -I, -O and -o, whose bit then
  // stays unset, it has nothing to say it was not given.
  if (s == kArgOption) {
    std::erase_if(OptionProblems, [&](const OptionProblem& p) { return p.option == awaiting; });
    OptionProblems.push_back({awaiting, awaitingSpelt, awaiting->missing});
  }
  return count;
}

}  // namespace wordgrist
