// The backward engine: the automaton of the reversed keys (reverse_automaton.h), run
// backwards over every buffer, as a DFA or with failure links.
//
// BackwardSource is the automaton as a source of the longest key at a position for the
// greedy walk (greedy_walk.h): the longest key at every position of a window, computed
// a window at a time as the walk reaches it.
//
//   BackwardSource source(*engine.automaton, filled);
//   GreedyWalk(text, 0, limit, entries, out, replacements, source);
#ifndef WORDGRIST_MATCHING_BACKWARD_SOURCE_H_
#define WORDGRIST_MATCHING_BACKWARD_SOURCE_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "matching/greedy_walk.h"
#include "matching/reverse_automaton.h"

namespace wordgrist {

class BackwardSource;

struct BackwardEngine {
  std::unique_ptr<ReverseAutomaton> automaton;

  // The automaton reads letters folded where it was built so: kFold changes nothing.
  template <bool kFold>
  BackwardSource Source(size_t filled) const;
  std::vector<KeyId> NumberKeys(size_t count) const { return KeysInOrder(count); }
};

class BackwardSource {
 public:
  // Positions decided per backward pass (the pass's result lives in the source, on the
  // walk's stack).
  static constexpr size_t kWindow = 4096;

  // The automaton reads text up to filled (see ReverseAutomaton::LongestAt).
  BackwardSource(const ReverseAutomaton& automaton, size_t filled)
      : automaton_(automaton), filled_(filled) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) {
    for (;;) {
      if (p >= end_) {
        if (p >= limit) return p;
        base_ = p;
        end_ = std::min(p + kWindow, limit);
        automaton_.LongestAt(text, base_, end_, filled_, best_);
      }
      while (p < end_ && best_[p - base_] == kNoKey) ++p;
      if (p < end_) return p;
    }
  }
  KeyAt LongestAt(const unsigned char*, size_t p) const { return {best_[p - base_], 0}; }
  void PassOver() {}
  bool GiveUp(size_t) const { return false; }

 private:
  const ReverseAutomaton& automaton_;
  size_t filled_;
  size_t base_ = 0;
  size_t end_ = 0;
  KeyId best_[kWindow];
};

template <bool kFold>
BackwardSource BackwardEngine::Source(size_t filled) const {
  return BackwardSource(*automaton, filled);
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_BACKWARD_SOURCE_H_
