#include <cstring>

#include "driver/command_line.h"
#include "driver/option_table.h"

namespace wordgrist {

int ArgPar(const char* arg) {
  // A lone "-" names standard input, as with most tools; the system took it for an
  // unrecognised option.
  if (arg[0] != '-' || arg[1] == '\0') return kArgInput;
  if (std::strcmp(arg, "--") == 0) return kArgEndOfOptions;
  const char* value = nullptr;
  if (const OptionSpec* option = FindOption(arg, &value)) return option->kind;
  return kArgUnknown;
}

}  // namespace wordgrist
