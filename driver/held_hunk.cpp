/*
 * Puts a prefix before each line of held bytes and gathers the result in a stage buffer, which
 * goes to a callback whenever it fills. Lines points that callback at the hunk's own hold, while
 * WriteOut points it at the final destination for sides that were taken over unshown. The order of
 * pieces_ is the order of the hunk.
 */
#include "driver/held_hunk.h"

#include <cstring>
#include <utility>

#include "driver/diff_part.h"

namespace wordgrist {

// A side taken over closes the piece before it, so lines that follow it start a new piece and stay
// behind it.
HeldBytes& HeldHunk::Shown() {
  if (pieces_.empty() || pieces_.back().prefix != 0) pieces_.emplace_back();
  return pieces_.back().bytes;
}

bool HeldHunk::Flush(const To& to) {
  const size_t n = staged_;
  // Reset before the call, so that nothing stays staged when to fails.
  staged_ = 0;
  return n == 0 || to(std::string_view(stage_.get(), n));
}

bool HeldHunk::Show(char prefix, const HeldBytes& bytes, const To& to) {
  // Taken when first needed: a run that shows no diff takes none.
  if (stage_ == nullptr) stage_ = std::make_unique_for_overwrite<char[]>(kPiece);
  // Kept across the pieces ForEach hands over, since one may end inside a line, whose rest must
  // get no second prefix.
  bool lineStart = true;
  const bool shown = bytes.ForEach([&](const char* p, size_t n) {
    for (const char* const end = p + n; p < end;) {
      const auto* newline =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* const lineEnd = newline == nullptr ? end : newline + 1;
      const size_t size = static_cast<size_t>(lineEnd - p);
      const size_t need = size + (lineStart ? 1 : 0);
      if (need > kPiece - staged_ && !Flush(to)) return false;
      // The stage is empty here: need above kPiece also exceeded the room left, so Flush has just
      // run.
      if (need > kPiece) {
        // A line longer than the stage goes on as it lies.
        if ((lineStart && !to(std::string_view(&prefix, 1))) || !to(std::string_view(p, size))) {
          return false;
        }
      } else {
        char* at = stage_.get() + staged_;
        if (lineStart) *at++ = prefix;
        std::memcpy(at, p, size);
        staged_ += need;
      }
      lineStart = newline != nullptr;
      p = lineEnd;
    }
    return true;
  });
  if (!shown) {
    // Leftovers would otherwise appear at the head of the next Show.
    staged_ = 0;
    return false;
  }
  if (!bytes.empty() && !bytes.EndsInNewline()) {
    if (kNoNewlineMarker.size() > kPiece - staged_ && !Flush(to)) return false;
    std::memcpy(stage_.get() + staged_, kNoNewlineMarker.data(), kNoNewlineMarker.size());
    staged_ += kNoNewlineMarker.size();
  }
  return Flush(to);
}

bool HeldHunk::Lines(char prefix, const HeldBytes& bytes) {
  HeldBytes& shown = Shown();
  return Show(prefix, bytes, [&shown](std::string_view piece) {
    return shown.Append(piece.data(), piece.size());
  });
}

bool HeldHunk::Side(char prefix, HeldBytes&& bytes) {
  uint64_t inMemory = 0;
  for (const Piece& piece : pieces_) inMemory += piece.bytes.inMemory();
  // Copied when the side is in memory, when four sides are already taken over, or when the pieces
  // hold more than 4 MiB in memory.
  if (!bytes.inFile() || taken_ >= kSidesTaken || inMemory > HeldBytes::kInMemory) {
    const bool copied = Lines(prefix, bytes);
    bytes.Clear();
    return copied;
  }
  ++taken_;
  pieces_.push_back(Piece{prefix, std::move(bytes)});
  bytes.Clear();
  return true;
}

bool HeldHunk::WriteOut(const To& to) {
  for (const Piece& piece : pieces_) {
    const bool written = piece.prefix == 0 ? piece.bytes.ForEach([&to](const char* p, size_t n) {
      return to(std::string_view(p, n));
    })
                                           : Show(piece.prefix, piece.bytes, to);
    if (!written) return false;
  }
  return true;
}

void HeldHunk::Clear() {
  // The first piece keeps its memory for the next hunk.
  if (!pieces_.empty() && pieces_.front().prefix == 0) {
    // Dropping the other pieces closes their temporaries.
    pieces_.resize(1);
    pieces_.front().bytes.Clear();
  } else {
    pieces_.clear();
  }
  taken_ = 0;
  staged_ = 0;
}

}  // namespace wordgrist
