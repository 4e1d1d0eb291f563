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
unsigned THREADS = 0;
std::string PAIRS;
bool PairsGiven = false;
bool WholeWords = false;
bool IgnoreCase = false;
bool KeepCase = false;
bool InPlace = false;
std::string InPlaceSuffix;
bool CheckOnly = false;
bool ShowStats = false;
PreviewKind PREVIEW = PreviewKind::kNone;
bool Recursive = false;
std::vector<PathFilter> PathFilters;
std::string FilesFrom;
bool FilesFromGiven = false;
bool FilesFromNul = false;
bool KeepPaths = false;
bool StdinInput = false;
ProgressMode PROGRESS = ProgressMode::kAuto;
InfoRequest REQUEST = InfoRequest::kNone;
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
  THREADS = 0;
  PAIRS.clear();
  PairsGiven = false;
  WholeWords = false;
  IgnoreCase = false;
  KeepCase = false;
  InPlace = false;
  InPlaceSuffix.clear();
  CheckOnly = false;
  ShowStats = false;
  PREVIEW = PreviewKind::kNone;
  Recursive = false;
  PathFilters.clear();
  FilesFrom.clear();
  FilesFromGiven = false;
  FilesFromNul = false;
  KeepPaths = false;
  StdinInput = false;
  PROGRESS = ProgressMode::kAuto;
  REQUEST = InfoRequest::kNone;
  OptionProblems.clear();
}

int GetFirstNr() {
  return InputMask.TakeLowest();
}

}  // namespace wordgrist
