#include "driver/messages.h"

#include <cstdio>

namespace wordgrist {

namespace {
void Print(const char* message) {
  std::fputs(message, stdout);
  std::fflush(stdout);
}
}  // namespace

void PrintWrongParameters() {
  Print(kWrongParametersMessage);
}
void PrintNeedOutputMask() {
  Print(kNeedOutputMaskMessage);
}
void PrintEmptyDictionary() {
  Print(kEmptyDictionaryMessage);
}

}  // namespace wordgrist
