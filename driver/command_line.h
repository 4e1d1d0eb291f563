// The command line and the job driver: everything main() does.
//
// A run goes: scan the arguments into the program-wide state below, check the kinds of
// arguments seen, load the dictionary, then convert each input file, in the order of its
// position on the command line, into the output name composed for it.
//
//   int main(int argc, char** argv) {
//     RunFiles files;                          // the descriptors noted by PrepareProcess
//     return RunWordgrist(argc, argv, files);
//   }
//
// Each step can also be run by itself, which is how the unit tests use them:
//
//   ResetProgramState();
//   int count = ScanArguments(argc, argv);   // fills FROM, TU, NACO, ARGMASK, InputMask
//   if (!ArgumentsAcceptable(ARGMASK)) ...   // exactly 0x0F or 0x1F
//   for (int n; (n = GetFirstNr()) != 0;)    // input positions, lowest first
//     std::string out = OutputNameFor(NACO, argv[n]);
//
// Standard output carries nothing but converted data (when it is the output) or the
// three messages of messages.h, which go to standard error instead when standard output
// is an output; every failure and warning goes to standard error as one "wordgrist: ..."
// line (diagnostics.h). Before the first conversion every file the run reads (inputs and
// dictionary) is guarded in the run's files (RunFiles), so that no output overwrites one.
// Program-wide state is single-threaded, as the converter is.
#ifndef WORDGRIST_DRIVER_COMMAND_LINE_H_
#define WORDGRIST_DRIVER_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/output/run_files.h"
#include "driver/input_positions.h"
#include "driver/run_options.h"

namespace wordgrist {

// Bits of ARGMASK: the kinds of arguments the scan has seen.
inline constexpr uint8_t kFirstInput = 0x01;
inline constexpr uint8_t kOutputValue = 0x02;        // a value for -o
inline constexpr uint8_t kKeysValue = 0x04;          // a value for -I
inline constexpr uint8_t kReplacementsValue = 0x08;  // a value for -O
inline constexpr uint8_t kFurtherInput = 0x10;       // a second or later input file
inline constexpr uint8_t kUnknownOption = 0x80;

// Values of ArgPar, which double as scanner states: what the argument is, or what the
// next argument will be.
inline constexpr int kArgInput = 1;
inline constexpr int kArgOutput = 2;
inline constexpr int kArgKeys = 4;
inline constexpr int kArgReplacements = 8;
inline constexpr int kArgOption = 16;        // an option of the table (option_table.h)
inline constexpr int kArgEndOfOptions = 32;  // "--": every later argument is an input
inline constexpr int kArgUnknown = 128;

// Program-wide state. The strings grow to whatever length an argument has.
extern std::string FROM;  // key file path (-I)
extern std::string TU;    // replacement file path (-O)
extern std::string NACO;  // output path or output mask (-o)
extern std::string CO;    // input file being converted
extern std::string TMP;   // output path composed for CO
extern uint8_t ARGMASK;
extern InputPositions InputMask;  // input positions not yet handed out
// Unrecognised options in the order seen, so that the failure can name them.
extern std::vector<std::string> UnrecognisedOptions;
extern bool StdinInput;  // an input argument is "-"

// Empties all program-wide state, as at program start.
void ResetProgramState();

// Classifies one argument: kArgInput when its first byte is not '-' (also "") and for a
// lone "-" (standard input), kArgOutput for exactly "-o", kArgKeys for "-I",
// kArgReplacements for "-O", kArgOption for the other options of the table (also as
// "--name=VALUE"), kArgEndOfOptions for "--", and kArgUnknown for any other argument
// starting with '-'.
int ArgPar(const char* arg);

// Scans argv[1..argc-1] into the program-wide state (Options among it) and returns the number of
// input file arguments. An option takes the argument right after it as its value, unchanged even
// when that starts with '-'; a repeated option's last value wins; an option standing last has no
// value. After "--" every argument is an input.
int ScanArguments(int argc, const char* const argv[]);

// Whether the kinds of arguments seen make a run. With none of the table's options
// given, exactly the system's rule: ARGMASK is one input and all three options (0x0F),
// or several inputs and all three options (0x1F). --pairs stands for -I and -O, and
// --in-place for -o (giving both forms is wrong); --check takes neither -o, --in-place
// nor inputs. A preview (--diff, --list, --count, -l) needs inputs and no -o, for which
// it stands; --in-place is allowed with it and writes nothing. An option's refused value
// (OptionProblems) is wrong too.
bool ArgumentsAcceptable(uint8_t argmask);

// The check: when ARGMASK is not acceptable, prints the wrong-parameter message, says
// on standard error what is missing or unknown, and returns 0 (nothing is to be
// converted); otherwise returns count.
int CheckArguments(int count);

// Takes the lowest input position not yet handed out from InputMask; 0 when none is left.
int GetFirstNr();

// Whether an -o value is a mask, for several inputs: it holds a '*'.
bool IsOutputMask(std::string_view output);

// The output name for one input: mask itself when it holds no '*'; otherwise mask with
// its first '*' replaced by the input's file name (the part after its last '/'). Later
// '*' stay as they are.
std::string OutputNameFor(std::string_view mask, std::string_view input);

// With --keep-paths: mask with its first '*' replaced by the input's whole path as given.
std::string OutputNameKeepingPath(std::string_view mask, std::string_view input);
// Why an input's path may not stand for the '*' of a mask under --keep-paths (it would
// lead out of the mask's folder: absolute, or with a ".." component), or "" when it may.
std::string KeptPathProblem(std::string_view input);

// Exit status of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a dictionary or file failed
inline constexpr int kExitWrongUsage = 2;  // wrong parameters, or no output mask
// A preview's statuses, as diff has them.
inline constexpr int kExitNoChange = 0;
inline constexpr int kExitWouldChange = 1;
inline constexpr int kExitTrouble = 2;

// What an input argument and the output stand for when they are "-": the standard
// streams, by the names the conversion opens them with. Other paths are as they are.
std::string InputPath(const std::string& input);
std::string OutputPath(const std::string& output);

// The whole program: scan, check, load, convert. Returns the exit status. files: the
// run's files, with the descriptors the process was started with noted (PrepareProcess);
// the files the run reads are guarded in it before the first conversion.
int RunWordgrist(int argc, const char* const argv[], RunFiles& files);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_COMMAND_LINE_H_
