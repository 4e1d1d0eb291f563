// The program run end to end on a table of command lines, each in a fresh directory:
// its exact standard output, its standard error lines, its exit status, and exactly
// which files exist afterwards with what in them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/help.h"
#include "tests/case_name.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// Compared byte for byte with what the program prints on standard output, so the spelling, the
// leading bell and both newlines have to match it exactly. The rows that expect this text also
// expect exit status 2 and kUsage on standard error.
const std::string kWrong = "\a\nThe wrong parametrs are used...\n";
// Expected when several inputs meet an output path without '*'. If the arguments are otherwise
// right it stands alone, with no kWrong and no usage line; after wrong parameters it follows
// kWrong, and its standard error line comes after kUsage.
const std::string kMask = "\a\nFor more then one input file You mast use outputpath witch mask *\n";
// Goes to standard output when the run ends with no key loaded, whether the dictionary options are
// missing, a file cannot be read or the first key is bad. One good pair before the error is enough
// to suppress it, so where the bad word stands in a fixture file decides whether a row expects it.
const std::string kEmpty = "2\n";
// Has no closing newline because standard error is compared as a list of lines, not as one text.
const std::string kUsage =
    "wordgrist: usage: wordgrist -I KEYFILE -O REPLACEMENTFILE -o OUTPUT|MASK INPUT...";

const std::string kA = "colour centre\n";
// The result with all three pairs. Rows whose dictionary yields just the colour pair expect "color
// centre\n" instead, which shows that the second word was really left alone.
const std::string kAConverted = "color center\n";
// Chosen for overlapping keys: "centre" is the beginning of "centred" and stands before it in the
// dictionary. Taking the shorter key would give "centerd", so the expected "centered" holds only
// if the longer key wins. "colours" shows that a key also matches inside a longer word.
const std::string kB = "centred colours\n";
const std::string kBConverted = "centered colors\n";
// Holds no key, so its output must be an exact copy. The output file is still expected to be
// created.
const std::string kC = "nothing to change\n";
// Differs from kA although both files are called a.txt, so that when a mask composes the same
// output name for both, the content tells which input was written.
const std::string kSrcA = "src colour\n";
const std::string kSrcAConverted = "src color\n";
// The content of a file that stands where a backup or a mask output of a.txt would go. Finding it
// again, finding kA, or finding its converted form tells whether it was protected, replaced or
// converted.
const std::string kHand = "edited by hand: colour\n";
const std::string kHandConverted = "edited by hand: color\n";
// Words are closed by NUL, the last one too. The s suffix is needed because building a string from
// a plain char pointer would stop after "colour"; with it all 22 bytes are kept. A word beginning
// with a digit from 0 to 7 could not follow \0 directly, as the digit would be read as part of the
// octal escape.
const std::string kKeys = "colour\0centre\0centred\0"s;
// Paired with kKeys by position, so word 3 here, "centered", belongs to word 3 there, "centred".
// Adding or reordering words in one list means doing the same in the other.
const std::string kRepl = "color\0center\0centered\0"s;

