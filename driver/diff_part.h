// MakeDiffPart: the part of a chunk's whole lines that its worker makes of --diff
// (conversion/chunk_diff.h), by the rules UnifiedDiff follows as the bytes and matches
// are told: lines cut at newlines outside keys, a run of touched lines one change, its
// old lines first, a change whose replacements undo each other context after all, three
// lines of context, and hunks apart only where more than six untouched lines part them.
//
// A change that begins with the part's first line may go on from lines before it, and
// one that ends with its last line into lines after it: such runs, and every run before
// the first untouched run of seven lines or more and after the last, are left to the
// writer, which knows what comes before and after.
//
//   std::vector<DiffKey> table = DiffKeysOf(keys);
//   bool made = MakeDiffPart(in, matches, table, part, limit);
#ifndef WORDGRIST_DRIVER_DIFF_PART_H_
#define WORDGRIST_DRIVER_DIFF_PART_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "conversion/chunk_diff.h"

namespace wordgrist {

// What a part needs of a key, in one place, by key number: its length, and its
// replacement where that differs from it: only such a match touches its line. A key that
// is its own replacement is text like the input around it, newlines and all.
struct DiffKey {
  const char* replacement = nullptr;  // null: the key is its own replacement
  uint32_t keyLength = 0, replacementLength = 0;
};
std::vector<DiffKey> DiffKeysOf(const KeySet& keys);

// The unified diff's marker after a side's last line that has no newline.
inline constexpr std::string_view kNoNewlineMarker = "\n\\ No newline at end of file\n";

// False when no part is made: it would pass limit bytes, or its lines hold a NUL byte.
bool MakeDiffPart(const ChunkInput& in, std::span<const ChunkMatch> matches,
                  const std::vector<DiffKey>& keys, DiffPart& part, size_t limit);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DIFF_PART_H_
