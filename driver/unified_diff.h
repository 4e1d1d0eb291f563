// UnifiedDiff: --diff, an input set against its conversion as a unified diff with three
// lines of context, which `patch -p0` applies.
//
// It is made as the conversion goes: lines that no replacement touches pass through a
// window of the last few, and only the lines of a hunk are held until the hunk is
// complete (in memory while they are few, in a temporary file once they are many,
// HeldBytes), so that a huge input with few changes is never held whole. Lines are cut
// only at newlines outside keys, where the input and its conversion both end a line; a
// run of touched lines is one change, its old lines first, then its new ones.
//
// An input holding a NUL byte is binary: instead of hunks, one line says that it
// differs. A receiver told ahead that its input is binary (the caller looked) writes
// nothing but that line; otherwise, when the input is not known beforehand (a pipe),
// it holds its whole diff until the end (HeldBytes again), to throw it away for that line.
//
// For a file converted on several threads, the workers make the diff of their chunks'
// lines, hunks and all (ChunkDiff, diff_part.h), and only what lies between those parts
// is told here byte by byte.
//
//   UnifiedDiff diff(out);
//   diff.Start("a.txt", /*binary=*/false, /*holdUntilEnd=*/false);
//   options.matches = &diff;   // then convert a.txt
//   diff.Finish();             // false: writing failed
#ifndef WORDGRIST_DRIVER_UNIFIED_DIFF_H_
#define WORDGRIST_DRIVER_UNIFIED_DIFF_H_

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "conversion/chunk_diff.h"
#include "conversion/match_receiver.h"
#include "driver/diff_part.h"
#include "driver/held_bytes.h"
#include "driver/held_hunk.h"
#include "driver/stdout_writer.h"

namespace wordgrist {

class UnifiedDiff final : public MatchReceiver, public ChunkDiff {
 public:
  static constexpr size_t kContext = 3;

  explicit UnifiedDiff(StdoutWriter& out) : out_(out) {}

  // The input the following bytes are, binary when the caller found a NUL in it; with
  // holdUntilEnd its diff is written only at Finish, once it is known not to be binary.
  void Start(const std::string& name, bool binary, bool holdUntilEnd);

  bool Text(const unsigned char* data, size_t size) override;
  bool Match(KeyId id, std::string_view key, std::string_view replacement) override;
  ChunkDiff* chunkDiff() override { return this; }

  void Prepare(const KeySet& keys) override;
  bool Make(const ChunkInput& in, std::span<const ChunkMatch> matches, DiffPart& part,
            size_t limit) const override;
  bool Take(const DiffPart& part, const unsigned char* text, uint64_t at) override;
  MatchReceiver& receiver() override { return *this; }

  // The input has ended: the last hunk is written. False when writing failed (error()).
  bool Finish();

  // Whether the diff has a hunk, or for a binary input whether a replacement changes
  // bytes.
  bool changed() const { return binary_ ? replacedBytes_ : changed_; }
  // errno of a failed write or temporary; 0 when the failure was standard output's.
  int error() const { return error_; }

  // The line for a binary input that differs.
  static std::string BinaryLine(const std::string& name);
  // A name as the headers show it: in double quotes, with C escapes, when it holds a
  // control byte, a double quote or a backslash; as it is otherwise.
  static std::string HeaderName(const std::string& name);

 private:
  // The current line is complete (it ended at a newline outside keys, or the input did).
  bool EndLine();
  // The run of touched lines before an untouched one, or the input's end, is complete.
  bool EndChange();
  // The current line is the first of a change, unless a change is open already; the
  // change grows by so many lines.
  void BeginChange();
  void CountChange(uint64_t oldLines, uint64_t newLines);
  // The current line (old_) is untouched: it goes into the window of context lines.
  bool Context();
  bool OpenHunk();
  bool CloseHunk();
  // Appends the lines of bytes to the hunk, each after prefix.
  bool HunkLines(char prefix, const HeldBytes& bytes);
  // The same for a change's side, which is left empty.
  bool HunkSide(char prefix, HeldBytes& bytes);
  bool Emit(std::string_view bytes);
  bool Header();
  // A run of a part's lines, as if its bytes had been told.
  bool AddRun(const DiffPart::Run& run, const DiffPart& part, const unsigned char* text,
              uint64_t at);
  bool AddLine(const unsigned char* p, size_t n);
  bool Failed();

  StdoutWriter& out_;
  std::string name_;
  bool hold_ = false;
  HeldBytes held_;  // hold_: the whole diff so far
  bool binary_ = false;
  bool changed_ = false;        // a hunk was made
  bool replacedBytes_ = false;  // a replacement differs from its key
  bool headerDone_ = false;
  bool failed_ = false;
  int error_ = 0;

  // The line being read, on each side, and whether a replacement changed it (until
  // then new_ is not kept: it is old_).
  HeldBytes old_, new_;
  bool touched_ = false;
  // The run of touched lines so far, and where it began.
  HeldBytes changeOld_, changeNew_;
  bool inChange_ = false;
  uint64_t changeOldStart_ = 0, changeNewStart_ = 0;
  uint64_t changeOldLines_ = 0, changeNewLines_ = 0;
  // Lines done so far on each side.
  uint64_t oldLines_ = 0, newLines_ = 0;
  // Untouched lines: the last few before a hunk, and those after a hunk's last change.
  std::deque<HeldBytes> before_, after_;
  // The hunk being made.
  bool hunkOpen_ = false;
  uint64_t hunkOldStart_ = 0, hunkNewStart_ = 0, hunkOld_ = 0, hunkNew_ = 0;
  HeldHunk hunk_;

  // What the parts' matches name (Prepare).
  std::vector<DiffKey> partKeys_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_UNIFIED_DIFF_H_
