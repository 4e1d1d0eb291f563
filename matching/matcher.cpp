#include "matching/matcher.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace wordgrist {

namespace {

// Positions decided per backward pass (the pass's result array lives on the stack).
constexpr size_t kBackwardWindow = 4096;

// The byte before position p of text, whose first byte follows before.
inline int ByteBefore(const unsigned char* text, size_t p, int before) {
  return p > 0 ? text[p - 1] : before;
}

// With --keep-case, what a match writes follows the case of the letters it replaces: the
// table holds every key's entry once per CaseShape.
struct KeepCase {
  const KeyEntry* keys;
  size_t count;
  const KeyEntry& At(KeyId k, const unsigned char* at, uint32_t length) const {
    // The length the walk found spares waiting for the table before judging the case.
    const size_t n = length != 0 ? length : keys[k].keyLength;
    return keys[static_cast<size_t>(ShapeOfMatch(at, n)) * count + k];
  }
};

template <bool kKeep>
auto EntriesOf(const std::vector<KeyEntry>& table, size_t count) {
  if constexpr (kKeep) {
    return KeepCase{table.data(), count};
  } else {
    return AsWritten{table.data()};
  }
}

// The forward walk's source: candidates from the prefilter, the longest key from the
// trie. With a budget it counts the walk's steps and gives up once they pass it. With
// whole words, a candidate whose key would start inside a word is passed over, and the
// trie counts only keys that end where a word does. kFold reads A-Z as a-z.
template <bool kBudget, bool kWords, bool kFold>
class ForwardSource {
 public:
  ForwardSource(const Prefilter& prefilter, const ForwardTrie& trie, size_t begin, int before,
                uint64_t stepsPer16, uint64_t slack)
      : prefilter_(prefilter),
        trie_(trie),
        begin_(begin),
        before_(before),
        stepsPer16_(stepsPer16),
        slack_(slack) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    return prefilter_.Next(text, p, limit);
  }
  Found LongestAt(const unsigned char* text, size_t p) {
    if (kWords && !StartsWord(text[p], ByteBefore(text, p, before_))) {
      // A candidate passed over still cost a look, like the shortest walk: counted, so
      // that text dense with candidates inside words goes to the backward automaton as
      // text dense with keys does.
      if (kBudget) steps_ += 2;
      return {kNoKey, 0};
    }
    const ForwardTrie::Match m =
        trie_.template Longest<kWords, kFold>(text + p, kBudget ? &steps_ : nullptr);
    return {m.length == 0 ? kNoKey : m.key, m.length};
  }
  bool GiveUp(size_t p) const {
    return kBudget && 16 * steps_ > stepsPer16_ * (p - begin_) + 16 * slack_;
  }

 private:
  const Prefilter& prefilter_;
  const ForwardTrie& trie_;
  size_t begin_;
  int before_;
  uint64_t stepsPer16_;
  uint64_t slack_;
  uint64_t steps_ = 0;
};

// The backward automaton's source: the longest key at every position of a window,
// computed a window at a time. With whole words, a key that ends inside a word gives way
// to the next shorter key beginning at the same place (the longest key that is a prefix
// of it), and so on.
template <bool kWords>
class BackwardSource {
 public:
  BackwardSource(const ReverseAutomaton& automaton, size_t filled, int before, const KeyEntry* keys,
                 const KeyId* prefixKey)
      : automaton_(automaton),
        filled_(filled),
        before_(before),
        keys_(keys),
        prefixKey_(prefixKey) {}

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
  Found LongestAt(const unsigned char* text, size_t p) const {
    KeyId k = best_[p - base_];
    if (!kWords) return {k, 0};
    if (!StartsWord(text[p], ByteBefore(text, p, before_))) return {kNoKey, 0};
    for (; k != kNoKey; k = prefixKey_[k]) {
      const uint32_t length = keys_[k].keyLength;
      if (EndsWord(text[p + length - 1], text[p + length])) return {k, length};
    }
    return {kNoKey, 0};
  }
  bool GiveUp(size_t) const { return false; }

 private:
  const ReverseAutomaton& automaton_;
  size_t filled_;
  int before_;
  const KeyEntry* keys_;
  const KeyId* prefixKey_;
  size_t base_ = 0;
  size_t end_ = 0;
  KeyId best_[kBackwardWindow];
};

}  // namespace

