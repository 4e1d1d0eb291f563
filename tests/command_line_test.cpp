// Unit tests of the command line: ArgPar, the argument scan, the check, GetFirstNr, the
// output-name rule and how names are shown in messages, each as a table of cases.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/help.h"
#include "driver/option_table.h"
#include "driver/progress_display.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

// ArgPar sees one argument alone, with no knowledge of what stood before it, so whether "-x" is
// really the value of an earlier -o is left to the scan.
TEST(ArgPar, ClassifiesOneArgument) {
  struct Case {
    const char* arg;
    int kind;
  };
  // The three kinds -o, -I and -O match only when spelt exactly, so "-oout" and "-Ikeys" are
  // unknown, while a table option that takes a value may have it glued on, as in "-j4". A long
  // name is compared whole up to its '=': "--threads=4" is an option, "--threadsx=4" is not.
  // "--check=yes" still counts as an option here; that the flag takes no value is found by the
  // scan.
  const Case cases[] = {
      {"in.txt", kArgInput},
      {"", kArgInput},
      {"a-b", kArgInput},
      {"-", kArgInput},
      {"-o", kArgOutput},
      {"-I", kArgKeys},
      {"-O", kArgReplacements},
      {"--", kArgEndOfOptions},
      {"-i", kArgOption},  // --ignore-case, not -I
      {"-1", kArgUnknown},
      {"-x", kArgUnknown},
      {"-oo", kArgUnknown},
      {"-Ikeys", kArgUnknown},
      {"-o=out", kArgUnknown},
      {"---", kArgUnknown},
      {"-o ", kArgUnknown},
      {"--output", kArgUnknown},
      {"--threads", kArgOption},
      {"--threads=4", kArgOption},
      {"-j", kArgOption},
      {"-j4", kArgOption},
      {"-j=4", kArgOption},
      {"-r", kArgOption},
      {"-rx", kArgUnknown},
      {"-0", kArgOption},
      {"-00", kArgUnknown},
      {"--include=*.c", kArgOption},
      {"--files-from=-", kArgOption},
      {"-Okeys", kArgUnknown},
      {"-oout", kArgUnknown},
      {"--thread", kArgUnknown},
      {"--threadsx=4", kArgUnknown},
      {"-J", kArgUnknown},
      {"--pairs", kArgOption},
      {"--in-place", kArgOption},
      {"--in-place=.bak", kArgOption},
      {"--check", kArgOption},
      {"--check=yes", kArgOption},
      {"--stats", kArgOption},
      {"--progress", kArgOption},
      {"--no-progress", kArgOption},
      {"--help", kArgOption},
      {"--HELP", kArgUnknown},
      {"--he", kArgUnknown},
      {"--version", kArgOption},
      {"-h", kArgUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ArgPar(c.arg), c.kind) << '"' << c.arg << '"';
}

// Arguments after the program name, for ScanArguments.
int Scan(const std::vector<std::string>& args) {
  // The program name fills index 0, so args[0] is position 1, as on a real command line.
  std::vector<const char*> argv = {"wordgrist"};
  // The pointers borrow from args, which for a list written in braces at the call is gone once
  // that statement ends.
  for (const std::string& a : args) argv.push_back(a.c_str());
  // No null pointer closes this argv, so the scan has to go by the count.
  return ScanArguments(static_cast<int>(argv.size()), argv.data());
}

// Drains the inputs the scan noted: each call of GetFirstNr takes out the position it returns, so
// a second run gives an empty list.
std::vector<int> TakeAllPositions() {
  std::vector<int> positions;
  // 0 can serve as the end mark because position 0 is the program name and so is no input.
  for (int n; (n = GetFirstNr()) != 0;) positions.push_back(n);
  return positions;
}

// Each case runs one command line and compares everything the scan leaves behind: the mask, the
// three values, the unrecognised options and the input positions.
TEST(ArgumentScan, SortsArgumentsIntoTheProgramState) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // One bit for each kind of argument met: 0x01 an input, 0x02 -o, 0x04 -I, 0x08 -O, 0x10 a
    // further input, 0x80 an unrecognised option. Keys, replacements, output and one input make
    // 0x0F; a second input makes it 0x1F.
    uint8_t argmask;
    std::string from, tu, naco;
    // Indexes into argv, so options and their values count as well: in "a -o o b -O r -I k c" the
    // inputs stand at 1, 4 and 9.
    std::vector<int> positions;
    std::vector<std::string> unrecognised;
  };
  // An option takes the next argument as its value whatever it looks like, so "-I -O -O -I" sets
  // FROM to "-O" and TU to "-I". An -o with nothing after it sets neither bit nor value, but keeps
  // those of an earlier -o. In "-i k -J r" neither option takes a value, so k and r become inputs
  // 2 and 4.
  const Case cases[] = {
      {"nothing", {}, 0x00, "", "", "", {}, {}},
      {"all options and one input",
       {"-I", "k", "-O", "r", "-o", "out", "in"},
       0x0F,
       "k",
       "r",
       "out",
       {7},
       {}},
      {"options in another order, inputs between them",
       {"a", "-o", "o", "b", "-O", "r", "-I", "k", "c"},
       0x1F,
       "k",
       "r",
       "o",
       {1, 4, 9},
       {}},
      {"an unrecognised option",
       {"-I", "k", "-O", "r", "-o", "o", "in", "-x"},
       0x8F,
       "k",
       "r",
       "o",
       {7},
       {"-x"}},
      {"-o last and nowhere before",
       {"-I", "k", "-O", "r", "in", "-o"},
       0x0D,
       "k",
       "r",
       "",
       {5},
       {}},
      {"-o last after an earlier value keeps it",
       {"-o", "first", "in", "-o"},
       0x03,
       "",
       "",
       "first",
       {3},
       {}},
      {"a value beginning with '-'", {"-o", "-out", "in"}, 0x03, "", "", "-out", {3}, {}},
      {"an option name as a value", {"-I", "-O", "-O", "-I"}, 0x0C, "-O", "-I", "", {}, {}},
      {"the last of repeated values wins", {"-o", "one", "-o", "two"}, 0x02, "", "", "two", {}, {}},
      {"the empty string is an input", {""}, 0x01, "", "", "", {1}, {}},
      {"a lone '-' is an input", {"-", "in"}, 0x11, "", "", "", {1, 2}, {}},
      {"after '--' every argument is an input",
       {"-I", "k", "--", "-O", "r", "-x", "--", "--help"},
       0x15,
       "k",
       "",
       "",
       {4, 5, 6, 7, 8},
       {}},
      {"'--' as an option's value", {"-o", "--", "-x"}, 0x82, "", "", "--", {}, {"-x"}},
      {"an empty value", {"-I", "", "x"}, 0x05, "", "", "", {3}, {}},
      {"case matters: -i is no -I", {"-i", "k", "-J", "r"}, 0x91, "", "", "", {2, 4}, {"-J"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The scan writes to globals and adds to what is there, so without the reset a case would
    // inherit the mask bits and inputs of the one before.
    ResetProgramState();
    int count = Scan(c.args);
    EXPECT_EQ(ARGMASK, c.argmask);
    EXPECT_EQ(FROM, c.from);
    EXPECT_EQ(TU, c.tu);
    EXPECT_EQ(NACO, c.naco);
    EXPECT_EQ(UnrecognisedOptions, c.unrecognised);
    EXPECT_EQ(count, static_cast<int>(c.positions.size()));
    // Taking the positions empties the set, so this is the last look at the state.
    EXPECT_EQ(TakeAllPositions(), c.positions);
  }
}

// The options of the table set what they stand for and no kind of argument: the check
// still wants a dictionary, an output and an input. A value they refuse is a problem
// the check reports (the option as given, the reason), a later good value clears it.
TEST(ArgumentScan, TakesTheOptionsOfTheTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint8_t argmask;
    std::vector<std::string> problems;  // "OPTION: reason"
  };
  // A problem belongs to the option and not to its spelling: "-j x --threads=5" ends with none. A
  // refused value is still used up, so "-j -o in" leaves the mask at 0x01 with no bit for -o. The
  // cases with --in-place depend on the working directory: "." is there, and ".bak" must not exist
  // for its hint to appear, though it counts as an input all the same.
  const Case cases[] = {
      {"none given", {"in"}, 0x01, {}},
      {"--threads N", {"--threads", "4", "in"}, 0x01, {}},
      {"--threads=N", {"--threads=12", "in"}, 0x01, {}},
      {"-j N", {"-j", "1", "in"}, 0x01, {}},
      {"-jN", {"-j7", "in"}, 0x01, {}},
      {"-j=N takes '=N' as getopt does",
       {"-j=4", "in"},
       0x01,
       {"-j: \"=4\" is no number from 1 to 1024"}},
      {"--include standing last", {"in", "--include"}, 0x01, {"--include: no pattern given"}},
      {"--files-from standing last",
       {"--files-from"},
       0x00,
       {"--files-from: no list of inputs given"}},
      {"-r given a value", {"--recursive=yes", "in"}, 0x01, {"--recursive: takes no value"}},
      {"the last one counts", {"-j", "x", "--threads=5", "in"}, 0x01, {}},
      {"the most", {"-j", "1024", "in"}, 0x01, {}},
      {"too many", {"-j", "1025", "in"}, 0x01, {"-j: \"1025\" is no number from 1 to 1024"}},
      {"zero", {"--threads=0", "in"}, 0x01, {"--threads: \"0\" is no number from 1 to 1024"}},
      {"not a number", {"-j", "four", "in"}, 0x01, {"-j: \"four\" is no number from 1 to 1024"}},
      {"a sign", {"-j", "+2", "in"}, 0x01, {"-j: \"+2\" is no number from 1 to 1024"}},
      {"empty", {"--threads=", "in"}, 0x01, {"--threads: no number of threads given"}},
      {"standing last", {"in", "-j"}, 0x01, {"-j: no number of threads given"}},
      {"an option name as the value",
       {"-j", "-o", "in"},
       0x01,
       {"-j: \"-o\" is no number from 1 to 1024"}},
      {"--pairs standing last", {"in", "--pairs"}, 0x01, {"--pairs: no pairs file given"}},
      {"a flag given a value",
       {"--stats=yes", "--check=", "in"},
       0x01,
       {"--stats: takes no value", "--check: takes no value"}},
      // A suffix meant but given apart becomes an input; one that names nothing is that
      // slip, and the hint says how to write it.
      {"--in-place's suffix only with '='",
       {"--in-place", ".bak"},
       0x01,
       {"--in-place: \".bak\" does not exist; its value goes with '=': --in-place=.bak"}},
      {"a dot name after --in-place that exists is an input", {"--in-place", "."}, 0x01, {}},
      {"a name without a dot after --in-place is an input", {"--in-place", "bak"}, 0x01, {}},
      {"a dot name not right after --in-place is an input", {"--in-place", "in", ".bak"}, 0x11, {}},
      {"a dot name after '--' is an input", {"--in-place", "--", ".bak"}, 0x01, {}},
      {"a dot name after --in-place=SUFFIX is an input", {"--in-place=.o", ".bak"}, 0x01, {}},
      {"a suffix holding '/'",
       {"--in-place=/x", "in"},
       0x01,
       {"--in-place: the suffix \"/x\" holds a '/'"}},
      // The backup would land in another directory, wherever the '/' stands.
      {"a suffix holding '/' after its first byte",
       {"--in-place=.bak/../../x", "in"},
       0x01,
       {"--in-place: the suffix \".bak/../../x\" holds a '/'"}},
      {"a suffix ending in '/'",
       {"--in-place=.d/", "in"},
       0x01,
       {"--in-place: the suffix \".d/\" holds a '/'"}},
      // A value that would move the terminal or forge a line is quoted in the reason.
      {"control bytes in a refused suffix",
       {"--in-place=\x1b[2J/\nwordgrist: all 3 inputs converted", "in"},
       0x01,
       {"--in-place: the suffix $'\\x1b[2J/\\nwordgrist: all 3 inputs converted' holds a '/'"}},
      {"control bytes in a refused number",
       {"-j", "\x1b]0;x\a", "in"},
       0x01,
       {"-j: $'\\x1b]0;x\\a' is no number from 1 to 1024"}},
      {"problems in the order given",
       {"-j", "0", "--help=1", "--pairs"},
       0x00,
       {"-j: \"0\" is no number from 1 to 1024", "--help: takes no value",
        "--pairs: no pairs file given"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProgramState();
    Scan(c.args);
    std::vector<std::string> problems;
    // Spelt is the name as typed, so "-j" and "--threads" give different texts for the same
    // reason.
    for (const OptionProblem& p : OptionProblems) problems.push_back(p.spelt + ": " + p.reason);
    EXPECT_EQ(problems, c.problems);
    EXPECT_EQ(ARGMASK, c.argmask);
    // 0x0F passes when no table option is given, so the arguments missing from these short command
    // lines are not what makes the check refuse.
    if (!c.problems.empty()) {
      EXPECT_FALSE(ArgumentsAcceptable(0x0F));
    }
  }
}

TEST(ArgumentScan, SetsWhatTheOptionsStandFor) {
  ResetProgramState();
  // The value of --pairs begins with '-' and is taken all the same, as for -I, -O and -o.
  Scan({"--pairs", "-d.tsv", "--in-place=.orig", "-j", "3", "--stats", "--progress", "a"});
  EXPECT_EQ(Options.pairs, "-d.tsv");
  EXPECT_EQ(Options.inPlace, ".orig");
  EXPECT_EQ(Options.threads, 3u);
  EXPECT_TRUE(Options.showStats);
  EXPECT_EQ(Options.progress, ProgressMode::kOn);
  EXPECT_FALSE(Options.checkOnly);
  EXPECT_EQ(Options.request, InfoRequest::kNone);

  ResetProgramState();
  // Options given twice or against each other: the later one wins, both for --in-place and for the
  // two progress switches.
  Scan({"--in-place=.bak", "--progress", "--no-progress", "--in-place", "--check"});
  // An empty suffix is not the same as no --in-place, which the reset test below sees as
  // !Options.inPlace.
  EXPECT_EQ(Options.inPlace, "");
  EXPECT_EQ(Options.progress, ProgressMode::kOff);
  EXPECT_TRUE(Options.checkOnly);

  // The first of --help and --version counts; as a value, neither is asked for.
  ResetProgramState();
  // The unrecognised -x does not stop the scan, so --version behind it is still seen, and being
  // ahead of --help it wins.
  Scan({"-x", "--version", "--help"});
  EXPECT_EQ(Options.request, InfoRequest::kVersion);
  ResetProgramState();
  // Here --help is the value of -o, and --version comes after "--" and is an input, so no request
  // is made.
  Scan({"-o", "--help", "--", "--version"});
  EXPECT_EQ(Options.request, InfoRequest::kNone);
  EXPECT_EQ(NACO, "--help");
}

// Values glued as getopt takes them, and the options that may be repeated.
TEST(ArgumentScan, SetsWhatTheTreeAndListOptionsStandFor) {
  ResetProgramState();
  Scan({"-j4", "--pairs=d.tsv", "-r", "--include=*.c", "--exclude", "b*", "--include", "x",
        "--files-from=list", "-0", "--keep-paths", "-o", "out/*"});
  EXPECT_EQ(Options.threads, 4u);
  EXPECT_EQ(Options.pairs, "d.tsv");
  EXPECT_TRUE(Options.recursive && Options.filesFromNul && Options.keepPaths);
  EXPECT_EQ(Options.filesFrom, "list");
  // --include and --exclude go into one list, so that their order relative to each other is kept.
  ASSERT_EQ(Options.pathFilters.size(), 3u);
  EXPECT_TRUE(Options.pathFilters[0].include && !Options.pathFilters[1].include &&
              Options.pathFilters[2].include);
  EXPECT_EQ(Options.pathFilters[0].glob + " " + Options.pathFilters[1].glob + " " +
                Options.pathFilters[2].glob,
            "*.c b* x");
  // A list stands for inputs: the command line needs none of its own.
  EXPECT_TRUE(ArgumentsAcceptable(ARGMASK));

  // Sets these options once more and resets at once, to show that the reset returns each of them
  // to its unset state.
  ResetProgramState();
  Scan({"-r", "-0", "--keep-paths", "--include", "a", "--files-from", "l"});
  ResetProgramState();
  EXPECT_TRUE(!Options.recursive && !Options.filesFromNul && !Options.keepPaths &&
              !Options.filesFrom && Options.pathFilters.empty());
}

// A command line, and whether the check accepts what the scan made of it.
struct AcceptanceCase {
  const char* name;
  // Without the program name; Scan puts that in front.
  std::vector<std::string> args;
  bool acceptable;
};

// Runs each command line through the scan and then the check. The tests below share it and differ
// only in their tables.
void ExpectAcceptance(std::span<const AcceptanceCase> cases) {
  for (const AcceptanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProgramState();
    Scan(c.args);
    // The check judges the mask together with the table options, which it reads from the global
    // state, so it has to follow the scan of the same case with no reset between.
    EXPECT_EQ(ArgumentsAcceptable(ARGMASK), c.acceptable);
  }
}

// What reads standard input is one thing only; -0 belongs to a list, --keep-paths to -o.
TEST(Check, RefusesTheTreeAndListOptionsThatCannotGoTogether) {
  // "-" means standard input in three places: as the pairs file, as the list of inputs and as an
  // input. Any two of them in one command line are refused, while one alone passes.
  const AcceptanceCase cases[] = {
      {"--pairs - with a file input", {"--pairs", "-", "-o", "o", "in"}, true},
      {"--pairs - with the input -", {"--pairs", "-", "-o", "o", "-"}, false},
      {"--pairs - with --files-from -", {"--pairs", "-", "-o", "o/*", "--files-from", "-"}, false},
      {"--files-from - with the input -",
       {"--pairs", "p", "-o", "o/*", "--files-from=-", "-"},
       false},
      {"--files-from - alone", {"--pairs", "p", "-o", "o/*", "--files-from=-"}, true},
      {"-0 without a list", {"--pairs", "p", "-o", "o", "-0", "in"}, false},
      {"--keep-paths with --in-place", {"--pairs", "p", "--in-place", "--keep-paths", "in"}, false},
      {"--keep-paths with -o", {"--pairs", "p", "-o", "o/*", "--keep-paths", "in"}, true},
      {"--check takes no list", {"--pairs", "p", "--check", "--files-from", "l"}, false},
  };
  ExpectAcceptance(cases);
}

// More inputs than a mask of fixed width could hold, so the count, the order and the last position
// must all come out right.
TEST(ArgumentScan, CountsAndHandsOutEveryInputHoweverLongTheCommandLine) {
  ResetProgramState();
  std::vector<std::string> args = {"-I", "k", "-O", "r", "-o", "out/*"};
  std::vector<int> expected;
  for (int i = 0; i < 5000; ++i) {
    args.push_back("in" + std::to_string(i));
    // The size after the push is the argument's position, since argv has the program name in
    // front: in0 is the seventh argument and gets position 7.
    expected.push_back(static_cast<int>(args.size()));
  }
  EXPECT_EQ(Scan(args), 5000);
  // The mask tells one input from several but does not count them, so 5000 inputs give the same
  // 0x1F as two.
  EXPECT_EQ(ARGMASK, 0x1F);
  EXPECT_EQ(TakeAllPositions(), expected);
}

TEST(ArgumentScan, KeepsValuesOfAnyLength) {
  ResetProgramState();
  // Each value has a length or an ending of its own, so a cut or a mix-up between FROM, TU and
  // NACO would show.
  const std::string longPath(10000, 'p');
  Scan({"-I", longPath, "-O", longPath + "r", "-o", longPath + "*", longPath + "/in"});
  EXPECT_EQ(FROM, longPath);
  EXPECT_EQ(TU, longPath + "r");
  EXPECT_EQ(NACO, longPath + "*");
}

TEST(ArgumentScan, ResetEmptiesTheProgramState) {
  // Fills as much of the state as one command line can. No reset is needed first, since only what
  // is left after the one below matters. The closing -j has no value and so leaves an option
  // problem to clear.
  Scan({"-I", "k", "-O", "r", "-o", "o", "in", "-x", "--pairs", "p", "--in-place=.b", "--check",
        "--stats", "--no-progress", "--version", "-j", "2", "-j"});
  // CO and TMP are filled by hand, so that the reset has something to empty there too.
  CO = "in";
  TMP = "o";
  ResetProgramState();
  EXPECT_EQ(ARGMASK, 0);
  EXPECT_TRUE(FROM.empty() && TU.empty() && NACO.empty() && CO.empty() && TMP.empty());
  EXPECT_TRUE(UnrecognisedOptions.empty());
  // The input "in" was noted by the scan but never taken, so 0 here means that the reset emptied
  // the set of positions.
  EXPECT_EQ(GetFirstNr(), 0);
  EXPECT_TRUE(!Options.pairs && !Options.inPlace);
  EXPECT_TRUE(!Options.checkOnly && !Options.showStats && Options.progress == ProgressMode::kAuto);
  EXPECT_TRUE(Options.request == InfoRequest::kNone && OptionProblems.empty() &&
              Options.threads == 0);
}

// Without the table's options, exactly the system's rule: 0x0F or 0x1F.
TEST(Check, AcceptsOnlyAllOptionsWithOneOrSeveralInputs) {
  struct Case {
    uint8_t argmask;
    bool acceptable;
  };
  // All four low bits are needed, 0x10 may be added, and any other bit refuses: 0x0E lacks the
  // input, 0x1E has the bit for further inputs without that for the first, and 0x2F and 0x4F carry
  // a bit beyond the accepted ones.
  const Case cases[] = {
      {0x0F, true},  {0x1F, true},  {0x00, false}, {0x01, false}, {0x0E, false},
      {0x0D, false}, {0x0B, false}, {0x07, false}, {0x1E, false}, {0x10, false},
      {0x8F, false}, {0x9F, false}, {0xFF, false}, {0x2F, false}, {0x4F, false},
  };
  // One reset does for all cases, since the mask is passed in and nothing is scanned; it clears
  // table options left by an earlier test, which would change the rule.
  ResetProgramState();
  for (const Case& c : cases) {
    // A uint8_t would be printed as a character, hence the conversion to int.
    EXPECT_EQ(ArgumentsAcceptable(c.argmask), c.acceptable) << std::hex << int{c.argmask};
  }
}

// --pairs stands for -I and -O, --in-place for -o; --check wants a dictionary alone.
TEST(Check, TakesTheDictionaryAndOutputFormsOneAtATime) {
  // --pairs and --in-place set no bit of the mask, so the check must accept masks it would refuse
  // without them: "--pairs d -o o a" has only 0x03, for the output and the input.
  const AcceptanceCase cases[] = {
      {"--pairs and -o", {"--pairs", "d", "-o", "o", "a"}, true},
      {"--pairs and -I", {"--pairs", "d", "-I", "k", "-o", "o", "a"}, false},
      {"--pairs and -O", {"--pairs", "d", "-O", "r", "-o", "o", "a"}, false},
      {"--pairs, -I and -O", {"--pairs", "d", "-I", "k", "-O", "r", "-o", "o", "a"}, false},
      {"--in-place", {"-I", "k", "-O", "r", "--in-place", "a", "b"}, true},
      {"--in-place and -o", {"-I", "k", "-O", "r", "--in-place", "-o", "o", "a"}, false},
      {"--in-place without an input", {"--pairs", "d", "--in-place"}, false},
      {"--check of word files", {"--check", "-I", "k", "-O", "r"}, true},
      {"--check of a pairs file", {"--pairs", "d", "--check"}, true},
      {"--check without a dictionary", {"--check"}, false},
      {"--check with an input", {"--pairs", "d", "--check", "a"}, false},
      {"--check with -o", {"--pairs", "d", "--check", "-o", "o"}, false},
      {"--check with --in-place", {"--pairs", "d", "--check", "--in-place"}, false},
      {"--check with the other options", {"--pairs", "d", "--check", "--stats", "-j", "2"}, true},
  };
  ExpectAcceptance(cases);
}

// CheckArguments passes the number of inputs through when the command line is good and turns it
// into 0 when it is not, so the last case gives 0 although the scan counted two inputs.
TEST(Check, FailureLeavesNothingToConvert) {
  struct Case {
    std::vector<std::string> args;
    int count;  // what the check hands on to the job loop
  };
  const Case cases[] = {
      {{"-I", "k", "-O", "r", "-o", "o", "a"}, 1},
      {{"-I", "k", "-O", "r", "-o", "o/*", "a", "b", "c"}, 3},
      {{"-I", "k", "-O", "r", "-o", "o", "a", "-x"}, 0},
      {{"-I", "k", "-O", "r", "a", "b"}, 0},
  };
  for (const Case& c : cases) {
    ResetProgramState();
    // Both streams are captured before the scan runs, so anything printed by the scan or by the
    // check is seen, and both are released before the comparisons.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int count = CheckArguments(Scan(c.args));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count, c.count);
    // The message on standard output is compared byte for byte, the bell and the spelling
    // "parametrs" included; changing either breaks this test.
    EXPECT_EQ(out, c.count == 0 ? "\a\nThe wrong parametrs are used...\n" : "");
    // Standard error must say something when the command line is refused and stay empty when it is
    // accepted.
    EXPECT_EQ(err.empty(), c.count != 0) << err;
  }
}

TEST(GetFirstNr, HandsOutPositionsLowestFirstThenZero) {
  struct Case {
    const char* name;
    std::vector<int> added;
    std::vector<int> taken;
  };
  // The positions behave as a set: the order of adding does not matter, and one added twice is
  // handed out once. 31, 32, 33 and 64 lie on both sides of 32-bit word boundaries. Position 0 is
  // never handed out, as it would look like the end.
  const Case cases[] = {
      {"none", {}, {}},
      {"in order", {1, 2, 3}, {1, 2, 3}},
      {"out of order", {9, 2, 5}, {2, 5, 9}},
      {"added twice", {4, 4, 1}, {1, 4}},
      {"past 31", {31, 32, 33, 64, 1000}, {31, 32, 33, 64, 1000}},
      {"position 0 is the program name", {0, 3}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProgramState();
    // Adds to the set directly, which allows orders and repeats that a scan from left to right
    // would not produce.
    for (int p : c.added) InputMask.Add(p);
    EXPECT_EQ(TakeAllPositions(), c.taken);
    // Asking again after the end must go on giving 0.
    EXPECT_EQ(GetFirstNr(), 0);
  }
}

// The search may not simply go on from the last position handed out: after 10 is taken, the newly
// added 3 must still come before 12.
TEST(GetFirstNr, FindsAPositionAddedBelowOnesAlreadyTaken) {
  ResetProgramState();
  InputMask.Add(10);
  EXPECT_EQ(GetFirstNr(), 10);
  InputMask.Add(3);
  InputMask.Add(12);
  EXPECT_EQ(GetFirstNr(), 3);
  EXPECT_EQ(GetFirstNr(), 12);
  EXPECT_EQ(GetFirstNr(), 0);
}

TEST(OutputName, ReplacesTheFirstStarWithTheInputsFileName) {
  struct Case {
    const char* mask;
    const char* input;
    const char* output;
  };
  // The file name is what follows the last '/', so "dir/" has an empty one and gives "o/". Only
  // the first star of the mask is replaced, and the inserted text is not searched again: "**" with
  // "a" gives "a*", and the star in "we*ird" stays. A mask without a star is the output name as it
  // stands.
  const Case cases[] = {
      {"dst/*.new", "src/a.txt", "dst/a.txt.new"},
      {"*", "src/a.txt", "a.txt"},
      {"x*y*z", "src/a.txt", "xa.txty*z"},
      {"out.txt", "src/a.txt", "out.txt"},
      {"out.txt", "a.txt", "out.txt"},
      {"dst/*", "a.txt", "dst/a.txt"},
      {"*.bak", "/abs/path/to/f", "f.bak"},
      {"pre-*", "dir.d/sub.d/name.ext", "pre-name.ext"},
      {"**", "a", "a*"},
      {"o/*", "dir/", "o/"},
      {"o/*", "", "o/"},
      {"o/*", "we*ird", "o/we*ird"},
      {"/dev/null", "a", "/dev/null"},
      {"", "a", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputNameFor(c.mask, c.input), c.output) << c.mask << " + " << c.input;
  }
}

// --keep-paths: the whole path as given, and only one that stays under the mask's folder.
TEST(OutputName, KeepsTheInputsPathWhenItStaysUnderTheMask) {
  struct Case {
    const char* mask;
    const char* input;
    const char* output;  // "" when refused
  };
  // A path is refused when it begins with '/' or when one of its parts is exactly "..", even in
  // "a/.."; dots within a longer name, as in "a..b" or "..c", do no harm. Accepted paths are not
  // tidied, so "./" and "//" come through unchanged.
  const Case cases[] = {
      {"out/*", "src/a/b.txt", "out/src/a/b.txt"},
      {"out/*.new", "a.txt", "out/a.txt.new"},
      {"*", "./src/x", "./src/x"},
      {"o/*", "a..b/..c/d..", "o/a..b/..c/d.."},
      {"o/*", "src//x", "o/src//x"},
      {"o/*", "/abs/x", ""},
      {"o/*", "//x", ""},
      {"o/*", "..", ""},
      {"o/*", "../x", ""},
      {"o/*", "a/../x", ""},
      {"o/*", "a/..", ""},
      {"o/*", "a//../x", ""},
      {"out.txt", "src/a", "out.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " + " + c.input);
    // KeptPathProblem looks at the input alone and returns the reason for a refusal, or an empty
    // string when there is none.
    const bool refused = !KeptPathProblem(c.input).empty();
    EXPECT_EQ(refused, std::string(c.output).empty());
    if (!refused) {
      // The name is composed only for a path that passed; a refused one has no output name to
      // compare.
      EXPECT_EQ(OutputNameKeepingPath(c.mask, c.input), c.output);
    }
  }
}

TEST(OutputName, ComposesNamesOfAnyLength) {
  const std::string dir(3000, 'd');
  const std::string name(300, 'n');
  // The result is 3000 + 1 + 300 + 4 = 3305 bytes and must come out whole. Only strings are joined
  // here, so no file system limit on the length of a name applies.
  EXPECT_EQ(OutputNameFor(dir + "/*.out", dir + "/" + name), dir + "/" + name + ".out");
}

// A name is shown as it is unless a byte of it would act on the terminal or end the
// line; then the whole name is quoted as the shell reads $'...'.
TEST(QuoteName, EscapesEveryControlByteAndOnlyThen) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"it's a \\ name", "it's a \\ name"},
      {"caf\xc3\xa9 \x80\xff", "caf\xc3\xa9 \x80\xff"},
      {"a\nb", "$'a\\nb'"},
      {"\t\r\a\b\v\f", "$'\\t\\r\\a\\b\\v\\f'"},
      {"\x1b]0;title\x07", "$'\\x1b]0;title\\a'"},
      {"del\x7f\x01\x1f", "$'del\\x7f\\x01\\x1f'"},
      {"it's\n\\", "$'it\\'s\\n\\\\'"},
  };
  // A failure prints the expected text and not the name, whose control bytes would act on the
  // terminal.
  for (const Case& c : cases) EXPECT_EQ(QuoteName(c.name), c.shown) << c.shown;
}

// A value within a reason is quoted the same way, and in double quotes otherwise, so
// that even one that looks quoted already is told from the text around it.
TEST(QuoteValue, QuotesEveryValueAndEscapesControlBytes) {
  struct Case {
    std::string value, shown;
  };
  // The value $'x' contains no control byte, so it gets double quotes around it and cannot be
  // taken for the escaped form of x.
  const Case cases[] = {
      {"", "\"\""},
      {"four", "\"four\""},
      {"$'x'", "\"$'x'\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\x1b[31m", "$'\\x1b[31m'"},
      {"1\nwordgrist: done", "$'1\\nwordgrist: done'"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteValue(c.value), c.shown) << c.shown;
}

// The progress line within a terminal's width, its last column left empty: the name
// loses its start first, whole UTF-8 characters at a time, then the line its end.
TEST(ProgressLine, FitsTheWidthGiven) {
  struct Case {
    const char* name;
    std::string file, figures;
    // 0 stands for an unknown width, and then nothing is cut.
    size_t columns;
    std::string line;
  };
  const std::string figures = "1.2 MiB of 4.0 MiB (30%)";   // 24 bytes
  const std::string path = "dir/sub/a-long-file-name.txt";  // 28 bytes
  // The whole line takes 11 + 28 + 2 + 24 = 65 bytes, so 66 columns hold it with one left empty
  // and 65 do not. The dots cost 3 more: at 65 columns 64 - 40 = 24 bytes of the name remain, at
  // 42 one, at 41 none. At 30 the figures keep 29 - 16 = 13 bytes. In the UTF-8 case 3 bytes would
  // fit, but the first of them is the second half of a character, so only the last 2 are shown.
  const Case cases[] = {
      {"no width known", path, figures, 0, "wordgrist: " + path + ": " + figures},
      {"room enough", path, figures, 80, "wordgrist: " + path + ": " + figures},
      {"one column spare", path, figures, 66, "wordgrist: " + path + ": " + figures},
      {"the last column filled", path, figures, 65,
       "wordgrist: ...sub/a-long-file-name.txt: " + figures},
      {"the name cut", path, figures, 50, "wordgrist: ...-name.txt: " + figures},
      {"one byte of the name left", path, figures, 42, "wordgrist: ...t: " + figures},
      {"no byte of the name left", path, figures, 41, "wordgrist: ...: " + figures},
      {"the figures cut", path, figures, 30, "wordgrist: ...: 1.2 MiB of 4."},
      {"a width of one", path, figures, 1, ""},
      {"a UTF-8 name cut before a whole character", "\xc3\xa9t\xc3\xa9\xc3\xa9", figures, 44,
       "wordgrist: ...\xc3\xa9: " + figures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = ProgressDisplay::Fitted(c.file, c.figures, c.columns);
    EXPECT_EQ(line, c.line);
    // With no width there is no bound to test, and no size is less than 0.
    if (c.columns > 0) {
      EXPECT_LT(line.size(), c.columns);
    }
  }
}

// Every option of the table is in --help with its value, in lines a terminal shows
// whole, and in the manual page and the README, where roff and Markdown write it.
TEST(OptionTable, EveryOptionIsDocumentedWhereUsersLook) {
  const std::string help = HelpText();
  // The path is joined from adjacent literals, so the build has to define WORDGRIST_SOURCE_DIR as
  // a string literal.
  const std::string manual = ReadFile(WORDGRIST_SOURCE_DIR "/docs/wordgrist.1");
  const std::string readme = ReadFile(WORDGRIST_SOURCE_DIR "/README.md");
  // Puts a backslash before each hyphen, as the manual page writes them: "--in-place" becomes
  // "\-\-in\-place".
  auto roff = [](std::string name) {
    // The step of 2 passes the new backslash and the hyphen behind it; a step of 1 would find the
    // same hyphen again and never end.
    for (size_t at = 0; (at = name.find('-', at)) != std::string::npos; at += 2) {
      name.insert(at, 1, '\\');
    }
    return name;
  };
  for (const OptionSpec& option : OptionTable()) {
    for (const char* name : {option.shortName, option.longName}) {
      // An option may lack one of its two names, and a null one must be skipped before it is used
      // as a string.
      if (name == nullptr) continue;
      SCOPED_TRACE(name);
      // The value follows the last of the names: "-j, --threads N".
      std::string listed = name;
      // Comparing pointers is enough, as name was copied from one of these two fields. An option
      // with only a short name has its value after that one.
      if (option.value == OptionValue::kNext && (name == option.longName || !option.longName)) {
        listed += std::string(" ") + option.valueName;
      }
      // The space in front keeps a name from being found in the middle of a longer word.
      EXPECT_NE(help.find(" " + listed), std::string::npos);
      EXPECT_NE(manual.find(roff(name)), std::string::npos);
      // Only the opening backtick is asked for, so a name written together with its value in one
      // code span is found too.
      EXPECT_NE(readme.find(std::string("`") + name), std::string::npos);
    }
  }
  size_t start = 0;
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    // The length leaves out the newline, so 79 keeps the last column of an 80-column terminal
    // free.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  // After the loop start is just behind the last newline; text left after it would make start
  // smaller than the size.
  EXPECT_EQ(start, help.size()) << "the help ends in a newline";
}

}  // namespace
}  // namespace wordgrist