// Builds the same starting directory for all rows. The test takes its snapshot after this returns,
// so a new file here needs no change in the rows, unless its name is one that a row expects to be
// missing or writes as an output. Changing the content of an existing file can alter the result of
// several rows at once.
void MakeFixture(const TempDir& dir) {
  dir.Write("keys", kKeys);
  // An escape byte in the name, to see it shown as $'esc\x1bkeys' in messages. The hex escape ends
  // at 'k' because that is no hex digit; a letter from a to f in its place would be swallowed by
  // the escape.
  dir.Write("esc\x1bkeys", kKeys);
  dir.Write("repl", kRepl);
  // It also serves as an input after "--", where the NUL must survive the conversion: out/-O is
  // expected to hold "color" and one NUL.
  dir.Write("-O", "colour\0"s);  // a key file whose name looks like an option
  // One word against the three of keys, so words from 2 on have no partner. A conversion warns and
  // goes on with status 0, while --check counts it as a problem and gives status 1.
  dir.Write("one.repl", "color\0"s);
  dir.Write("one.keys", "colour\0"s);
  // With empty.repl this makes a dictionary that reads without error yet holds no key. That is
  // expected to fail with status 1, not to copy the input unchanged.
  dir.Write("empty.keys", "");
  dir.Write("empty.repl", "");
  // The second word lacks its closing NUL and is dropped with a warning, leaving one usable pair.
  // Against repl under --check this gives two problems: the cut word, and the replacements from
  // word 2 on that have lost their partners.
  dir.Write("cut.keys", "colour\0centre"s);
  // 256 bytes is one more than the longest word allowed. The good first word matters: a key is
  // already loaded when word 2 fails, so no "2" is expected on standard output. The NUL is
  // appended as a char, since adding the literal "\0" would append nothing.
  dir.Write("long.keys", "colour\0"s + std::string(256, 'k') + '\0');
  dir.Write("long.repl", "color\0"s + std::string(256, 'r') + '\0');
  // The overlong word comes first here, so nothing is loaded before the error and the row expects
  // kEmpty, unlike the one for long.keys.
  dir.Write("first-long.keys", std::string(256, 'k') + '\0');
  dir.Write("a.txt", kA);
  dir.Write("b.txt", kB);
  dir.Write("c.txt", kC);
  dir.Write("src/a.txt", kSrcA);
  // The mask "*" turns this input's path into keys, the key file of the same run, so its
  // conversion must be refused.
  dir.Write("src/keys", kA);
  // Stands in the way on purpose: it is the name that the mask "*.us" and the suffix ".us" compose
  // for a.txt. As an input of its own it converts to a.txt.us.us.
  dir.Write("a.txt.us", kHand);
  // The hard link needs b.txt to exist already, so this has to come after the writes. Despite its
  // name, a.txt.lnk is a second name of b.txt: the mask "*.lnk" on a.txt thus reaches the content
  // of input b.txt, which comparing paths alone would miss. The symbolic link's target is relative
  // and is resolved from the directory the link stands in.
  if (symlink("repl", (dir / "repl.link").c_str()) != 0 ||
      link((dir / "b.txt").c_str(), (dir / "a.txt.lnk").c_str()) != 0) {
    // An exception ends the whole test before the program runs. A fatal gtest assertion would
    // return from this function only, and the test would go on with an incomplete directory.
    throw std::runtime_error("cannot make the fixture's links");
  }
  // The replacement contains its own key, so converting twice shows: "colour" becomes "colourful"
  // once and "colourfulful" the second time. The in-place row that names one file four times
  // relies on this.
  dir.Write("grow.tsv", "colour\tcolourful\n");
  // The same three pairs as keys and repl, in the same order, so that both ways of giving a
  // dictionary can be held to the same converted texts.
  dir.Write("d.tsv", "colour\tcolor\ncentre\tcenter\ncentred\tcentered\n");
  // The byte-order mark is a literal of its own because a hex escape takes as many hex digits as
  // follow, and the 'c' of "colour" is one. If the mark were taken into the first key, "colour" in
  // a.txt would stay unconverted.
  dir.Write("bom.tsv",
            "\xEF\xBB\xBF"
            "colour\tcolor\r\ncentre\tcenter\r\n");
  // Mixes CRLF ends, an empty line of each kind and a last line without any end. The last pair is
  // the one that turns "centred" into "centered"; were it lost, the shorter key would give
  // "centerd". A carriage return left on a replacement would show up in the output.
  dir.Write("crlf.tsv", "colour\tcolor\r\n\r\n\ncentre\tcenter\r\ncentred\tcentered");
  dir.Write("notab.tsv", "colour\tcolor\ncentre center\n");
  dir.Write("late.tsv", "\n\tnothing\nnotab\ncolour\tcolor\n");
  dir.Write("broken.tsv", "colour\tcolor\nnotab\nc\td\te\ncentre\tcenter\ncolour\tx\n");
  // The doubled backslash is for C++; the file holds a single one, giving the escape \q, which the
  // pairs format does not know.
  dir.Write("escape.tsv", "colour\tcolor\ncentre\tcen\\qter\n");
  dir.Write("long.tsv", "colour\tcolor\n" + std::string(256, 'k') + "\tx\n");
  dir.Write("dup.tsv", "colour\tcolor\ncolour\tcolour-us\ncentre\tcenter\n\tnothing\n");
  // Word 3 repeats word 1, and dup.repl gives both the same replacement. A harmless repeat is
  // still one problem with status 1, but worded differently from a repeat with conflicting
  // replacements.
  dir.Write("dup.keys", "colour\0centre\0colour\0"s);
  // The later key sorts first: the first pair in file order must count all the same.
  dir.Write("case.tsv", "colour\tcolor\ncentre\tcenter\nCOLOUR\tcolour-us\n");
  // One word for each case pattern. With --keep-case the all-capital word gives "COLOR" and the
  // capitalised one "Center", while the mixed "cEnTrE" follows no pattern and gets the plain
  // "center". With -i alone all four come out as the dictionary writes them.
  dir.Write("case.txt", "colour COLOUR Centre cEnTrE\n");
  // Thirteen letters of two forms each, beyond 4096 spellings.
  dir.Write(
      "spellings.tsv",
      "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\tx\n");
  dir.Write("dup.repl", "color\0center\0color\0"s);
  // A real file with this name exists, and still "-x" counts as an unrecognised option; it is
  // taken as an input only after "--".
  dir.Write("-x", kA);
  // Used to convert in place through a link: the row expects a.txt itself to change and the backup
  // to be named a.txt.orig, not a.link.orig.
  if (symlink("a.txt", (dir / "a.link").c_str()) != 0) {
    throw std::runtime_error("cannot make the fixture's links");
  }
  dir.Write("d1/stdout", "colour one\n");
  dir.Write("d2/stdout", "centre two\n");
  dir.MakeDir("out");
  // There is deliberately no b.txt.d. With the mask "*.d/out" the middle one of three inputs fails
  // for want of its directory while its neighbours succeed. With --in-place=.d it is the other way
  // round: this directory blocks the backup of a.txt, and b.txt is free to make one.
  dir.MakeDir("a.txt.d");
  dir.MakeDir("c.txt.d");
}

