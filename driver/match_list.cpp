#include "driver/match_list.h"

#include <charconv>
#include <cstring>

#include "driver/diagnostics.h"

namespace wordgrist {

namespace {

void AppendNumber(std::string& to, uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  to.append(digits, end);
}

}  // namespace

void MatchList::Start(const std::string& name) {
  prefix_ = QuoteName(name) + ":";
  lineNumber_ = 1;
  column_ = 1;
  changed_ = false;
}

void MatchList::Advance(const char* data, size_t size) {
  const char* end = data + size;
  const char* lastNewline = nullptr;
  for (const char* p = data;
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
    ++lineNumber_;
    lastNewline = p++;
  }
  column_ = lastNewline == nullptr ? column_ + size : static_cast<uint64_t>(end - lastNewline);
}

bool MatchList::Text(const unsigned char* data, size_t size) {
  Advance(reinterpret_cast<const char*>(data), size);
  return true;
}

bool MatchList::Match(KeyId id, std::string_view key, std::string_view replacement) {
  if (id >= shown_.size()) shown_.resize(id + size_t{1});
  std::string& shown = shown_[id];
  if (shown.empty()) shown = ": " + QuoteName(key) + " -> " + QuoteName(replacement) + "\n";
  line_ = prefix_;
  AppendNumber(line_, lineNumber_);
  line_ += ':';
  AppendNumber(line_, column_);
  line_ += shown;
  if (key != replacement) changed_ = true;
  Advance(key.data(), key.size());
  return out_.Write(line_);
}

}  // namespace wordgrist
