// The seam between two chunks of a conversion on several threads.
//
// Each chunk's walk begins at the chunk's first byte, before the chunk in front of it is
// done; the walk that really reaches the chunk (the true walk) enters where the walk in
// front stopped, within the longest key of the chunk's start. What makes the chunk's
// own output usable anyway: two greedy walks over the same text that visit one common
// position agree from there on (each position's longest key decides the next step alone).
// So the writer follows the true walk over the longest key at each position of a window
// around the chunk's start until it meets a position the chunk's walk visited, writes
// what the true walk wrote up to there, and takes the chunk's output from that point on.
// They almost always meet a few bytes after the entry; a walk that leaves the window
// unmet is converted again from where it left (the window only bounds the work).
//
//   SeamPlan plan = PlanSeam(matcher, longest, windowBegin, windowEnd, chunkBegin, entry);
//   WriteSeam(matcher, text, windowBegin, entry, plan, out);
//   // met: then the chunk's output from plan.skipOutput on; else convert from plan.stop
#ifndef WORDGRIST_MATCHING_CHUNK_SEAM_H_
#define WORDGRIST_MATCHING_CHUNK_SEAM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "matching/byte_sink.h"

#include <wordgrist/key_set.h>

#include "matching/matcher.h"

namespace wordgrist {

// Positions after a chunk's start where the longest key is kept for the seam; at least
// four longest keys, so that a walk of long matches has room to meet, and never more
// than the chunk.
inline constexpr size_t kSeamWindow = 4096;
inline size_t SeamWindow(size_t maxKeyLength, size_t chunkBytes) {
  return std::min(chunkBytes, std::max(kSeamWindow, 4 * maxKeyLength));
}

// How the true walk joins the chunk's own walk.
struct SeamPlan {
  bool met = false;
  uint64_t meet = 0;        // met: the first position of the true walk the chunk's walk visits
  uint64_t stop = 0;        // not met: where the true walk left the window
  uint64_t skipOutput = 0;  // met: bytes the chunk's walk wrote before meet
  uint64_t skipReplacements = 0;  // met: and the keys it replaced there
  // The true walk's matches from its entry to meet (or stop): position and key.
  std::vector<std::pair<uint64_t, KeyId>> matches;
};

// Given the longest key at every position of a window [windowBegin, windowEnd)
// (longest[i] for windowBegin + i, as Matcher::LongestAt gives them), the chunk's walk
// from chunkBegin and the true walk entering at entry (both in the window): the first
// position of the true walk that the chunk's walk visits, with what the chunk's walk
// wrote before it; or, when there is none in the window, where the true walk left it.
// Positions are offsets in the input.
SeamPlan PlanSeam(const Matcher& matcher, const KeyId* longest, uint64_t windowBegin,
                  uint64_t windowEnd, uint64_t chunkBegin, uint64_t entry);

// Writes what the true walk writes from entry up to plan.meet (or plan.stop): text holds
// the input from windowBegin on. False when out failed.
bool WriteSeam(const Matcher& matcher, const unsigned char* text, uint64_t windowBegin,
               uint64_t entry, const SeamPlan& plan, ByteSink& out);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_CHUNK_SEAM_H_
