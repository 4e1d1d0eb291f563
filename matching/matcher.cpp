#include "matching/matcher.h"

namespace wordgrist {

namespace {

// Positions decided per backward pass (the pass's result array lives on the stack).
constexpr size_t kBackwardWindow = 4096;

// The forward walk's source: candidates from the prefilter, the longest key from the
// trie. With a budget it counts the walk's steps and gives up once they pass it.
template <bool kBudget>
class ForwardSource {
 public:
  ForwardSource(const Prefilter& prefilter, const ForwardTrie& trie, size_t begin,
                uint64_t stepsPerByte, uint64_t slack)
      : prefilter_(prefilter),
        trie_(trie),
        begin_(begin),
        stepsPerByte_(stepsPerByte),
        slack_(slack) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    return prefilter_.Next(text, p, limit);
  }
  KeyId LongestAt(const unsigned char* text, size_t p) {
    const ForwardTrie::Match m = trie_.Longest(text + p, kBudget ? &steps_ : nullptr);
    return m.length == 0 ? kNoKey : m.key;
  }
  bool GiveUp(size_t p) const { return kBudget && steps_ > stepsPerByte_ * (p - begin_) + slack_; }

 private:
  const Prefilter& prefilter_;
  const ForwardTrie& trie_;
  size_t begin_;
  uint64_t stepsPerByte_;
  uint64_t slack_;
  uint64_t steps_ = 0;
};

// The backward automaton's source: the longest key at every position of a window,
// computed a window at a time.
class BackwardSource {
 public:
  BackwardSource(const ReverseAutomaton& automaton, size_t filled)
      : automaton_(automaton), filled_(filled) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) {
    for (;;) {
      if (p >= end_) {
        if (p >= limit) return p;
        base_ = p;
        end_ = std::min(p + kBackwardWindow, limit);
        automaton_.LongestAt(text, base_, end_, filled_, best_);
      }
      while (p < end_ && best_[p - base_] == kNoKey) ++p;
      if (p < end_) return p;
    }
  }
  KeyId LongestAt(const unsigned char*, size_t p) const { return best_[p - base_]; }
  bool GiveUp(size_t) const { return false; }

 private:
  const ReverseAutomaton& automaton_;
  size_t filled_;
  size_t base_ = 0;
  size_t end_ = 0;
  KeyId best_[kBackwardWindow];
};

}  // namespace

size_t Matcher::Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                        ConvertState& state) const {
  const size_t hold = MaxKeyLength() > 0 ? MaxKeyLength() - 1 : 0;
  const size_t limit = atEnd ? filled : (filled > hold ? filled - hold : 0);
  switch (plan_.engine) {
    case Engine::kByteMap:
      state.writeFailed = !byteMap_->Convert(buffer, limit, out, state.replacements);
      return limit;
    case Engine::kBackwardDfa:
    case Engine::kBackwardNfa:
      return ConvertBackward(buffer, 0, limit, filled, out, state);
    case Engine::kAuto:
    case Engine::kForward:
      break;
  }
  if (backward_ != nullptr && state.backwardBuffers > 0) {
    --state.backwardBuffers;
    return ConvertBackward(buffer, 0, limit, filled, out, state);
  }
  return ConvertForward(buffer, limit, filled, out, state);
}

size_t Matcher::ConvertForward(const unsigned char* buffer, size_t limit, size_t filled,
                               ByteSink& out, ConvertState& state) const {
  if (backward_ == nullptr) {
    ForwardSource<false> source(prefilter_, *trie_, 0, 0, 0);
    const WalkEnd end =
        GreedyWalk(buffer, 0, limit, table_.data(), out, state.replacements, source);
    state.writeFailed = end.writeFailed;
    return end.position;
  }
  ForwardSource<true> source(prefilter_, *trie_, 0, stepsPerByte_, limits_.stepsSlack);
  const WalkEnd end = GreedyWalk(buffer, 0, limit, table_.data(), out, state.replacements, source);
  state.writeFailed = end.writeFailed;
  if (!end.stopped || end.writeFailed) return end.position;
  state.backwardBuffers = limits_.backwardBuffers;
  return ConvertBackward(buffer, end.position, limit, filled, out, state);
}

size_t Matcher::ConvertBackward(const unsigned char* buffer, size_t begin, size_t limit,
                                size_t filled, ByteSink& out, ConvertState& state) const {
  BackwardSource source(*backward_, filled);
  const WalkEnd end =
      GreedyWalk(buffer, begin, limit, table_.data(), out, state.replacements, source);
  state.writeFailed = end.writeFailed;
  return end.position;
}

}  // namespace wordgrist
