// The argument scan: a small state machine over the arguments. The state says what the
// current argument is (an ArgPar value), or 3 when it was an option's value and is used
// up. Every step below runs for every argument, in this order, so that an option's value
// is consumed before it could be classified as an option itself.
#include <string_view>

#include "driver/command_line.h"

namespace wordgrist {

namespace {

constexpr unsigned char kValueTaken = 3;
constexpr unsigned kMostThreads = 1024;

// The value of --threads: a number from 1 to kMostThreads.
void TakeThreads(std::string_view value) {
  unsigned n = 0;
  bool ok = !value.empty() && value.size() <= 4;
  for (char c : value) {
    if (c < '0' || c > '9') ok = false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  ok = ok && n >= 1 && n <= kMostThreads;
  THREADS = ok ? n : 0;
  BadThreads = !ok;
  THREADS_VALUE = value;
}

}  // namespace

int ScanArguments(int argc, const char* const argv[]) {
  unsigned char s = 0;
  int count = 0;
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
    } else if (s == kArgThreads) {
      TakeThreads(arg);
      s = kValueTaken;
    }
    if (s == 0 && std::string_view(arg).rfind("--threads=", 0) == 0) {
      TakeThreads(std::string_view(arg).substr(10));
      continue;
    }
    if (s == 0) s = static_cast<unsigned char>(ArgPar(arg));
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
  // An option standing last has no value.
  if (s == kArgThreads) {
    BadThreads = true;
    THREADS_VALUE.clear();
  }
  return count;
}

}  // namespace wordgrist