// The rows fill this by position, so a new field belongs at the end and needs a default, as input
// has; one put in the middle would shift the values of the rows after it.
struct Case {
  const char* name;
  // Without the program's own name. File names are relative to the fresh directory, apart from the
  // few under /dev.
  std::vector<std::string> args;
  std::string out;                                         // standard output, byte for byte
  // In the table, 0 goes with runs that did all they were asked, even with a warning; 1 with runs
  // where something failed, was skipped or, under --check, was found wrong; and 2 with wrong
  // arguments or a missing output mask.
  int status;                                              // exit status
  // The whole list is compared, in order, so an empty one asserts that the program wrote no
  // message.
  std::vector<std::string> err;                            // standard error, line by line
  // Just the files that the run creates or changes need naming; the rest are held to their content
  // before the run. An unchanged file such as a.txt with kA may be listed for emphasis. Files can
  // be added or altered this way but not declared gone, since the expected paths are only ever
  // added to.
  std::vector<std::pair<std::string, std::string>> files;  // contents afterwards
  std::string input = {};                                  // standard input
};

// Test listings show a case by its name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.name << '"';
}

// Has to be defined above kCases, as do the text constants: the table is built at start-up from
// their values, and objects in one source file are initialised in the order they stand.
const std::vector<std::string> kDict = {"-I", "keys", "-O", "repl"};

// Puts the usual dictionary before a row's own arguments, so that what a row leaves last stays
// last. With({"a.txt", "-o"}) gives -I keys -O repl a.txt -o, where -o still lacks its value. Rows
// that test the dictionary options spell out their full command line.
std::vector<std::string> With(std::vector<std::string> args) {
  // The parameter is taken by value, so the insertion changes this function's own copy.
  args.insert(args.begin(), kDict.begin(), kDict.end());
  return args;
}