size_t Matcher::Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                        ConvertState& state) const {
  const size_t hold = HoldBack();
  const size_t limit = atEnd ? filled : (filled > hold ? filled - hold : 0);
  size_t done;
  switch (plan_.engine) {
    case Engine::kByteMap:
      state.writeFailed = !byteMap_->Convert(buffer, limit, out, state.replacements);
      done = limit;
      break;
    default:
      // The case-sensitive paths stay the code they were; the others are their own
      // instances.
      switch ((words_ ? 4 : 0) | (keep_ ? 2 : 0) | (fold_ ? 1 : 0)) {
        case 0:
          done = ConvertWith<false, false, false>(buffer, limit, filled, out, state);
          break;
        case 1:
          done = ConvertWith<false, true, false>(buffer, limit, filled, out, state);
          break;
        case 3:
          done = ConvertWith<false, true, true>(buffer, limit, filled, out, state);
          break;
        case 4:
          done = ConvertWith<true, false, false>(buffer, limit, filled, out, state);
          break;
        case 5:
          done = ConvertWith<true, true, false>(buffer, limit, filled, out, state);
          break;
        default:
          done = ConvertWith<true, true, true>(buffer, limit, filled, out, state);
          break;
      }
      break;
  }
  if (done > 0) state.before = buffer[done - 1];
  return done;
}

template <bool kWords, bool kFold, bool kKeep>
size_t Matcher::ConvertWith(const unsigned char* buffer, size_t limit, size_t filled, ByteSink& out,
                            ConvertState& state) const {
  if (plan_.engine == Engine::kBackwardDfa || plan_.engine == Engine::kBackwardNfa) {
    return ConvertBackward<kWords, kKeep>(buffer, 0, limit, filled, out, state);
  }
  if (backward_ != nullptr && state.backwardBuffers > 0) {
    --state.backwardBuffers;
    return ConvertBackward<kWords, kKeep>(buffer, 0, limit, filled, out, state);
  }
  return ConvertForward<kWords, kFold, kKeep>(buffer, limit, filled, out, state);
}

template <bool kWords, bool kFold, bool kKeep>
size_t Matcher::ConvertForward(const unsigned char* buffer, size_t limit, size_t filled,
                               ByteSink& out, ConvertState& state) const {
  const auto entries = EntriesOf<kKeep>(table_, keys_.size());
  if (backward_ == nullptr) {
    ForwardSource<false, kWords, kFold> source(prefilter_, *trie_, 0, state.before, 0, 0);
    const WalkEnd end = GreedyWalk(buffer, 0, limit, entries, out, state.replacements, source);
    state.writeFailed = end.writeFailed;
    return end.position;
  }
  ForwardSource<true, kWords, kFold> source(prefilter_, *trie_, 0, state.before, stepsPer16_,
                                            limits_.stepsSlack);
  const WalkEnd end = GreedyWalk(buffer, 0, limit, entries, out, state.replacements, source);
  state.writeFailed = end.writeFailed;
  if (!end.stopped || end.writeFailed) return end.position;
  state.backwardBuffers = limits_.backwardBuffers;
  return ConvertBackward<kWords, kKeep>(buffer, end.position, limit, filled, out, state);
}

template <bool kWords, bool kKeep>
size_t Matcher::ConvertBackward(const unsigned char* buffer, size_t begin, size_t limit,
                                size_t filled, ByteSink& out, ConvertState& state) const {
  BackwardSource<kWords> source(*backward_, filled, state.before, table_.data(), prefixKey_.data());
  const WalkEnd end = GreedyWalk(buffer, begin, limit, EntriesOf<kKeep>(table_, keys_.size()), out,
                                 state.replacements, source);
  state.writeFailed = end.writeFailed;
  return end.position;
}

void Matcher::LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                        int before, KeyId* longest) const {
  const int first = ByteBefore(text, begin, before);
  if (byteMap_ != nullptr) {  // whole words only where no key has a word byte
    for (size_t p = begin; p < end; ++p) longest[p - begin] = byteKey_[text[p]];
  } else if (trie_ != nullptr) {
    for (size_t p = begin; p < end; ++p) {
      ForwardTrie::Match m{kNoKey, 0};
      if (!words_) {
        m = fold_ ? trie_->Longest<false, true>(text + p) : trie_->Longest(text + p);
      } else if (StartsWord(text[p], p > begin ? text[p - 1] : first)) {
        m = fold_ ? trie_->Longest<true, true>(text + p) : trie_->Longest<true>(text + p);
      }
      longest[p - begin] = m.length == 0 ? kNoKey : m.key;
    }
  } else {
    backward_->LongestAt(text, begin, end, filled, longest);
    if (!words_) return;
    for (size_t p = begin; p < end; ++p) {
      KeyId& k = longest[p - begin];
      if (k == kNoKey) continue;
      if (!StartsWord(text[p], p > begin ? text[p - 1] : first)) {
        k = kNoKey;
        continue;
      }
      for (; k != kNoKey; k = prefixKey_[k]) {
        const uint32_t length = table_[k].keyLength;
        if (EndsWord(text[p + length - 1], text[p + length])) break;
      }
    }
  }
}

