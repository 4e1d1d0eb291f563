#include "driver/match_list.h"

#include <cstring>

#include "conversion/newline_count.h"
#include "driver/diagnostics.h"

namespace wordgrist {

std::string MatchList::Form::Show(std::string_view key, std::string_view replacement) const {
  return ": " + QuoteName(key) + " -> " + QuoteName(replacement) + "\n";
}

void MatchList::Start(const std::string& name) {
  form_.Start(QuoteName(name) + ":");
  lineNumber_ = 1;
  column_ = 1;
  changed_ = false;
}

bool MatchList::Take(std::string_view lines, bool changed) {
  if (changed) changed_ = true;
  return out_.Write(lines);
}

void MatchList::Advance(const char* data, size_t size) {
  // Counted by a vector scan and the last found from the end: a call per newline costs
  // more than the lines of text far from any match are worth.
  const uint64_t newlines = CountNewlines(data, size);
  if (newlines == 0) {
    column_ += size;
    return;
  }
  const auto* lastNewline = static_cast<const char*>(memrchr(data, '\n', size));
  lineNumber_ += newlines;
  column_ = static_cast<uint64_t>(data + size - lastNewline);
}

bool MatchList::Text(const unsigned char* data, size_t size) {
  Advance(reinterpret_cast<const char*>(data), size);
  return true;
}

bool MatchList::Match(KeyId id, std::string_view key, std::string_view replacement) {
  form_.Prepare(id + size_t{1});
  line_.clear();
  form_.Append(line_, lineNumber_, column_, id, key, replacement);
  if (key != replacement) changed_ = true;
  Advance(key.data(), key.size());
  return out_.Write(line_.view());
}

}  // namespace wordgrist
