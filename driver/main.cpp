// The wordgrist program: rewrites files by a dictionary. See command_line.h.
#include <new>

#include "driver/command_line.h"
#include "driver/interrupt.h"
#include "driver/process_start.h"
#include "driver/progress_display.h"

namespace {
// The version text carried in the program's data, where version tools look for it; the
// program itself never prints it. Kept by the compiler and the linker although nothing
// reads it.
[[gnu::used]] const char VerSTR[] = "$VER: Wordgrist 0.5 (11.11.03) Quernfold";
}  // namespace

int main(int argc, char** argv) {
  // The run's files live as long as the run: every conversion reads them.
  wordgrist::RunFiles files;
  if (int status = wordgrist::PrepareProcess(files); status != 0) return status;
  wordgrist::InstallInterruptHandlers();
  try {
    return wordgrist::RunWordgrist(argc, argv, files);
  } catch (const std::bad_alloc&) {
    // The output being written, if any, was removed on the way here.
    wordgrist::EndProgressLine();
    wordgrist::ReportOutOfMemory();
    return wordgrist::kExitFailed;
  }
}
