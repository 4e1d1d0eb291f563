/*
 * Writes fixed texts to one stream chosen by a flag shared across the program, so the choice has
 * to be made before the first message it should affect.
 */
#include "driver/messages.h"

#include <cstdio>

namespace wordgrist {

namespace {

bool toStandardError = false;

void Print(const char* message) {
  std::FILE* stream = toStandardError ? stderr : stdout;
  std::fputs(message, stream);
  std::fflush(stream);
}

}  // namespace

void SendMessagesToStandardError(bool on) {
  toStandardError = on;
}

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
