// The argument scan: a small state machine over the arguments. The state says what the
// current argument is (an ArgPar value), or 3 when it was an option's value and is used
// up. Every step below runs for every argument, in this order, so that an option's value
// is consumed before it could be classified as an option itself. The options of the
// table (option_table.h) share one state, kArgOption, while their value is awaited.
#include "driver/command_line.h"
#include "driver/option_table.h"

namespace wordgrist {

namespace {
constexpr unsigned char kValueTaken = 3;
}  // namespace

int ScanArguments(int argc, const char* const argv[]) {
  unsigned char s = 0;
  int count = 0;
  bool optionsEnded = false;
  const OptionSpec* awaiting = nullptr;  // the table option whose value comes next
  const char* awaitingSpelt = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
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
      awaiting->take(*awaiting, awaitingSpelt, arg);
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
      option->take(*option, value == nullptr ? arg : option->longName, value);
      s = kValueTaken;
    }
    if (s == kArgEndOfOptions) {
      optionsEnded = true;
      s = kValueTaken;
    }
    if (s == kArgInput) {
      ARGMASK |= InputMask.Empty() ? kFirstInput : kFurtherInput;
      InputMask.Add(i);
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