// Expected messages are split over source lines by adjacent literals, which C++ joins into one
// string; a comma starts the next standard error line. A comma lost between two messages therefore
// compiles and merges them into one expected line. The rows do not depend on each other, as each
// starts from a newly made fixture.
const Case kCases[] = {
    // The arguments.
    {"no arguments at all",
     {},
     kWrong + kEmpty,
     2,
     {"wordgrist: -I: no key file given", "wordgrist: -O: no replacement file given",
      "wordgrist: -o: no output path given", "wordgrist: no input file given", kUsage},
     {}},
    {"an unrecognised option among complete arguments",
     With({"-o", "out.txt", "a.txt", "-x"}),
     kWrong,
     2,
     {"wordgrist: -x: unrecognised option", kUsage},
     {{"a.txt", kA}}},
    // A lone "-" is standard input, where the system took it for an unrecognised option:
    // here it makes a second input.
    {"a lone '-' is an input",
     With({"-o", "out.txt", "-", "a.txt"}),
     kMask,
     2,
     {"wordgrist: out.txt: several input files need an output mask holding '*'"},
     {}},
    {"-o standing last and nowhere before",
     With({"a.txt", "-o"}),
     kWrong,
     2,
     {"wordgrist: -o: no output path given", kUsage},
     {}},
    {"no input file",
     With({"-o", "out.txt"}),
     kWrong,
     2,
     {"wordgrist: no input file given", kUsage},
     {}},
    {"an output value beginning with '-'",
     With({"-o", "-out", "a.txt"}),
     "",
     0,
     {},
     {{"-out", kAConverted}}},
    {"option names taken as values",
     {"-I", "-O", "-O", "one.repl", "-o", "out.txt", "a.txt"},
     "",
     0,
     {},
     {{"out.txt", "color centre\n"}}},
    {"-o given twice: the second value counts",
     With({"-o", "first.txt", "-o", "second.txt", "a.txt"}),
     "",
     0,
     {},
     {{"second.txt", kAConverted}}},
    {"the empty string is an input file",
     With({"-o", "out.txt", ""}),
     "",
     1,
     {"wordgrist: \"\": No such file or directory"},
     {}},

    // The options and conventions beyond the system's: --help and --version, '-', '--'.
    {"--help", {"--help"}, HelpText(), 0, {}, {}},
    {"--help among wrong arguments", {"-x", "--help", "a.txt", "-o"}, HelpText(), 0, {}, {}},
    {"--version", {"--version", "--help"}, VersionText(), 0, {}, {}},
    {"--help as a value", With({"-o", "--help", "a.txt"}), "", 0, {}, {{"--help", kAConverted}}},
    {"'-o -' is standard output", With({"-o", "-", "a.txt"}), kAConverted, 0, {}, {}},
    {"'-' is standard input",
     With({"-o", "out.txt", "-"}),
     "",
     0,
     {},
     {{"out.txt", kBConverted}},
     kB},
    {"'-' to '-o -'", With({"-o", "-", "-"}), kBConverted, 0, {}, {}, kB},
    {"'-' with a mask",
     With({"-o", "out/*", "a.txt", "-"}),
     "",
     1,
     {"wordgrist: -: standard input has no file name for the mask out/*; not converted"},
     {{"out/a.txt", kAConverted}},
     kB},
    {"'--' ends the options",
     With({"-o", "out/*", "--", "-x", "-O"}),
     "",
     0,
     {},
     {{"out/-x", kAConverted}, {"out/-O", "color\0"s}}},
    {"a flag given a value",
     With({"--stats=yes", "-o", "out.txt", "a.txt"}),
     kWrong,
     2,
     {"wordgrist: --stats: takes no value", kUsage},
     {}},

    // --pairs: the dictionary as KEY<TAB>REPLACEMENT lines.
    {"--pairs",
     {"--pairs", "d.tsv", "-o", "out.txt", "b.txt"},
     "",
     0,
     {},
     {{"out.txt", kBConverted}}},
    {"--pairs from Windows, with empty lines and no last LF",
     {"--pairs", "crlf.tsv", "-o", "out.txt", "b.txt"},
     "",
     0,
     {},
     {{"out.txt", kBConverted}}},
    {"--pairs with -I and -O",
     {"--pairs", "d.tsv", "-I", "keys", "-O", "repl", "-o", "out.txt", "a.txt"},
     kWrong,
     2,
     {"wordgrist: --pairs: cannot be given with -I and -O", kUsage},
     {}},
    {"--pairs with -O",
     {"-O", "repl", "--pairs", "d.tsv", "-o", "out.txt", "a.txt"},
     kWrong,
     2,
     {"wordgrist: --pairs: cannot be given with -O", kUsage},
     {}},
    {"--pairs standing last",
     {"-o", "out.txt", "a.txt", "--pairs"},
     kWrong + kEmpty,
     2,
     {"wordgrist: --pairs: no pairs file given", "wordgrist: -I: no key file given",
      "wordgrist: -O: no replacement file given", kUsage},
     {}},
    {"a missing pairs file",
     {"--pairs", "none.tsv", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: none.tsv: No such file or directory"},
     {}},
    {"a pairs line without a TAB",
     {"--pairs", "notab.tsv", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: notab.tsv: line 2: no TAB between key and replacement; nothing converted"},
     {}},
    {"a bad escape",
     {"--pairs", "escape.tsv", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: escape.tsv: line 2: the escape \\q in the replacement is none of \\t "
      "\\n \\r \\\\ \\xHH; nothing converted"},
     {}},
    {"a pairs key over 255 bytes",
     {"--pairs", "long.tsv", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: long.tsv: line 2: the key is longer than 255 bytes; nothing converted"},
     {}},
    {"the pairs file as the output",
     {"--pairs", "d.tsv", "-o", "d.tsv", "a.txt"},
     "",
     1,
     {"wordgrist: d.tsv: would overwrite the pairs file d.tsv, which this run reads; a.txt not "
      "converted"},
     {}},

    // --in-place: each input converted into itself.
    {"--in-place",
     With({"--in-place", "a.txt", "b.txt"}),
     "",
     0,
     {},
     {{"a.txt", kAConverted}, {"b.txt", kBConverted}}},
    {"--in-place=SUFFIX keeps the original",
     With({"--in-place=.orig", "a.txt"}),
     "",
     0,
     {},
     {{"a.txt", kAConverted}, {"a.txt.orig", kA}}},
    {"--in-place=SUFFIX replaces an older backup",
     With({"--in-place=.us", "a.txt"}),
     "",
     0,
     {},
     {{"a.txt", kAConverted}, {"a.txt.us", kA}}},
    {"--in-place through a symbolic link: its file is replaced, the backup beside it",
     With({"--in-place=.orig", "a.link"}),
     "",
     0,
     {},
     {{"a.txt", kAConverted}, {"a.txt.orig", kA}}},
    {"--in-place with its suffix apart",
     With({"--in-place", ".orig", "a.txt"}),
     kWrong,
     2,
     {"wordgrist: --in-place: \".orig\" does not exist; its value goes with '=': "
      "--in-place=.orig",
      kUsage},
     {}},
    {"--in-place before an input that begins with '.'",
     With({"--in-place", "./a.txt"}),
     "",
     0,
     {},
     {{"a.txt", kAConverted}}},
    {"--in-place and -o",
     With({"--in-place", "-o", "out.txt", "a.txt"}),
     kWrong,
     2,
     {"wordgrist: --in-place: cannot be given with -o", kUsage},
     {}},
    {"--in-place on the key file",
     With({"--in-place", "keys", "a.txt"}),
     "",
     1,
     {"wordgrist: keys: would overwrite the key file keys, which this run reads; keys not "
      "converted"},
     {{"a.txt", kAConverted}}},
    {"--in-place with a backup onto another input",
     With({"--in-place=.us", "a.txt", "a.txt.us"}),
     "",
     1,
     {"wordgrist: a.txt.us: would overwrite input a.txt.us, which this run reads; a.txt not "
      "converted"},
     {{"a.txt.us", kHandConverted}, {"a.txt.us.us", kHand}}},
    {"--in-place with a backup onto a directory",
     With({"--in-place=.d", "a.txt", "b.txt"}),
     "",
     1,
     {"wordgrist: a.txt.d: the original cannot be kept here: Is a directory; a.txt not converted"},
     {{"b.txt", kBConverted}, {"b.txt.d", kB}}},
    {"--in-place with a backup name too long",
     With({"--in-place=" + std::string(251, 's'), "a.txt"}),
     "",
     1,
     {"wordgrist: a.txt" + std::string(251, 's') +
      ": the original cannot be kept here: File name too long; a.txt not converted"},
     {}},
    {"--in-place on a device",
     With({"--in-place", "/dev/null"}),
     "",
     1,
     {"wordgrist: /dev/null: is not a regular file; not converted in place"},
     {}},
    {"--in-place on standard input",
     With({"--in-place", "-"}),
     "",
     1,
     {"wordgrist: -: is not a regular file; not converted in place"},
     {},
     kA},

    // --check: the dictionary looked over, nothing converted.
    {"--check of a pairs file",
     {"--pairs", "d.tsv", "--check"},
     "",
     0,
     {"wordgrist: d.tsv: 3 pairs, no problems"},
     {}},
    {"--check of a pairs file that begins with a byte-order mark",
     {"--check", "--pairs", "bom.tsv"},
     "",
     0,
     {"wordgrist: bom.tsv: note: the file begins with a UTF-8 byte-order mark, which is not "
      "part of the first key",
      "wordgrist: bom.tsv: 2 pairs, no problems"},
     {}},
    {"a pairs file that begins with a byte-order mark",
     {"--pairs", "bom.tsv", "-o", "out.txt", "a.txt"},
     "",
     0,
     {},
     {{"out.txt", kAConverted}}},
    {"--check of word files",
     {"--check", "-I", "keys", "-O", "repl"},
     "",
     0,
     {"wordgrist: keys: 3 pairs, no problems"},
     {}},
    {"--check of a pairs file with a duplicate and an empty key",
     {"--check", "--pairs", "dup.tsv"},
     "",
     1,
     {"wordgrist: dup.tsv: line 2: the key \"colour\" stands on line 1 already; the replacement "
      "of line 1, \"color\", counts, not \"colour-us\"",
      "wordgrist: dup.tsv: line 4: the key is empty; the pair adds nothing",
      "wordgrist: dup.tsv: 4 pairs, 2 problems"},
     {}},
    {"--check of word files with a duplicate",
     {"--check", "-I", "dup.keys", "-O", "dup.repl"},
     "",
     1,
     {"wordgrist: dup.keys: word 3: the key \"colour\" stands on word 1 already, with the same "
      "replacement",
      "wordgrist: dup.keys: 3 pairs, 1 problem"},
     {}},
    {"--check of word files with unpaired words",
     {"--check", "-I", "keys", "-O", "one.repl"},
     "",
     1,
     {"wordgrist: keys: warning: words from 2 on have no partner in one.repl; left out",
      "wordgrist: keys: 1 pair, 1 problem"},
     {}},
    {"--check of word files with a cut key and unpaired replacements",
     {"--check", "-I", "cut.keys", "-O", "repl"},
     "",
     1,
     {"wordgrist: cut.keys: warning: word 2 has no closing NUL byte; left out",
      "wordgrist: repl: warning: words from 2 on have no partner in cut.keys; left out",
      "wordgrist: cut.keys: 1 pair, 2 problems"},
     {}},
    {"--check of a broken pairs file",
     {"--check", "--pairs", "notab.tsv"},
     "",
     1,
     {"wordgrist: notab.tsv: line 2: no TAB between key and replacement; nothing converted",
      "wordgrist: notab.tsv: 1 pair, 1 problem"},
     {}},
    // Every broken line is named, and the pairs after them are still looked over.
    {"--check of a pairs file broken on several lines",
     {"--check", "--pairs", "broken.tsv"},
     "",
     1,
     {"wordgrist: broken.tsv: line 2: no TAB between key and replacement; nothing converted",
      "wordgrist: broken.tsv: line 3: a second TAB (one in a word is written \\t); nothing "
      "converted",
      "wordgrist: broken.tsv: line 5: the key \"colour\" stands on line 1 already; the "
      "replacement of line 1, \"color\", counts, not \"x\"",
      "wordgrist: broken.tsv: 3 pairs, 3 problems"},
     {}},
    // "2" says that no key was loaded: here the error came before the first.
    {"a broken line after only an empty key",
     {"--pairs", "late.tsv", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: late.tsv: line 3: no TAB between key and replacement; nothing converted"},
     {}},
    // A conversion stops at the first: nothing is converted whatever follows.
    {"a pairs file broken on several lines",
     {"--pairs", "broken.tsv", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: broken.tsv: line 2: no TAB between key and replacement; nothing converted"},
     {}},
    {"--check of an empty dictionary",
     {"--check", "-I", "empty.keys", "-O", "empty.repl"},
     kEmpty,
     1,
     {"wordgrist: empty.keys: the dictionary holds no key",
      "wordgrist: empty.keys: 0 pairs, 1 problem"},
     {}},
    {"--check with an input and -o",
     {"--check", "--pairs", "d.tsv", "-o", "out.txt", "a.txt"},
     kWrong,
     2,
     {"wordgrist: --check: cannot be given with -o", "wordgrist: --check: takes no input file",
      kUsage},
     {}},

    // Letter case.
    {"-i: keys match whatever the case, the first of keys equal but for case counting",
     {"-i", "--pairs", "case.tsv", "-o", "-", "case.txt"},
     "color color center center\n",
     0,
     {},
     {}},
    {"--keep-case: replacements follow the case of what they replace",
     {"--keep-case", "--pairs", "case.tsv", "-o", "-", "case.txt"},
     "color COLOR Center center\n",
     0,
     {},
     {}},
    {"--ignore-case with a value",
     {"--ignore-case=yes", "--pairs", "case.tsv", "-o", "out.txt", "case.txt"},
     kWrong,
     2,
     {"wordgrist: --ignore-case: takes no value", kUsage},
     {}},
    {"--check -i: keys equal but for case stand twice",
     {"--check", "-i", "--pairs", "case.tsv"},
     "",
     1,
     {"wordgrist: case.tsv: line 3: the key \"COLOUR\" stands on line 1 already, as \"colour\"; "
      "the replacement of line 1, \"color\", counts, not \"colour-us\"",
      "wordgrist: case.tsv: 3 pairs, 1 problem"},
     {}},
    {"--check without -i: keys that differ in case are two",
     {"--check", "--pairs", "case.tsv"},
     "",
     0,
     {"wordgrist: case.tsv: 3 pairs, no problems"},
     {}},
    {"-i and a key of too many spellings",
     {"-i", "--pairs", "spellings.tsv", "-o", "-", "case.txt"},
     "",
     1,
     {"wordgrist: spellings.tsv: ignoring case: the key "
      "\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
      "\xc3\xa9\xc3\xa9\xc3\xa9\" has more than 4096 spellings by the case of its letters; nothing "
      "converted"},
     {}},

    // Output names.
    {"three inputs and a mask",
     With({"-o", "out/*.new", "a.txt", "b.txt", "c.txt"}),
     "",
     0,
     {},
     {{"out/a.txt.new", kAConverted}, {"out/b.txt.new", kBConverted}, {"out/c.txt.new", kC}}},
    {"the mask '*' takes the input's file name only",
     With({"-o", "*", "src/a.txt"}),
     "",
     0,
     {},
     {{"a.txt", kSrcAConverted}, {"src/a.txt", kSrcA}}},
    {"only the first '*' of a mask is replaced",
     With({"-o", "x*y*z", "src/a.txt"}),
     "",
     0,
     {},
     {{"xa.txty*z", kSrcAConverted}}},
    {"an output path without '*'",
     With({"-o", "out.txt", "a.txt"}),
     "",
     0,
     {},
     {{"out.txt", kAConverted}, {"a.txt", kA}}},
    {"output to /dev/null", With({"-o", "/dev/null", "a.txt"}), "", 0, {}, {}},
    {"two inputs and an output path without '*'",
     With({"-o", "out.txt", "a.txt", "b.txt"}),
     kMask,
     2,
     {"wordgrist: out.txt: several input files need an output mask holding '*'"},
     {}},
    {"the output-mask test after wrong parameters",
     With({"-o", "out.txt", "a.txt", "b.txt", "-x"}),
     kWrong + kMask,
     2,
     {"wordgrist: -x: unrecognised option", kUsage,
      "wordgrist: out.txt: several input files need an output mask holding '*'"},
     {}},
    {"two inputs and no -I: no dictionary, so no output-mask test",
     {"-O", "repl", "-o", "out.txt", "a.txt", "b.txt"},
     kWrong + kEmpty,
     2,
     {"wordgrist: -I: no key file given", kUsage},
     {}},

    // Order and repetition.
    {"inputs converted in the order they stand, one after the other on standard output",
     With({"-o", "/dev/*", "d2/stdout", "d1/stdout"}),
     "center two\ncolor one\n",
     0,
     {},
     {}},
    // A file named again, by any path or link, is not converted again.
    {"the same input named twice is converted once",
     With({"-o", "/dev/*", "d1/stdout", "d1/stdout"}),
     "color one\n",
     1,
     {"wordgrist: d1/stdout: is the same file as the earlier input d1/stdout; skipped"},
     {}},
    {"one file under two names, one of them a hard link",
     With({"-o", "out/*", "b.txt", "a.txt.lnk"}),
     "",
     1,
     {"wordgrist: a.txt.lnk: is the same file as the earlier input b.txt; skipped"},
     {{"out/b.txt", kBConverted}}},
    {"--in-place: one file named by itself, again, by another path and by a link",
     {"--pairs", "grow.tsv", "--in-place", "a.txt", "a.txt", "./a.txt", "a.link"},
     "",
     1,
     {"wordgrist: a.txt: is the same file as the earlier input a.txt; skipped",
      "wordgrist: ./a.txt: is the same file as the earlier input a.txt; skipped",
      "wordgrist: a.link: is the same file as the earlier input a.txt; skipped"},
     {{"a.txt", "colourful centre\n"}}},
    {"two inputs composing one output: the first one's stays",
     With({"-o", "out/*", "a.txt", "src/a.txt", "b.txt"}),
     "",
     1,
     {"wordgrist: src/a.txt: its output out/a.txt is already the output of a.txt; not "
      "converted"},
     {{"out/a.txt", kAConverted}, {"out/b.txt", kBConverted}}},
    {"two inputs composing one output, the first one not converted: the second's stays",
     With({"-o", "out/*", "a.txt.d/a.txt", "src/a.txt"}),
     "",
     1,
     {"wordgrist: a.txt.d/a.txt: No such file or directory"},
     {{"out/a.txt", kSrcAConverted}}},

    // Inputs and outputs that fail.
    {"an input that does not exist among others",
     With({"-o", "out/*", "a.txt", "missing.txt", "b.txt"}),
     "",
     1,
     {"wordgrist: missing.txt: No such file or directory"},
     {{"out/a.txt", kAConverted}, {"out/b.txt", kBConverted}}},
    {"an input that is a directory",
     With({"-o", "out/*", "src", "b.txt"}),
     "",
     1,
     {"wordgrist: src: Is a directory"},
     {{"out/b.txt", kBConverted}}},
    {"inputs that are their own outputs are left untouched",
     With({"-o", "*", "a.txt", "b.txt"}),
     "",
     1,
     {"wordgrist: a.txt: is its own output a.txt; skipped",
      "wordgrist: b.txt: is its own output b.txt; skipped"},
     {{"a.txt", kA}, {"b.txt", kB}}},
    {"an input reached under another name is still its own output",
     With({"-o", "./src/*", "src/a.txt"}),
     "",
     1,
     {"wordgrist: src/a.txt: is its own output ./src/a.txt; skipped"},
     {{"src/a.txt", kSrcA}}},
    {"a missing output directory among good inputs",
     With({"-o", "*.d/out", "a.txt", "b.txt", "c.txt"}),
     "",
     1,
     {"wordgrist: b.txt.d/out: No such file or directory"},
     {{"a.txt.d/out", kAConverted}, {"c.txt.d/out", kC}}},

    // Files the run reads are never written, whether read before or after the output.
    {"a mask onto a later input",
     With({"-o", "*.us", "a.txt", "a.txt.us"}),
     "",
     1,
     {"wordgrist: a.txt.us: would overwrite input a.txt.us, which this run reads; a.txt not "
      "converted"},
     {{"a.txt.us", kHand}, {"a.txt.us.us", kHandConverted}}},
    {"a mask onto an earlier input",
     With({"-o", "*.us", "a.txt.us", "a.txt"}),
     "",
     1,
     {"wordgrist: a.txt.us: would overwrite input a.txt.us, which this run reads; a.txt not "
      "converted"},
     {{"a.txt.us", kHand}, {"a.txt.us.us", kHandConverted}}},
    {"a mask onto a later input that does not exist yet",
     With({"-o", "*.new", "a.txt", "a.txt.new"}),
     "",
     1,
     {"wordgrist: a.txt.new: would overwrite input a.txt.new, which this run reads; a.txt not "
      "converted",
      "wordgrist: a.txt.new: No such file or directory"},
     {}},
    {"a mask into another input's directory",
     With({"-o", "src/*", "a.txt", "src/a.txt"}),
     "",
     1,
     {"wordgrist: src/a.txt: would overwrite input src/a.txt, which this run reads; a.txt not "
      "converted",
      "wordgrist: src/a.txt: is its own output src/a.txt; skipped"},
     {}},
    {"the key file as the output",
     With({"-o", "keys", "a.txt"}),
     "",
     1,
     {"wordgrist: keys: would overwrite the key file keys, which this run reads; a.txt not "
      "converted"},
     {}},
    {"the replacement file as the output",
     With({"-o", "repl", "a.txt"}),
     "",
     1,
     {"wordgrist: repl: would overwrite the replacement file repl, which this run reads; a.txt "
      "not converted"},
     {}},
    {"a mask onto the key file",
     With({"-o", "*", "src/keys"}),
     "",
     1,
     {"wordgrist: keys: would overwrite the key file keys, which this run reads; src/keys not "
      "converted"},
     {}},
    {"a symbolic link to the replacement file",
     With({"-o", "repl.link", "a.txt"}),
     "",
     1,
     {"wordgrist: repl.link: would overwrite the replacement file repl, which this run reads; "
      "a.txt not converted"},
     {}},
    {"a hard link to a later input",
     With({"-o", "*.lnk", "a.txt", "b.txt"}),
     "",
     1,
     {"wordgrist: a.txt.lnk: would overwrite input b.txt, which this run reads; a.txt not "
      "converted"},
     {{"b.txt.lnk", kBConverted}}},

    // Names are shown so that no byte of theirs moves the terminal or breaks the line.
    {"control bytes in names",
     With({"-o", "out.txt", "bell\a\nwordgrist: forged"}),
     "",
     1,
     {"wordgrist: $'bell\\a\\nwordgrist: forged': No such file or directory"},
     {}},
    {"control bytes in an option's value",
     With({"-j", "\x1b]0;x\a\nwordgrist: forged", "-o", "out.txt", "a.txt"}),
     kWrong,
     2,
     {"wordgrist: -j: $'\\x1b]0;x\\a\\nwordgrist: forged' is no number from 1 to 1024", kUsage},
     {}},
    {"control bytes in a name within a reason",
     {"-I", "esc\x1bkeys", "-O", "repl", "-o", "esc\x1bkeys", "a.txt"},
     "",
     1,
     {"wordgrist: $'esc\\x1bkeys': would overwrite the key file $'esc\\x1bkeys', which this run "
      "reads; a.txt not converted"},
     {}},

    // The dictionary.
    {"an empty dictionary",
     {"-I", "empty.keys", "-O", "empty.repl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: empty.keys: the dictionary holds no key"},
     {}},
    {"a missing key file",
     {"-I", "nokeys", "-O", "repl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: nokeys: No such file or directory"},
     {}},
    {"an empty key file name",
     {"-I", "", "-O", "repl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: \"\": No such file or directory"},
     {}},
    {"a missing replacement file",
     {"-I", "keys", "-O", "norepl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: norepl: No such file or directory"},
     {}},
    {"a key file that is a directory",
     {"-I", "src", "-O", "repl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: src: Is a directory"},
     {}},
    {"key and replacement files that never end",
     {"-I", "/dev/zero", "-O", "/dev/zero", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: /dev/zero: is a device, which may never end; a dictionary is read from a "
      "file or a pipe; nothing converted"},
     {}},
    {"a replacement file that never ends",
     {"-I", "keys", "-O", "/dev/urandom", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: /dev/urandom: is a device, which may never end; a dictionary is read from "
      "a file or a pipe; nothing converted"},
     {}},
    {"a pairs file that never ends",
     {"--pairs", "/dev/zero", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: /dev/zero: is a device, which may never end; a dictionary is read from a "
      "file or a pipe; nothing converted"},
     {}},
    {"a pairs file on a pipe",
     {"--pairs", "/dev/stdin", "-o", "out.txt", "a.txt"},
     "",
     0,
     {},
     {{"out.txt", "color centre\n"}},
     "colour\tcolor\n"},
    {"a key over 255 bytes after a good pair",
     {"-I", "long.keys", "-O", "long.repl", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: long.keys: word 2 is longer than 255 bytes; nothing converted"},
     {}},
    {"a replacement over 255 bytes after a good pair",
     {"-I", "keys", "-O", "long.repl", "-o", "out.txt", "a.txt"},
     "",
     1,
     {"wordgrist: long.repl: word 2 is longer than 255 bytes; nothing converted"},
     {}},
    {"a first key over 255 bytes leaves the dictionary empty",
     {"-I", "first-long.keys", "-O", "repl", "-o", "out.txt", "a.txt"},
     kEmpty,
     1,
     {"wordgrist: first-long.keys: word 1 is longer than 255 bytes; nothing converted"},
     {}},
    {"a last key without its NUL",
     {"-I", "cut.keys", "-O", "repl", "-o", "out.txt", "a.txt"},
     "",
     0,
     {"wordgrist: cut.keys: warning: word 2 has no closing NUL byte; left out"},
     {{"out.txt", "color centre\n"}}},
    {"more keys than replacements",
     {"-I", "keys", "-O", "one.repl", "-o", "out.txt", "a.txt"},
     "",
     0,
     {"wordgrist: keys: warning: words from 2 on have no partner in one.repl; left out"},
     {{"out.txt", "color centre\n"}}},
    {"more replacements than keys",
     {"-I", "one.keys", "-O", "repl", "-o", "out.txt", "a.txt"},
     "",
     0,
     {"wordgrist: repl: warning: words from 2 on have no partner in one.keys; left out"},
     {{"out.txt", "color centre\n"}}},
};

// Carries no state: the parameter is one row of kCases, and the directory belongs to the test
// body, so rows can run alone or in any order.
class CommandLine : public testing::TestWithParam<Case> {};

// Every regular file below the directory with its content.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& path : dir.AllPaths()) {
    // lstat does not follow links, so a.link and repl.link are left out and their targets are
    // recorded once, under their own names. The hard link a.txt.lnk is a regular file and is
    // recorded too. It is therefore expected to keep kB when b.txt is converted in place, which
    // holds only if b.txt is replaced by a new file and not rewritten through the shared one.
    struct stat st;
    // Directories, links and paths that cannot be examined are passed over here. They are still
    // covered by the comparison of path sets at the end of the test.
    if (lstat((dir / path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      contents[path] = dir.Read(path);
  }
  return contents;
}

// Works by difference: take the state of the prepared directory, lay the row's files over it, run
// the program, and compare what is there with the result. In this way a row also proves that files
// it does not mention were left alone.
TEST_P(CommandLine, RunsAsDescribed) {
  const Case& c = GetParam();
  TempDir dir;
  MakeFixture(dir);
  // Taken after the fixture is made and before the program runs; taken later, it would include the
  // program's own stray files and hide them.
  std::set<std::string> expectedPaths = dir.AllPaths();
  std::map<std::string, std::string> expectedContents = Contents(dir);
  for (const auto& [path, content] : c.files) {
    // Does nothing for a file of the fixture, and for a new output it makes the file's existence a
    // requirement.
    expectedPaths.insert(path);
    // Replaces the content recorded before the run or adds an entry for a new file. For a.txt
    // converted in place, kA gives way to kAConverted, while keys and repl stay as recorded.
    expectedContents[path] = content;
  }

  ProgramRun run = RunWordgristIn(dir.path(), c.args, c.input);

  // These checks do not stop the test on failure, so one run shows the differences in output,
  // messages, status and files together.
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.ErrLines(), c.err);
  EXPECT_EQ(run.status, c.status);
  // The files named hold what the case says, every other file what it held before.
  for (const auto& [path, content] : Contents(dir)) {
    // A file that was not expected has no entry and is skipped here, as is an expected one that is
    // missing, since the loop runs over what exists. Both turn up as a difference in the path sets
    // below.
    auto expected = expectedContents.find(path);
    if (expected != expectedContents.end()) {
      EXPECT_EQ(content, expected->second) << path;
    }
  }
  // Nothing else was created: no stray output, no temporary left behind.
  EXPECT_EQ(dir.AllPaths(), expectedPaths);
}

// Makes one test from each row, with CaseName() supplying the last part of its name. gtest wants
// those names distinct and made of letters, digits and underscores, so two rows must not have
// descriptions that come down to the same name.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCases), CaseName());

}  // namespace
}  // namespace wordgrist
