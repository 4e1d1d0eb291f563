// The program's three messages, which it writes to standard output, or to standard error
// when standard output is where the converted data go.
//
// Each is written whole and flushed at once, so that it stands before anything a
// conversion writes to standard output through its own descriptor.
//
//   SendMessagesToStandardError(true);   // -o /dev/stdout: the data stream stays clean
//   PrintWrongParameters();   // "\a\nThe wrong parametrs are used...\n"
//   PrintNeedOutputMask();    // "\a\nFor more then one input file You mast use ..."
//   PrintEmptyDictionary();   // "2\n"
#ifndef WORDGRIST_DRIVER_MESSAGES_H_
#define WORDGRIST_DRIVER_MESSAGES_H_

namespace wordgrist {

inline constexpr char kWrongParametersMessage[] = "\a\nThe wrong parametrs are used...\n";
inline constexpr char kNeedOutputMaskMessage[] =
    "\a\nFor more then one input file You mast use outputpath witch mask *\n";
inline constexpr char kEmptyDictionaryMessage[] = "2\n";

// Where the messages go from now on: standard error when toStandardError, else
// standard output (as at start).
void SendMessagesToStandardError(bool toStandardError);

void PrintWrongParameters();
void PrintNeedOutputMask();
void PrintEmptyDictionary();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_MESSAGES_H_
