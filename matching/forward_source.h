// The forward engine: a prefilter finds where a key may begin, the flat trie the longest
// key there; where walks grow long, an automaton of the reversed keys may take over
// whole buffers (ForwardEngine::takeover).
//
// ForwardSource is the engine as a source of the longest key at a position for the
// greedy walk (greedy_walk.h). With a budget it counts the walk's steps and gives up
// once they pass it, so that the takeover goes on from there.
//
//   ForwardSource<false, false> source(engine.prefilter, *engine.trie, 0, 0, 0);
//   GreedyWalk(text, 0, limit, entries, out, replacements, source);
#ifndef WORDGRIST_MATCHING_FORWARD_SOURCE_H_
#define WORDGRIST_MATCHING_FORWARD_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/forward_trie.h"
#include "matching/greedy_walk.h"
#include "matching/prefilter.h"
#include "matching/reverse_automaton.h"

namespace wordgrist {

struct ForwardEngine {
  Prefilter prefilter;
  std::unique_ptr<ForwardTrie> trie;
  // Decides the buffers where walking costs more than stepsPer16 steps per 16 bytes;
  // none where the keys never need it.
  std::unique_ptr<ReverseAutomaton> takeover;
  uint64_t stepsPer16 = 0;

  // Without a budget: for the longest key at every position.
  template <bool kFold>
  auto Source(size_t filled) const;
  // The trie's node order, which the takeover takes too.
  std::vector<KeyId> NumberKeys(size_t count) {
    std::vector<KeyId> slots = trie->NumberKeysInNodeOrder(count);
    if (takeover != nullptr) takeover->RenumberKeys(slots);
    return slots;
  }
};

// kFold reads A-Z as a-z (the trie was built folded).
template <bool kBudget, bool kFold>
class ForwardSource {
 public:
  ForwardSource(const Prefilter& prefilter, const ForwardTrie& trie, size_t begin,
                uint64_t stepsPer16, uint64_t slack)
      : prefilter_(prefilter), trie_(trie), begin_(begin), stepsPer16_(stepsPer16), slack_(slack) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    return prefilter_.Next(text, p, limit);
  }
  KeyAt LongestAt(const unsigned char* text, size_t p) {
    const ForwardTrie::Match m =
        trie_.template Longest<kFold>(text + p, kBudget ? &steps_ : nullptr);
    return {m.length == 0 ? kNoKey : m.key, m.length};
  }
  // A candidate passed over (with whole words, one inside a word) still cost a look,
  // like the shortest walk: counted, so that text dense with candidates inside words
  // goes to the takeover as text dense with keys does.
  void PassOver() {
    if (kBudget) steps_ += 2;
  }
  // For walks that take the trie's steps themselves (stretch_walk.h): the trie, and the
  // bytes their walks examined.
  const ForwardTrie& Trie() const { return trie_; }
  void Count(uint64_t steps) {
    if (kBudget) steps_ += steps;
  }
  bool GiveUp(size_t p) const {
    return kBudget && 16 * steps_ > stepsPer16_ * (p - begin_) + 16 * slack_;
  }

 private:
  const Prefilter& prefilter_;
  const ForwardTrie& trie_;
  size_t begin_;
  uint64_t stepsPer16_;
  uint64_t slack_;
  uint64_t steps_ = 0;
};

template <bool kFold>
auto ForwardEngine::Source(size_t) const {
  return ForwardSource<false, kFold>(prefilter, *trie, 0, 0, 0);
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_FORWARD_SOURCE_H_
