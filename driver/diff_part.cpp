#include "driver/diff_part.h"

#include <algorithm>
#include <cstring>

#include "conversion/newline_count.h"
#include "driver/held_bytes.h"

namespace wordgrist {

namespace {

using Run = DiffPart::Run;

constexpr uint64_t kContext = 3;
// Untouched lines that keep the hunks on either side apart.
constexpr uint64_t kApart = 2 * kContext + 1;

// Copies n bytes without a call for the short pieces of dense text (a line, the text
// between two matches, a replacement), where a call costs more than the copy; nothing is
// read or written past n.
inline void CopyBytes(char* to, const void* data, size_t n) {
  const auto* from = static_cast<const char*>(data);
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n > 32) {
    std::memcpy(to, from, 32);
    std::memcpy(to + n - 32, from + n - 32, 32);
  } else if (n > 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Lines as the diff counts them: every newline ends one, and bytes after the last make one.
uint64_t LinesIn(const unsigned char* p, size_t n) {
  if (n == 0) return 0;
  return CountNewlines(p, n) + (p[n - 1] == '\n' ? 0 : 1);
}

// A worker's memory for the parts it makes, kept from one chunk to the next: the new
// sides of the changed lines, which only the runs given to the writer keep, and the runs.
struct PartScratch {
  LineText news;
  std::vector<DiffPart::Run> runs;
};

class PartMaker {
 public:
  PartMaker(const ChunkInput& in, std::span<const ChunkMatch> matches,
            const std::vector<DiffKey>& keys, DiffPart& part, size_t limit, PartScratch& scratch)
      : in_(in),
        matches_(matches),
        keys_(keys.data()),
        part_(part),
        limit_(limit),
        news_(scratch.news),
        runs_(scratch.runs) {}

  bool Make() {
    part_.Clear();
    news_.clear();
    runs_.clear();
    uint64_t begin = 0;
    if (!FirstLine(begin)) return false;
    if (std::memchr(At(begin), '\0', static_cast<size_t>(in_.end - begin)) != nullptr) return false;
    next_ = static_cast<size_t>(
        std::lower_bound(matches_.begin(), matches_.end(), ChunkMatch{begin, 0}) -
        matches_.begin());
    begin_ = begin;
    uint64_t end = begin;
    for (;;) {
      bool touched = false;
      const size_t first = next_;
      uint64_t lineEnd = 0;
      size_t grown = 0;
      if (!LineFrom(end, touched, lineEnd, grown)) break;
      if (!Line(end, lineEnd, touched, first, grown)) return false;
      end = lineEnd;
    }
    if (end == begin) return false;
    part_.begin = begin;
    part_.end = end;
    for (Run& r : runs_) {
      if (!r.changed) continue;
      r.oldLines = LinesIn(At(r.oldBegin), static_cast<size_t>(r.oldEnd - r.oldBegin));
      r.newLines = LinesIn(New(r), r.newSize);
    }
    return Group();
  }

 private:
  const unsigned char* At(uint64_t offset) const { return in_.text + (offset - in_.at); }
  uint64_t OffsetOf(const void* p) const {
    return in_.at + static_cast<uint64_t>(static_cast<const unsigned char*>(p) - in_.text);
  }
  const unsigned char* New(const Run& r) const {
    return reinterpret_cast<const unsigned char*>(news_.view().data()) + r.newAt;
  }
  size_t KeySize(size_t m) const { return keys_[matches_[m].second].keyLength; }
  bool Changes(size_t m) const { return keys_[matches_[m].second].replacement != nullptr; }

  // The first line that begins at in_.from or after: right after a newline that no
  // match changing bytes covers.
  bool FirstLine(uint64_t& begin) const {
    if (in_.from == 0) {
      begin = 0;
      return true;
    }
    uint64_t pos = in_.from - 1;
    size_t i = static_cast<size_t>(
        std::lower_bound(matches_.begin(), matches_.end(), ChunkMatch{pos, 0}) - matches_.begin());
    if (i > 0 && Changes(i - 1) && matches_[i - 1].first + KeySize(i - 1) > pos) {
      pos = matches_[i - 1].first + KeySize(i - 1);
    }
    while (pos < in_.end) {
      const void* nl = std::memchr(At(pos), '\n', static_cast<size_t>(in_.end - pos));
      if (nl == nullptr) return false;
      const uint64_t stop = OffsetOf(nl);
      bool covered = false;
      for (; i < matches_.size() && matches_[i].first <= stop; ++i) {
        if (Changes(i) && matches_[i].first + KeySize(i) > stop) {
          pos = matches_[i].first + KeySize(i);
          covered = true;
          ++i;
          break;
        }
      }
      if (covered) continue;
      begin = stop + 1;
      return begin < in_.end;
    }
    return false;
  }

  // Whether a whole line begins at `from`, and where it ends; grown is what its
  // replacements add to its size (modulo 2^64, since they may take bytes away).
  bool LineFrom(uint64_t from, bool& touched, uint64_t& lineEnd, size_t& grown) {
    if (from >= in_.end) return false;
    uint64_t pos = from;
    for (;;) {
      // The next newline, unless a match that changes bytes covers it; the matches before
      // it pass.
      const void* nl =
          pos < in_.end ? std::memchr(At(pos), '\n', static_cast<size_t>(in_.end - pos)) : nullptr;
      const uint64_t stop = nl != nullptr ? OffsetOf(nl) : in_.end;
      bool covered = false;
      // In locals: the compiler cannot keep members in registers across the bytes this
      // class writes.
      const ChunkMatch* const matches = matches_.data();
      const size_t count = matches_.size();
      const DiffKey* const keys = keys_;
      size_t next = next_;
      size_t grow = grown;
      while (next < count) {
        const uint64_t at = matches[next].first;
        if (at > stop || (at == stop && nl == nullptr)) break;
        const DiffKey& key = keys[matches[next].second];
        ++next;
        if (key.replacement == nullptr) continue;
        touched = true;
        grow += key.replacementLength - size_t{key.keyLength};
        const uint64_t after = at + key.keyLength;
        if (after > stop) {
          pos = after;
          covered = true;
          break;
        }
      }
      next_ = next;
      grown = grow;
      if (covered) continue;
      if (nl != nullptr) {
        lineEnd = stop + 1;
        return true;
      }
      if (!in_.last) return false;  // the line goes on past where the walk stopped
      lineEnd = in_.end;            // the input's last line, without a newline
      return true;
    }
  }

  bool Fits() const { return news_.size() + part_.text.size() <= limit_; }

  // The line [from, to), whose matches begin at matches_[first] and whose replacements
  // add grown bytes to it.
  bool Line(uint64_t from, uint64_t to, bool touched, size_t first, size_t grown) {
    if (!touched) {
      if (!runs_.empty() && runs_.back().changed) EndChange();
      if (!runs_.empty() && !runs_.back().changed) {
        runs_.back().oldEnd = to;
        ++runs_.back().oldLines;
        ++runs_.back().newLines;
      } else {
        runs_.push_back(Run{false, from, to, 0, 0, 1, 1});
      }
      return true;
    }
    part_.changed = true;
    if (runs_.empty() || !runs_.back().changed) {
      runs_.push_back(Run{true, from, to, news_.size(), 0, 0, 0});
    }
    Run& run = runs_.back();
    run.oldEnd = to;
    // The line's new side: its bytes between matches, and their replacements, copied
    // into room taken once.
    const ChunkMatch* const matches = matches_.data();
    const DiffKey* const keys = keys_;
    const size_t last = next_;
    // A key kept as it is adds nothing: the same bytes, and it may reach past the line's
    // end.
    const size_t size = static_cast<size_t>(to - from) + grown;
    char* at = news_.Room(size + 1);  // never null, even for an empty side
    const unsigned char* const text = in_.text;
    const uint64_t base = in_.at;
    uint64_t pos = from;
    for (size_t m = first; m < last; ++m) {
      const DiffKey& key = keys[matches[m].second];
      if (key.replacement == nullptr) continue;
      const size_t between = static_cast<size_t>(matches[m].first - pos);
      CopyBytes(at, text + (pos - base), between);
      CopyBytes(at + between, key.replacement, key.replacementLength);
      at += between + key.replacementLength;
      pos = matches[m].first + key.keyLength;
    }
    CopyBytes(at, text + (pos - base), static_cast<size_t>(to - pos));
    news_.Grow(size);
    run.newSize = news_.size() - run.newAt;
    return Fits();
  }

  // The change before an untouched line is complete: where its replacements undid each
  // other, its lines are context after all, as the writer would find. One that began with
  // the part's first line may have begun before it, and is left as it is.
  void EndChange() {
    Run run = runs_.back();
    if (run.oldBegin == begin_) return;
    const size_t oldSize = static_cast<size_t>(run.oldEnd - run.oldBegin);
    if (oldSize != run.newSize || oldSize > HeldBytes::kInMemory ||
        std::memcmp(At(run.oldBegin), New(run), oldSize) != 0) {
      return;
    }
    runs_.pop_back();  // its new bytes stay in news_, unused
    const uint64_t lines = LinesIn(At(run.oldBegin), oldSize);
    if (!runs_.empty() && !runs_.back().changed) {
      runs_.back().oldEnd = run.oldEnd;
      runs_.back().oldLines += lines;
      runs_.back().newLines += lines;
    } else {
      runs_.push_back(Run{false, run.oldBegin, run.oldEnd, 0, 0, lines, lines});
    }
  }

  // The offset where the last n lines of [from, to) begin, and where the first n end.
  uint64_t LastLines(uint64_t from, uint64_t to, uint64_t n) const {
    uint64_t at = to;
    for (uint64_t i = 0; i < n && at > from; ++i) {
      const void* nl =
          at - 1 > from ? memrchr(At(from), '\n', static_cast<size_t>(at - 1 - from)) : nullptr;
      at = nl == nullptr ? from : OffsetOf(nl) + 1;
    }
    return at;
  }
  uint64_t FirstLines(uint64_t from, uint64_t to, uint64_t n) const {
    uint64_t at = from;
    for (uint64_t i = 0; i < n && at < to; ++i) {
      const void* nl = std::memchr(At(at), '\n', static_cast<size_t>(to - at));
      at = nl == nullptr ? to : OffsetOf(nl) + 1;
    }
    return at;
  }

  // Appends the lines of p[0, n), each after prefix, and the marker after a last line
  // without a newline.
  void Show(char prefix, const unsigned char* p, size_t n) {
    const unsigned char* const end = p + n;
    while (p < end) {
      const auto* nl =
          static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const unsigned char* to = nl == nullptr ? end : nl + 1;
      const size_t size = static_cast<size_t>(to - p);
      char* room = part_.text.Room(size + 1);
      room[0] = prefix;
      CopyBytes(room + 1, p, size);
      part_.text.Grow(size + 1);
      p = to;
    }
    if (n > 0 && end[-1] != '\n') part_.text.Append(kNoNewlineMarker);
  }
  void ShowOld(char prefix, uint64_t from, uint64_t to) {
    Show(prefix, At(from), static_cast<size_t>(to - from));
  }

  // Splits the runs into the head, the hunks between untouched runs of kApart lines or
  // more, and the tail.
  bool Group() {
    std::vector<size_t> apart;
    for (size_t i = 0; i < runs_.size(); ++i) {
      if (!runs_[i].changed && runs_[i].oldLines >= kApart) apart.push_back(i);
    }
    const size_t first = apart.size() < 2 ? runs_.size() : apart.front();
    const size_t last = apart.size() < 2 ? runs_.size() : apart.back();
    // The runs given to the writer, their new sides with them.
    auto give = [&](size_t from, size_t to, std::vector<Run>& runs) {
      for (size_t i = from; i < to; ++i) {
        Run r = runs_[i];
        if (r.changed && r.newSize > 0) {
          r.newAt = part_.text.size();
          part_.text.Append(std::string_view(news_.view().data() + runs_[i].newAt, r.newSize));
        }
        runs.push_back(r);
      }
    };
    give(0, std::min(first + 1, runs_.size()), part_.head);
    give(last, runs_.size(), part_.tail);
    if (apart.size() < 2) return Fits();
    uint64_t oldBefore = 0, newBefore = 0;  // lines before runs_[i]
    for (size_t i = 0; i <= first; ++i) {
      oldBefore += runs_[i].oldLines;
      newBefore += runs_[i].newLines;
    }
    for (size_t g = 0; g + 1 < apart.size(); ++g) {
      const Run& lead = runs_[apart[g]];
      const Run& trail = runs_[apart[g + 1]];
      const uint64_t leadFrom = LastLines(lead.oldBegin, lead.oldEnd, kContext);
      const uint64_t trailTo = FirstLines(trail.oldBegin, trail.oldEnd, kContext);
      DiffPart::Hunk hunk;
      hunk.oldFirst = oldBefore - kContext;
      hunk.newFirst = newBefore - kContext;
      hunk.at = part_.text.size();
      ShowOld(' ', leadFrom, lead.oldEnd);
      uint64_t oldCount = 2 * kContext, newCount = 2 * kContext;
      for (size_t i = apart[g] + 1; i < apart[g + 1]; ++i) {
        const Run& r = runs_[i];
        if (r.changed) {
          ShowOld('-', r.oldBegin, r.oldEnd);
          Show('+', New(r), r.newSize);
        } else {
          ShowOld(' ', r.oldBegin, r.oldEnd);
        }
        oldCount += r.oldLines;
        newCount += r.newLines;
        if (!Fits()) return false;
      }
      ShowOld(' ', trail.oldBegin, trailTo);
      hunk.size = part_.text.size() - hunk.at;
      hunk.oldCount = oldCount;
      hunk.newCount = newCount;
      part_.hunks.push_back(hunk);
      part_.middleOld += oldCount - 2 * kContext;
      part_.middleNew += newCount - 2 * kContext;
      oldBefore += oldCount - 2 * kContext + trail.oldLines;
      newBefore += newCount - 2 * kContext + trail.newLines;
      if (g + 2 < apart.size()) {
        part_.middleOld += trail.oldLines;
        part_.middleNew += trail.newLines;
      }
    }
    return Fits();
  }

  const ChunkInput& in_;
  const std::span<const ChunkMatch> matches_;
  const DiffKey* const keys_;
  DiffPart& part_;
  const size_t limit_;
  uint64_t begin_ = 0;
  size_t next_ = 0;  // the first match not yet passed
  LineText& news_;
  std::vector<Run>& runs_;
};

}  // namespace

std::vector<DiffKey> DiffKeysOf(const KeySet& keys) {
  std::vector<DiffKey> table(keys.size());
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view key = keys.key(id), replacement = keys.replacement(id);
    table[id].keyLength = static_cast<uint32_t>(key.size());
    if (key == replacement) continue;
    table[id].replacement = replacement.empty() ? "" : replacement.data();
    table[id].replacementLength = static_cast<uint32_t>(replacement.size());
  }
  return table;
}

bool MakeDiffPart(const ChunkInput& in, std::span<const ChunkMatch> matches,
                  const std::vector<DiffKey>& keys, DiffPart& part, size_t limit) {
  thread_local PartScratch scratch;
  PartMaker maker(in, matches, keys, part, limit, scratch);
  if (maker.Make()) return true;
  part.Clear();
  return false;
}

}  // namespace wordgrist
