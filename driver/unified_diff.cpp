#include "driver/unified_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "conversion/newline_count.h"
#include "driver/diff_part.h"

namespace wordgrist {

namespace {

// A hunk's range as diff writes it: the count left out when it is 1, and an empty
// range numbered by the line before it.
std::string Range(uint64_t start, uint64_t count) {
  if (count == 1) return std::to_string(start);
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

}  // namespace

std::string UnifiedDiff::HeaderName(const std::string& name) {
  bool plain = true;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '"' || c == '\\' || c == ' ') plain = false;
  }
  if (plain) return name;
  std::string quoted = "\"";
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    const char* named = c != '\0' ? std::strchr("\a\b\t\n\v\f\r\"\\", c) : nullptr;
    if (named != nullptr) {
      quoted += '\\';
      quoted += "abtnvfr\"\\"[named - "\a\b\t\n\v\f\r\"\\"];
    } else if (b < 0x20 || b == 0x7f) {
      quoted += '\\';
      quoted += static_cast<char>('0' + (b >> 6));
      quoted += static_cast<char>('0' + ((b >> 3) & 7));
      quoted += static_cast<char>('0' + (b & 7));
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string UnifiedDiff::BinaryLine(const std::string& name) {
  return "Binary files " + HeaderName(name) + " and " + HeaderName(name) + " differ\n";
}

void UnifiedDiff::Start(const std::string& name, bool binary, bool holdUntilEnd) {
  name_ = name;
  hold_ = holdUntilEnd && !binary;
  held_.Clear();
  binary_ = binary;
  changed_ = replacedBytes_ = headerDone_ = failed_ = false;
  error_ = 0;
  old_.Clear();
  new_.Clear();
  touched_ = false;
  changeOld_.Clear();
  changeNew_.Clear();
  inChange_ = false;
  oldLines_ = newLines_ = 0;
  before_.clear();
  after_.clear();
  hunkOpen_ = false;
  hunk_.Clear();
}

bool UnifiedDiff::Failed() {
  if (error_ == 0) error_ = errno;
  failed_ = true;
  return false;
}

bool UnifiedDiff::Emit(std::string_view bytes) {
  if (hold_) return held_.Append(bytes.data(), bytes.size()) || Failed();
  return out_.Write(bytes) || Failed();
}

bool UnifiedDiff::Text(const unsigned char* data, size_t size) {
  if (binary_) return true;
  const char* p = reinterpret_cast<const char*>(data);
  if (std::memchr(p, '\0', size) != nullptr) {
    binary_ = true;
    // Whatever was made so far has no use: a binary input gets one line.
    old_.Clear();
    new_.Clear();
    return true;
  }
  const char* end = p + size;
  bool skipTried = false;
  while (p < end) {
    if (!skipTried && !touched_ && !inChange_ && !hunkOpen_ && old_.empty()) {
      // Far from any change, at the start of a line: of the whole lines left in this
      // piece only the last few can be context of a change to come; the others are
      // only counted.
      skipTried = true;
      const char* keep = end;  // the newline before the last kContext whole lines
      size_t found = 0;
      for (; found <= kContext; ++found) {
        const void* at = memrchr(p, '\n', static_cast<size_t>(keep - p));
        if (at == nullptr) break;
        keep = static_cast<const char*>(at);
      }
      if (found > kContext) {
        const uint64_t skipped = CountNewlines(p, static_cast<size_t>(keep + 1 - p));
        oldLines_ += skipped;
        newLines_ += skipped;
        before_.clear();
        p = keep + 1;
        continue;
      }
    }
    const char* newline =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* to = newline == nullptr ? end : newline + 1;
    const size_t n = static_cast<size_t>(to - p);
    // Until a replacement touches the line, its new side is its old side.
    if (!old_.Append(p, n) || (touched_ && !new_.Append(p, n))) return Failed();
    p = to;
    if (newline != nullptr && !EndLine()) return false;
  }
  return true;
}

bool UnifiedDiff::Match(KeyId, std::string_view key, std::string_view replacement) {
  // A key kept as it is is text like the bytes around it: a newline in it ends a line on
  // both sides, and is counted so.
  if (key == replacement) {
    return Text(reinterpret_cast<const unsigned char*>(key.data()), key.size());
  }
  replacedBytes_ = true;
  if (binary_) return true;
  if (!touched_) {
    touched_ = true;
    new_.Clear();
    if (!new_.Append(old_)) return Failed();
  }
  return (old_.Append(key.data(), key.size()) &&
          new_.Append(replacement.data(), replacement.size())) ||
         Failed();
}

bool UnifiedDiff::EndLine() {
  if (!touched_) {
    if (inChange_ && !EndChange()) return false;
    ++oldLines_;
    ++newLines_;
    return Context();
  }
  BeginChange();
  if (!changeOld_.Append(old_) || !changeNew_.Append(new_)) return Failed();
  CountChange(old_.lines(), new_.lines());
  old_.Clear();
  new_.Clear();
  touched_ = false;
  return true;
}

void UnifiedDiff::BeginChange() {
  if (inChange_) return;
  inChange_ = true;
  changeOldStart_ = oldLines_;
  changeNewStart_ = newLines_;
  changeOldLines_ = changeNewLines_ = 0;
}

void UnifiedDiff::CountChange(uint64_t oldLines, uint64_t newLines) {
  oldLines_ += oldLines;
  newLines_ += newLines;
  changeOldLines_ += oldLines;
  changeNewLines_ += newLines;
}

bool UnifiedDiff::EndChange() {
  inChange_ = false;
  if (changeOld_.SameAs(changeNew_)) {
    // Replacements that undid each other: the lines are context after all.
    HeldBytes lines = std::move(changeOld_);
    changeOld_.Clear();
    changeNew_.Clear();
    HeldBytes current = std::move(old_);  // the untouched line that ended the change
    old_.Clear();
    const bool done = lines.ForEach([this](const char* p, size_t n) {
      for (const char* end = p + n; p < end;) {
        const char* newline =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* to = newline == nullptr ? end : newline + 1;
        old_.Clear();
        if (!old_.Append(p, static_cast<size_t>(to - p))) return Failed();
        if (!Context()) return false;
        p = to;
      }
      return true;
    });
    old_ = std::move(current);
    return done;
  }
  changed_ = true;
  if (!hunkOpen_) {
    if (!OpenHunk()) return false;
  } else {
    for (const HeldBytes& line : after_) {
      if (!HunkLines(' ', line)) return false;
    }
    hunkOld_ += after_.size();
    hunkNew_ += after_.size();
    after_.clear();
  }
  if (!HunkSide('-', changeOld_) || !HunkSide('+', changeNew_)) return false;
  hunkOld_ += changeOldLines_;
  hunkNew_ += changeNewLines_;
  return true;
}

bool UnifiedDiff::Context() {
  // The line moves into the window, and the line it pushes out lends its memory to the
  // next: no allocation per line.
  std::deque<HeldBytes>& window = hunkOpen_ ? after_ : before_;
  HeldBytes recycled;
  if (!hunkOpen_ && before_.size() == kContext) {
    recycled = std::move(before_.front());
    before_.pop_front();
  }
  window.push_back(std::move(old_));
  old_ = std::move(recycled);
  old_.Clear();
  // Far enough from the last change that the next one, if any, makes a hunk of its own.
  return !hunkOpen_ || after_.size() <= 2 * kContext || CloseHunk();
}

bool UnifiedDiff::OpenHunk() {
  hunkOpen_ = true;
  hunkOldStart_ = changeOldStart_ - before_.size() + 1;
  hunkNewStart_ = changeNewStart_ - before_.size() + 1;
  hunkOld_ = hunkNew_ = before_.size();
  for (const HeldBytes& line : before_) {
    if (!HunkLines(' ', line)) return false;
  }
  before_.clear();
  return true;
}

bool UnifiedDiff::CloseHunk() {
  hunkOpen_ = false;
  const size_t trailing = std::min(after_.size(), kContext);
  for (size_t i = 0; i < trailing; ++i) {
    if (!HunkLines(' ', after_[i])) return false;
  }
  hunkOld_ += trailing;
  hunkNew_ += trailing;
  while (after_.size() > kContext) after_.pop_front();
  before_ = std::move(after_);
  after_.clear();
  if (!Header()) return false;
  if (!Emit("@@ -" + Range(hunkOldStart_, hunkOld_) + " +" + Range(hunkNewStart_, hunkNew_) +
            " @@\n")) {
    return false;
  }
  const bool written = hunk_.WriteOut([this](std::string_view piece) { return Emit(piece); });
  hunk_.Clear();
  return written;
}

bool UnifiedDiff::Header() {
  if (headerDone_) return true;
  headerDone_ = true;
  const std::string name = HeaderName(name_);
  return Emit("--- " + name + "\n+++ " + name + "\n");
}

void UnifiedDiff::Prepare(const KeySet& keys) {
  partKeys_ = DiffKeysOf(keys);
}

bool UnifiedDiff::Make(const ChunkInput& in, std::span<const ChunkMatch> matches, DiffPart& part,
                       size_t limit) const {
  return MakeDiffPart(in, matches, partKeys_, part, limit);
}

bool UnifiedDiff::AddLine(const unsigned char* p, size_t n) {
  old_.Clear();
  return old_.Append(reinterpret_cast<const char*>(p), n) ? EndLine() : Failed();
}

bool UnifiedDiff::AddRun(const DiffPart::Run& run, const DiffPart& part, const unsigned char* text,
                         uint64_t at) {
  const unsigned char* p = text + (run.oldBegin - at);
  const unsigned char* const end = text + (run.oldEnd - at);
  if (run.changed) {
    // As if its lines had been told one by one, its line counts known already.
    BeginChange();
    if (!changeOld_.Append(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)) ||
        !changeNew_.Append(part.text.view().data() + run.newAt, run.newSize)) {
      return Failed();
    }
    CountChange(run.oldLines, run.newLines);
    return true;
  }
  // Of a long run of untouched lines only the first ones can end a hunk and the last ones
  // begin one: the others are only counted.
  auto line = [&]() {
    const auto* nl =
        static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const unsigned char* to = nl == nullptr ? end : nl + 1;
    const bool added = AddLine(p, static_cast<size_t>(to - p));
    p = to;
    return added;
  };
  uint64_t left = run.oldLines;
  // After these, no hunk and no change is open.
  for (uint64_t added = 0; left > 0 && added < 2 * kContext + 1; ++added, --left) {
    if (!line()) return false;
  }
  if (left > kContext) {
    const unsigned char* keep = end;
    for (uint64_t i = 0; i < kContext; ++i) {
      const void* nl = keep - 1 > p ? memrchr(p, '\n', static_cast<size_t>(keep - 1 - p)) : nullptr;
      keep = nl == nullptr ? p : static_cast<const unsigned char*>(nl) + 1;
    }
    const uint64_t skipped = left - kContext;
    oldLines_ += skipped;
    newLines_ += skipped;
    before_.clear();
    p = keep;
    left = kContext;
  }
  for (; left > 0; --left) {
    if (!line()) return false;
  }
  return true;
}

bool UnifiedDiff::Take(const DiffPart& part, const unsigned char* text, uint64_t at) {
  if (part.changed) replacedBytes_ = true;
  if (binary_ || failed_) return !failed_;
  const uint64_t oldAt = oldLines_, newAt = newLines_;
  for (const DiffPart::Run& run : part.head) {
    if (!AddRun(run, part, text, at)) return false;
  }
  if (!part.hunks.empty()) {
    // The head ended in untouched lines enough to close any hunk before the first here.
    if (!Header()) return false;
    for (const DiffPart::Hunk& hunk : part.hunks) {
      if (!Emit("@@ -" + Range(oldAt + hunk.oldFirst + 1, hunk.oldCount) + " +" +
                Range(newAt + hunk.newFirst + 1, hunk.newCount) + " @@\n") ||
          !Emit(part.text.view().substr(hunk.at, hunk.size))) {
        return false;
      }
    }
    changed_ = true;
    oldLines_ += part.middleOld;
    newLines_ += part.middleNew;
    before_.clear();
  }
  for (const DiffPart::Run& run : part.tail) {
    if (!AddRun(run, part, text, at)) return false;
  }
  return true;
}

bool UnifiedDiff::HunkLines(char prefix, const HeldBytes& bytes) {
  return hunk_.Lines(prefix, bytes) || Failed();
}

bool UnifiedDiff::HunkSide(char prefix, HeldBytes& bytes) {
  return hunk_.Side(prefix, std::move(bytes)) || Failed();
}

bool UnifiedDiff::Finish() {
  if (!binary_ && !failed_) {
    if ((!old_.empty() || !new_.empty() || touched_) && !EndLine()) return false;
    if (inChange_ && !EndChange()) return false;
    if (hunkOpen_ && !CloseHunk()) return false;
  }
  if (failed_) return false;
  if (hold_) {
    hold_ = false;
    if (binary_) {
      held_.Clear();
      return !replacedBytes_ || Emit(BinaryLine(name_));
    }
    const bool written =
        held_.ForEach([this](const char* p, size_t n) { return Emit(std::string_view(p, n)); });
    held_.Clear();
    return written;
  }
  return !binary_ || !replacedBytes_ || Emit(BinaryLine(name_));
}

}  // namespace wordgrist
