#include "driver/diagnostics.h"

#include <cstdio>

namespace wordgrist {

void ReportProblem(std::string_view subject, std::string_view reason) {
  std::string line = "wordgrist: " + ProblemLine(subject, reason) + '\n';
  // One write per line keeps lines whole when several runs share one standard error.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string QuoteValue(std::string_view value) {
  std::string quoted = QuoteName(value);
  // Unchanged, it holds no control byte; a value that merely looks like $'...' is
  // quoted all the same.
  return quoted == value ? '"' + quoted + '"' : quoted;
}

void ReportUsage() {
  ReportProblem("usage", "wordgrist -I KEYFILE -O REPLACEMENTFILE -o OUTPUT|MASK INPUT...");
}

}  // namespace wordgrist
