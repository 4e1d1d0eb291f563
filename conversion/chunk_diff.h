// ChunkDiff: a preview made of whole lines (--diff) whose lines the threads that convert
// an input's chunks make, each chunk's on its own, and which the writing thread joins.
//
// A chunk's worker knows its chunk's matches past the seam's window for sure: there its
// own walk is the true one. It takes the whole lines from the first that begins past the
// window to the last that ends where its walk stopped (a DiffPart): the hunks that lie
// wholly among them it writes out, numbered from the part's first line; the lines
// before and after those hunks, which may belong to hunks of the chunks around it, it
// keeps as runs of untouched and of changed lines. The writer tells the bytes and
// matches outside the parts one by one, as a conversion on one thread would, and for a
// part adds its runs and its finished hunks (parallel_conversion.h).
//
//   class MyDiff : public ChunkDiff { ... };        // Make and Take
//   diff.Make(text, matches, part, limit);          // on a worker
//   diff.Take(part, text);                          // on the writer, in order
#ifndef WORDGRIST_CONVERSION_CHUNK_DIFF_H_
#define WORDGRIST_CONVERSION_CHUNK_DIFF_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <wordgrist/key_set.h>
#include "conversion/chunk_lines.h"

namespace wordgrist {

class MatchReceiver;

// A match of a chunk's walk: its input offset and its key's number.
using ChunkMatch = std::pair<uint64_t, KeyId>;

// A chunk's input as its worker sees it.
struct ChunkInput {
  const unsigned char* text = nullptr;  // the input from offset at on
  uint64_t at = 0;
  size_t size = 0;
  uint64_t from = 0;  // the part begins at the first line that begins here or after
  uint64_t end = 0;   // where the chunk's walk stopped: the part ends at a line's end before
  bool last = false;  // the input ends at end: the part may end with its last line
};

// The whole lines of a chunk that its worker made into a diff.
struct DiffPart {
  // A run of lines: untouched (its old bytes are its new ones) or changed.
  struct Run {
    bool changed = false;
    uint64_t oldBegin = 0, oldEnd = 0;  // input offsets
    size_t newAt = 0, newSize = 0;      // changed: the new bytes, in text
    uint64_t oldLines = 0, newLines = 0;
  };
  // A hunk of the middle: its first line on each side, counted from the part's first
  // line (0), its counts, and its lines as the diff shows them, in text.
  struct Hunk {
    uint64_t oldFirst = 0, newFirst = 0, oldCount = 0, newCount = 0;
    size_t at = 0, size = 0;
  };

  void Clear() {
    begin = end = 0;
    changed = false;
    head.clear();
    tail.clear();
    hunks.clear();
    middleOld = middleNew = 0;
    text.clear();
  }
  bool empty() const { return begin == end; }

  uint64_t begin = 0, end = 0;  // input offsets of the part's lines; equal: no part
  bool changed = false;         // a match among them changes bytes
  // The runs before the first hunk and after the last, each first up to an untouched
  // run of so many lines that no hunk reaches across it; without hunks, all the runs.
  std::vector<Run> head, tail;
  std::vector<Hunk> hunks;
  uint64_t middleOld = 0, middleNew = 0;  // the lines from head to tail, on each side
  LineText text;
};

class ChunkDiff {
 public:
  virtual ~ChunkDiff() = default;
  // Called before the threads start, with the keys the matches name.
  virtual void Prepare(const KeySet& keys) = 0;
  // On a worker: the part of in whose matches, in order, are matches (those from in.from
  // on, at least). False leaves no part: it would outgrow limit bytes, or its lines are
  // of a kind the writer must tell one by one.
  virtual bool Make(const ChunkInput& in, std::span<const ChunkMatch> matches, DiffPart& part,
                    size_t limit) const = 0;
  // On the writing thread, in the input's order, once the bytes and matches before
  // part.begin were told to receiver(): adds the part. text holds the input from offset
  // at on. False stops the conversion.
  virtual bool Take(const DiffPart& part, const unsigned char* text, uint64_t at) = 0;
  // Where the bytes and matches outside parts are told.
  virtual MatchReceiver& receiver() = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CHUNK_DIFF_H_
