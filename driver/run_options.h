// RunOptions: what the options of the table (option_table.cpp) ask of a run, one field
// each. -I, -O and -o are not here: they keep the system's own buffers FROM, TU and NACO
// (command_line.h), which the scan fills by its own states.
//
// An option is one entry of the table, which names its field here and the parser that
// sets it, and the behaviour that reads the field:
//
//   bool wholeWords = false;                                      // here
//   OptionSpec{nullptr, "--words", ..., Flag<&RunOptions::wholeWords>}   // the table
//   if (Options.wholeWords) ...                                   // the behaviour
//
// The scan fills the program-wide Options; ResetProgramState empties it with the rest.
#ifndef WORDGRIST_DRIVER_RUN_OPTIONS_H_
#define WORDGRIST_DRIVER_RUN_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion_options.h"

namespace wordgrist {

// What a run shows instead of converting: --diff, --list, --count, --files-with-matches.
enum class PreviewKind { kNone, kDiff, kList, kCount, kFiles };

// --include GLOB and --exclude GLOB, in the order given: the last that matches decides.
struct PathFilter {
  bool include;
  std::string glob;
};

enum class ProgressMode { kAuto, kOn, kOff };

enum class InfoRequest { kNone, kHelp, kVersion };

struct RunOptions {
  unsigned threads = 0;              // --threads N, -j N: per input; 0: one per processor
  std::optional<std::string> pairs;  // --pairs FILE (the path may be "", as -I "" may)
  // --compile FILE: the dictionary's engines written to FILE; --compiled FILE, -D FILE:
  // converting with such a file's engines in place of -I and -O or --pairs.
  std::optional<std::string> compile;
  std::optional<std::string> compiled;
  std::optional<std::string> inPlace;  // --in-place[=SUFFIX]: the suffix, "" for none
  bool wholeWords = false;             // --words
  bool ignoreCase = false;             // -i, --ignore-case
  bool keepCase = false;               // --keep-case (ignores case too)
  bool checkOnly = false;              // --check
  bool showStats = false;              // --stats
  PreviewKind preview = PreviewKind::kNone;
  bool recursive = false;                       // -r, --recursive
  std::vector<PathFilter> pathFilters;          // --include, --exclude
  std::optional<std::string> filesFrom;         // --files-from FILE
  bool filesFromNul = false;                    // -0: the list's names end in NUL bytes
  bool keepPaths = false;                       // --keep-paths
  ProgressMode progress = ProgressMode::kAuto;  // --progress, --no-progress
  InfoRequest request = InfoRequest::kNone;     // the first of --help and --version
};

extern RunOptions Options;

// How the options set the converter's conversions: matching, threads, in place. The
// rest of ConversionOptions (memory, progress, preview) the run adds as it prepares.
ConversionOptions ConversionOptionsFor(const RunOptions& options);

// A value an option refused, or an option given a value it does not take; the check
// reports them in the order given. A later value of the same option clears its problem.
struct OptionSpec;
struct OptionProblem {
  const OptionSpec* option;
  std::string spelt;  // the option as given
  std::string reason;
};
extern std::vector<OptionProblem> OptionProblems;

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_RUN_OPTIONS_H_
