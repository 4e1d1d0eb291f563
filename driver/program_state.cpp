// The program-wide state that the scan fills and the job loop reads.
#include "driver/command_line.h"

namespace wordgrist {

std::string FROM;
std::string TU;
std::string NACO;
std::string CO;
std::string TMP;
uint8_t ARGMASK = 0;
InputPositions InputMask;
std::vector<std::string> UnrecognisedOptions;
bool StdinInput = false;
RunOptions Options;
std::vector<OptionProblem> OptionProblems;

void ResetProgramState() {
  FROM.clear();
  TU.clear();
  NACO.clear();
  CO.clear();
  TMP.clear();
  ARGMASK = 0;
  InputMask.Clear();
  UnrecognisedOptions.clear();
  StdinInput = false;
  Options = RunOptions{};
  OptionProblems.clear();
}

int GetFirstNr() {
  return InputMask.TakeLowest();
}

}  // namespace wordgrist
