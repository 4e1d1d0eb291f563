#include "driver/diagnostics.h"

#include <cstdio>
#include <cstring>

namespace wordgrist {

void ReportProblem(std::string_view subject, std::string_view reason) {
  std::string line = "wordgrist: ";
  if (!subject.empty()) {
    for (char c : subject) line += (c == '\n' || c == '\r') ? '?' : c;
    line += ": ";
  }
  line.append(reason);
  line += '\n';
  // One write per line keeps lines whole when several runs share one standard error.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string FileSubject(std::string_view path) {
  return path.empty() ? std::string("\"\"") : std::string(path);
}

std::string SystemReason(int error, std::string_view fallback) {
  if (error == 0) return std::string(fallback);
  return std::strerror(error);
}

void ReportUsage() {
  ReportProblem("usage", "wordgrist -I KEYFILE -O REPLACEMENTFILE -o OUTPUT|MASK INPUT...");
}

}  // namespace wordgrist
