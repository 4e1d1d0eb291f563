/*
 * Splices a chunk's own output onto the walk that really arrives there. PlanSeam replays the
 * chunk's walk as running totals per position, then steps the true walk until it lands on a
 * visited position or leaves the window. WriteSeam turns that plan into bytes and needs the same
 * entry and windowBegin.
 */
#include "matching/chunk_seam.h"

namespace wordgrist {

SeamPlan PlanSeam(const Matcher& matcher, const KeyId* longest, uint64_t windowBegin,
                  uint64_t windowEnd, uint64_t chunkBegin, uint64_t entry) {
  // The chunk's walk through the window: which positions it visits, and how much it has
  // written and replaced when it gets there.
  const size_t width = static_cast<size_t>(windowEnd - chunkBegin);
  std::vector<uint64_t> writtenAt(width, UINT64_MAX);  // UINT64_MAX: not visited
  std::vector<uint64_t> replacedAt(width, 0);
  uint64_t written = 0, replaced = 0;
  for (uint64_t p = chunkBegin; p < windowEnd;) {
    const size_t i = static_cast<size_t>(p - chunkBegin);
    writtenAt[i] = written;
    replacedAt[i] = replaced;
    const KeyId k = longest[p - windowBegin];
    if (k == kNoKey) {
      ++written;
      ++p;
    } else {
      // A 3-byte key at chunkBegin with a 5-byte replacement marks offsets 0 and 3, with totals 0
      // and 5. A true walk entering at offset 1 and finding no keys meets at 3, so skipOutput is 5
      // and skipReplacements is 1.
      written += matcher.Entry(k).replacementLength;
      ++replaced;
      p += matcher.Entry(k).keyLength;
    }
  }
  SeamPlan plan;
  uint64_t p = entry;
  for (;;) {
    // Tested before any table is indexed, because a match can end beyond windowEnd; stop may
    // therefore exceed it.
    if (p >= windowEnd) {
      plan.stop = p;
      return plan;
    }
    // The entry may lie before the chunk, where the subtraction would wrap around.
    if (p >= chunkBegin && writtenAt[static_cast<size_t>(p - chunkBegin)] != UINT64_MAX) {
      plan.met = true;
      plan.meet = p;
      plan.skipOutput = writtenAt[static_cast<size_t>(p - chunkBegin)];
      plan.skipReplacements = replacedAt[static_cast<size_t>(p - chunkBegin)];
      return plan;
    }
    const KeyId k = longest[p - windowBegin];
    if (k == kNoKey) {
      ++p;
    } else {
      plan.matches.push_back({p, k});
      p += matcher.Entry(k).keyLength;
    }
  }
}

bool WriteSeam(const Matcher& matcher, const unsigned char* text, uint64_t windowBegin,
               uint64_t entry, const SeamPlan& plan, ByteSink& out) {
  uint64_t from = entry;
  for (const auto& [at, k] : plan.matches) {
    const KeyEntry& key = matcher.EntryAt(k, text + (at - windowBegin));
    if (!out.Write(text + (from - windowBegin), static_cast<size_t>(at - from)) ||
        !out.Write(matcher.Replacement(key), key.replacementLength)) {
      return false;
    }
    // This length must equal the one PlanSeam stepped by, or text would be repeated or lost.
    from = at + key.keyLength;
  }
  const uint64_t to = plan.met ? plan.meet : plan.stop;
  return from >= to || out.Write(text + (from - windowBegin), static_cast<size_t>(to - from));
}

}  // namespace wordgrist
