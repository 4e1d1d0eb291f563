// The option table: every option the command line knows, in the order --help lists them.
//
// One entry drives both the argument scan (which names an argument may have, whether a
// value follows, what to do with it) and the --help text. An option is its entry, which
// names the field of RunOptions (run_options.h) it sets and the parser that sets it, and
// the behaviour that reads the field:
//
//   {nullptr, "--words", OptionValue::kNone, nullptr, nullptr,
//    "replace a key only where it stands as a whole word", kArgOption,
//    Flag<&RunOptions::wholeWords>},
//
// The parsers (Flag, Choice, Number, ... in option_table.cpp) say how a value is read and
// what is wrong with it. A test holds every entry to being in --help, the manual page
// and the README.
//
// -I, -O and -o keep the scanner states of the system's own scan (their kind is the
// ArgPar value, and the scan stores their values itself); every other entry has the kind
// kArgOption and a parser. A long name with a value may also be given as
// --name=VALUE, and a short one as -jVALUE (but -I, -O and -o, which keep their exact
// comparison); names are compared exactly, as the system compares -I, -O and -o.
#ifndef WORDGRIST_DRIVER_OPTION_TABLE_H_
#define WORDGRIST_DRIVER_OPTION_TABLE_H_

#include <span>
#include <string_view>

namespace wordgrist {

enum class OptionValue {
  kNone,      // a flag; --name=VALUE is a mistake
  kNext,      // the next argument (whatever it begins with), or --name=VALUE
  kAttached,  // optional, and only as --name=VALUE
};

struct OptionSpec;
struct RunOptions;

// Takes an option as it was given into its field of options: spelt is the name the user
// wrote, value null when the option was given without one. What it refuses goes to
// OptionProblems (run_options.h).
using TakeOption = void (*)(const OptionSpec& option, std::string_view spelt, const char* value,
                            RunOptions& options);

struct OptionSpec {
  const char* shortName;  // "-j", or null
  const char* longName;   // "--threads", or null
  OptionValue value;
  const char* valueName;  // how --help names the value: "N"
  const char* missing;    // why a kNext option standing last fails: "no number of threads given"
  const char* help;       // what --help says of it
  int kind;               // its ArgPar value
  TakeOption take;        // the parser; null for -I, -O and -o
};

// Every option, in the order of --help.
std::span<const OptionSpec> OptionTable();

// The entry an option argument names, exactly, as --name=VALUE or as -jVALUE (then
// *value points at VALUE, else it is null); null for an argument that names no option.
const OptionSpec* FindOption(const char* arg, const char** value);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_OPTION_TABLE_H_
