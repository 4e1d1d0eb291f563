#include "driver/match_list.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "conversion/newline_count.h"
#include "driver/diagnostics.h"

namespace wordgrist {

namespace {

// Readable bytes after a shown form and a line's "NAME:LINE:" copied whole: a short
// piece is copied as one fixed move, not by a call that weighs its length.
constexpr size_t kMove = 64;

// The shown form, and kMove bytes after it.
std::string MakeShown(std::string_view key, std::string_view replacement) {
  std::string shown = ": " + QuoteName(key) + " -> " + QuoteName(replacement) + "\n";
  shown.append(kMove, '\0');
  return shown;
}

// n bytes moved as one: all read before any is written.
template <size_t n>
void Move(char* to, const char* from) {
  char bytes[n];
  std::memcpy(bytes, from, n);
  std::memcpy(to, bytes, n);
}

// Copies size bytes; from and to have kMove bytes of room. The bytes moved past size may
// overlap to (a line's start copied from the line before), hence a move.
void CopyShort(char* to, const char* from, size_t size) {
  if (size <= kMove / 2) {
    Move<kMove / 2>(to, from);
  } else if (size <= kMove) {
    Move<kMove>(to, from);
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace

void MatchList::Start(const std::string& name) {
  prefix_ = QuoteName(name) + ":";
  prefixSize_ = prefix_.size();
  prefix_.append(kMove, '\0');
  lineNumber_ = 1;
  column_ = 1;
  changed_ = false;
}

void MatchList::Grow(size_t n) {
  if (n <= shown_.size()) return;
  n = std::max(n, 2 * shown_.size());
  auto made = std::make_unique<std::atomic<uint8_t>[]>(n);
  for (size_t i = 0; i < n; ++i) {
    made[i].store(i < shown_.size() ? made_[i].load(std::memory_order_relaxed) : 0,
                  std::memory_order_relaxed);
  }
  shown_.resize(n);
  made_ = std::move(made);
}

const std::string& MatchList::Shown(KeyId id, std::string_view key, std::string_view replacement,
                                    std::string& local) const {
  std::atomic<uint8_t>& made = made_[id];
  if (made.load(std::memory_order_acquire) == 2) return shown_[id];
  uint8_t none = 0;
  if (made.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
    shown_[id] = MakeShown(key, replacement);
    made.store(2, std::memory_order_release);
    return shown_[id];
  }
  local = MakeShown(key, replacement);
  return local;
}

void MatchList::Line(LineText& to, uint64_t line, uint64_t column, KeyId id, std::string_view key,
                     std::string_view replacement) const {
  // Made already, nearly always: no call and no local copy to set up.
  std::string local;
  const std::string& shown = made_[id].load(std::memory_order_acquire) == 2
                                 ? shown_[id]
                                 : Shown(id, key, replacement, local);
  const size_t shownSize = shown.size() - kMove;
  // Two numbers of at most 20 digits and the colons after them, and room for a fixed
  // move past the end.
  char* const begin = to.Room(prefixSize_ + 42 + shownSize + kMove);
  char* at = begin;
  LineText::Memo& memo = to.memo;
  if (memo.of == line) {
    // Dense text has several matches a line: "NAME:LINE:" is copied from the last (the
    // room asked for above lies within kMove bytes after it, so it is readable).
    CopyShort(at, to.view().data() + memo.at, memo.size);
    at += memo.size;
  } else {
    CopyShort(at, prefix_.data(), prefixSize_);
    at += prefixSize_;
    at = std::to_chars(at, at + 20, line).ptr;
    *at++ = ':';
    memo = {line, to.size(), static_cast<size_t>(at - begin)};
  }
  at = std::to_chars(at, at + 20, column).ptr;
  CopyShort(at, shown.data(), shownSize);
  to.Grow(static_cast<size_t>(at - begin) + shownSize);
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
  Grow(id + size_t{1});
  line_.clear();
  Line(line_, lineNumber_, column_, id, key, replacement);
  if (key != replacement) changed_ = true;
  Advance(key.data(), key.size());
  return out_.Write(line_.view());
}

}  // namespace wordgrist
