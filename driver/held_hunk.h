// HeldHunk: the lines of a diff's hunk, held until the hunk is complete and its header,
// which needs its line counts, is written before them.
//
// Lines are held as the diff shows them, each after its prefix ('-', '+' or ' '), copied
// into the hold many lines at a time rather than a line and its prefix at a time. A side
// of a change that went to a temporary file on its own (one of many megabytes) is taken
// over whole instead, and shown only as the hunk is written out: the change's bytes then
// pass through one temporary file, not two. Only a few sides are taken over so, and
// only while what is held in memory is small, so that the hunk's memory and descriptors
// stay bounded whatever the number of its changes.
//
//   HeldHunk hunk;
//   hunk.Lines(' ', line);                    // copied, shown
//   hunk.Side('-', std::move(changeOld));     // taken over when it lies in a file
//   hunk.WriteOut([](std::string_view piece) { return Write(piece); });
//   hunk.Clear();
#ifndef WORDGRIST_DRIVER_HELD_HUNK_H_
#define WORDGRIST_DRIVER_HELD_HUNK_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "driver/held_bytes.h"

namespace wordgrist {

class HeldHunk {
 public:
  // Where the shown bytes go, in pieces; false stops the showing.
  using To = std::function<bool(std::string_view)>;

  // Sides taken over whole at most, in one hunk.
  static constexpr size_t kSidesTaken = 4;
  // Shown bytes gathered before they are handed on.
  static constexpr size_t kPiece = size_t{256} << 10;

  // Appends the lines of bytes, each after prefix, and the marker after a last line
  // without a newline. False when the hold failed (errno).
  bool Lines(char prefix, const HeldBytes& bytes);
  // The same for a side the caller has done with: taken over when it lies in a file,
  // copied otherwise. bytes is left empty either way.
  bool Side(char prefix, HeldBytes&& bytes);

  // Hands the hunk's shown lines to to, in order. False when to or reading back failed.
  bool WriteOut(const To& to);
  void Clear();

  // Shows bytes as Lines does, handing the shown bytes to to in pieces of about kPiece.
  bool Show(char prefix, const HeldBytes& bytes, const To& to);

 private:
  // A stretch of the hunk: shown lines (prefix 0), or a side taken over, shown when
  // written out.
  struct Piece {
    char prefix = 0;
    HeldBytes bytes;
  };
  HeldBytes& Shown();
  bool Flush(const To& to);

  std::vector<Piece> pieces_;
  size_t taken_ = 0;
  std::unique_ptr<char[]> stage_;  // kPiece bytes, once needed
  size_t staged_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_HELD_HUNK_H_
