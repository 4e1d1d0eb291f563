#include <cstring>

#include "driver/command_line.h"

namespace wordgrist {

int ArgPar(const char* arg) {
  if (arg[0] != '-') return kArgInput;
  if (std::strcmp(arg, "-o") == 0) return kArgOutput;
  if (std::strcmp(arg, "-I") == 0) return kArgKeys;
  if (std::strcmp(arg, "-O") == 0) return kArgReplacements;
  if (std::strcmp(arg, "--threads") == 0 || std::strcmp(arg, "-j") == 0) return kArgThreads;
  return kArgUnknown;
}

}  // namespace wordgrist
