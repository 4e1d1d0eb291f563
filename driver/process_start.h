// What the program makes sure of before it opens any file.
//
// A run started under a tight address-space limit (ulimit -v) must end with a message,
// not an abort: PrepareProcess() checks that the memory one conversion needs can be had,
// so that later allocation failures can be reported (they need memory themselves).
// A run started with standard input, output or error closed must not open its files
// there: a closed standard output would make the first input "standard output", and
// `-o /dev/stdout` would convert it into itself. PrepareProcess() notes which
// descriptors the process was handed in the run's files (RunFiles) and puts
// /dev/null on each of 0, 1 and 2 that was closed; an output or input that names one of
// those is then refused as closed.
//
//   int main(int argc, char** argv) {
//     RunFiles files;
//     if (int status = PrepareProcess(files); status != 0) return status;
//     ...
//   }
#ifndef WORDGRIST_DRIVER_PROCESS_START_H_
#define WORDGRIST_DRIVER_PROCESS_START_H_

#include <string>

#include "conversion/output/run_files.h"

namespace wordgrist {

// 0, or the exit status to end with after the one line it wrote on standard error.
int PrepareProcess(RunFiles& files);

// Why a descriptor cannot be used: "standard output is closed", "descriptor 7 is not
// open".
std::string NotOpenReason(int fd);

// Written with no allocation, for when there is no memory left to report it otherwise.
void ReportOutOfMemory();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PROCESS_START_H_