SeamPlan Matcher::PlanSeam(const KeyId* longest, uint64_t windowBegin, uint64_t windowEnd,
                           uint64_t chunkBegin, uint64_t entry) const {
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
      written += table_[k].replacementLength;
      ++replaced;
      p += table_[k].keyLength;
    }
  }
  SeamPlan plan;
  uint64_t p = entry;
  for (;;) {
    if (p >= windowEnd) {
      plan.stop = p;
      return plan;
    }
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
      p += table_[k].keyLength;
    }
  }
}

bool Matcher::WriteSeam(const unsigned char* text, uint64_t windowBegin, uint64_t entry,
                        const SeamPlan& plan, ByteSink& out) const {
  uint64_t from = entry;
  for (const auto& [at, k] : plan.matches) {
    if (!out.Write(text + (from - windowBegin), static_cast<size_t>(at - from)) ||
        !out.Write(EntryAt(k, text + (at - windowBegin)).replacement,
                   table_[k].replacementLength)) {
      return false;
    }
    from = at + table_[k].keyLength;
  }
  const uint64_t to = plan.met ? plan.meet : plan.stop;
  return from >= to || out.Write(text + (from - windowBegin), static_cast<size_t>(to - from));
}

size_t Matcher::ConvertArrived(const unsigned char* buffer, size_t done, size_t filled,
                               ByteSink& out, ConvertState& state) const {
  // Few positions (at most HoldBack()) and only when input pauses: the sorted keys are
  // searched directly, the same for every engine, in the text as the engines read it
  // (with letter case ignored, A-Z as a-z).
  std::string folded;
  if (fold_) {
    folded.assign(reinterpret_cast<const char*>(buffer) + done, filled - done);
    for (char& c : folded) c = static_cast<char>(kAsciiFold[static_cast<unsigned char>(c)]);
  }
  auto text = [&](size_t from) {
    return fold_ ? std::string_view(folded).substr(from - done)
                 : std::string_view(reinterpret_cast<const char*>(buffer) + from, filled - from);
  };
  auto isKey = [this](std::string_view bytes) {
    const KeyId id = keys_.LowerBound(bytes);
    return id < keys_.size() && keys_.key(id) == bytes ? id : kNoKey;
  };
  size_t from = done, p = done;
  while (p < filled) {
    const std::string_view rest = text(p);
    const auto first = static_cast<unsigned char>(rest[0]);
    if (words_ && !StartsWord(first, ByteBefore(buffer, p, state.before))) {
      ++p;  // no key may begin here, whatever follows
      continue;
    }
    // The keys that begin with what has arrived from p on are neighbours in the sorted
    // set, from the first key not below it.
    bool waits = false;
    for (KeyId id = keys_.LowerBound(rest);
         id < keys_.size() && keys_.key(id).substr(0, rest.size()) == rest; ++id) {
      // A key could still begin here and go on past what has arrived; or, with whole
      // words, one ends right at the end of it in a word byte, and the byte after decides.
      if (keys_.key(id).size() > rest.size() ||
          (words_ && kWordByte[static_cast<unsigned char>(rest.back())])) {
        waits = true;
        break;
      }
    }
    if (waits) break;
    // The longest key that is a prefix of what has arrived (and ends where a word does).
    KeyId best = kNoKey;
    for (size_t length = std::min(rest.size(), MaxKeyLength()); length > 0 && best == kNoKey;
         --length) {
      const KeyId id = isKey(rest.substr(0, length));
      if (id == kNoKey) continue;
      const int after = length < rest.size() ? static_cast<unsigned char>(rest[length]) : kNoByte;
      if (words_ && !EndsWord(static_cast<unsigned char>(rest[length - 1]), after)) continue;
      best = slotOf_[id];
    }
    if (best == kNoKey) {
      ++p;
      continue;
    }
    const KeyEntry& key = EntryAt(best, buffer + p);
    if (!out.Write(buffer + from, p - from) || !out.Write(key.replacement, key.replacementLength)) {
      state.writeFailed = true;
      return p;
    }
    ++state.replacements;
    p += key.keyLength;
    from = p;
  }
  if (from < p && !out.Write(buffer + from, p - from)) state.writeFailed = true;
  if (p > 0) state.before = buffer[p - 1];
  return p;
}

}  // namespace wordgrist
