// The wordgrist program: rewrites files by a dictionary. See command_line.h.
#include "driver/command_line.h"
#include "driver/interrupt.h"

namespace {
// The version text carried in the program's data, where version tools look for it; the
// program itself never prints it. Kept by the compiler and the linker although nothing
// reads it.
[[gnu::used]] const char VerSTR[] = "$VER: Wordgrist 0.5 (11.11.03) Quernfold";
}  // namespace

int main(int argc, char** argv) {
  wordgrist::InstallInterruptHandlers();
  return wordgrist::RunWordgrist(argc, argv);
}
