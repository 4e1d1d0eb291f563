#include "matching/matcher.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "matching/stretch_walk.h"
#include "matching/whole_words.h"

namespace wordgrist {

namespace {

// With --keep-case, what a match writes follows the case of the letters it replaces: the
// table holds every key's entry once per CaseShape.
struct KeepCase {
  const KeyEntry* keys;
  const char* replacements;
  size_t count;
  const KeyEntry& At(KeyId k, const unsigned char* at, uint32_t length) const {
    // The length the walk found spares waiting for the table before judging the case.
    const size_t n = length != 0 ? length : keys[k].keyLength;
    return keys[static_cast<size_t>(ShapeOfMatch(at, n)) * count + k];
  }
  const char* Bytes(const KeyEntry& e) const { return replacements + e.offset; }
};

template <bool kKeep>
auto EntriesOf(const KeyEntry* table, const char* replacements, size_t count) {
  if constexpr (kKeep) {
    return KeepCase{table, replacements, count};
  } else {
    return AsWritten{table, replacements};
  }
}

using Yes = std::true_type;
using No = std::false_type;

// Calls f(words, fold, keep), each as std::true_type or std::false_type, for the flags
// given: each combination is its own instance of the walk. keep implies fold.
template <class F>
size_t WithFlags(bool words, bool fold, bool keep, F&& f) {
  auto letters = [&](auto w) {
    if (keep) return f(w, Yes{}, Yes{});
    if (fold) return f(w, Yes{}, No{});
    return f(w, No{}, No{});
  };
  return words ? letters(Yes{}) : letters(No{});
}

}  // namespace

size_t Matcher::Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                        ConvertState& state) const {
  const size_t hold = HoldBack();
  const size_t limit = atEnd ? filled : (filled > hold ? filled - hold : 0);
  const size_t done = std::visit(
      Overloaded{
          [&](const ForwardEngine& e) {
            return WithFlags(words_, fold_, keep_, [&](auto w, auto f, auto k) {
              return ConvertForward<decltype(w)::value, decltype(f)::value, decltype(k)::value>(
                  e, buffer, limit, filled, out, state);
            });
          },
          [&](const ByteMapEngine& e) {
            // No match can touch another: the table converts every byte alone. Served
            // with whole words only where no key has a word byte, when the rule holds
            // everywhere.
            state.writeFailed = !e.map.Convert(buffer, limit, out, state.replacements);
            return limit;
          },
          [&](const auto& e) {
            return WithFlags(words_, fold_, keep_, [&](auto w, auto f, auto k) {
              auto source = e.template Source<decltype(f)::value>(filled);
              const WalkEnd end = Walk<decltype(w)::value, decltype(k)::value>(buffer, 0, limit,
                                                                               source, out, state);
              state.writeFailed = end.writeFailed;
              return end.position;
            });
          },
      },
      engine_);
  if (done > 0) state.before = buffer[done - 1];
  return done;
}

template <bool kWords, bool kKeep, class Source>
WalkEnd Matcher::Walk(const unsigned char* buffer, size_t begin, size_t limit, Source& source,
                      ByteSink& out, ConvertState& state) const {
  const auto entries = EntriesOf<kKeep>(table_.data(), replacements_.data(), keys_.size());
  if constexpr (kWords) {
    WholeWordSource<Source> words(std::move(source), state.before, table_.data(),
                                  prefixKey_.data());
    return GreedyWalk(buffer, begin, limit, entries, out, state.replacements, words);
  } else {
    return GreedyWalk(buffer, begin, limit, entries, out, state.replacements, source);
  }
}

template <bool kWords, bool kKeep, bool kBudget, bool kFold>
WalkEnd Matcher::WalkForward(const unsigned char* buffer, size_t limit,
                             ForwardSource<kBudget, kFold>& source, ByteSink& out,
                             ConvertState& state) const {
  const size_t stretch = std::min(limits_.stretchBytes, kMostStretchBytes);
  if constexpr (!kWords) {
    if (stretch != 0 && keys_.MaxKeyLength() <= kMostStretchKey) {
      const auto entries = EntriesOf<kKeep>(table_.data(), replacements_.data(), keys_.size());
      return StretchWalk(buffer, 0, limit, stretch, entries, out, state.replacements, source);
    }
  }
  return Walk<kWords, kKeep>(buffer, 0, limit, source, out, state);
}

template <bool kWords, bool kFold, bool kKeep>
size_t Matcher::ConvertForward(const ForwardEngine& e, const unsigned char* buffer, size_t limit,
                               size_t filled, ByteSink& out, ConvertState& state) const {
  if (e.takeover == nullptr) {
    ForwardSource<false, kFold> source(e.prefilter, *e.trie, 0, 0, 0);
    const WalkEnd end = WalkForward<kWords, kKeep>(buffer, limit, source, out, state);
    state.writeFailed = end.writeFailed;
    return end.position;
  }
  if (state.backwardBuffers > 0) {
    --state.backwardBuffers;
    return ConvertBackward<kWords, kKeep>(*e.takeover, buffer, 0, limit, filled, out, state);
  }
  ForwardSource<true, kFold> source(e.prefilter, *e.trie, 0, e.stepsPer16, limits_.stepsSlack);
  const WalkEnd end = WalkForward<kWords, kKeep>(buffer, limit, source, out, state);
  state.writeFailed = end.writeFailed;
  if (!end.stopped || end.writeFailed) return end.position;
  state.backwardBuffers = limits_.backwardBuffers;
  return ConvertBackward<kWords, kKeep>(*e.takeover, buffer, end.position, limit, filled, out,
                                        state);
}

template <bool kWords, bool kKeep>
size_t Matcher::ConvertBackward(const ReverseAutomaton& automaton, const unsigned char* buffer,
                                size_t begin, size_t limit, size_t filled, ByteSink& out,
                                ConvertState& state) const {
  BackwardSource source(automaton, filled);
  const WalkEnd end = Walk<kWords, kKeep>(buffer, begin, limit, source, out, state);
  state.writeFailed = end.writeFailed;
  return end.position;
}

template <class Source>
void Matcher::Fill(const unsigned char* text, size_t begin, size_t end, int before, Source& source,
                   KeyId* longest) const {
  if (words_) {
    WholeWordSource<Source> words(std::move(source), before, table_.data(), prefixKey_.data());
    FillLongest(text, begin, end, words, longest);
  } else {
    FillLongest(text, begin, end, source, longest);
  }
}

void Matcher::LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                        int before, KeyId* longest) const {
  std::visit(
      [&](const auto& e) {
        if (fold_) {
          auto source = e.template Source<true>(filled);
          Fill(text, begin, end, before, source, longest);
        } else {
          auto source = e.template Source<false>(filled);
          Fill(text, begin, end, before, source, longest);
        }
      },
      engine_);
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
    if (words_ && !StartsWord(first, InputByteBefore(buffer, p, state.before))) {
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
    size_t matched = 0;
    for (size_t length = std::min(rest.size(), MaxKeyLength()); length > 0 && best == kNoKey;
         --length) {
      const KeyId id = isKey(rest.substr(0, length));
      if (id == kNoKey) continue;
      const int after = length < rest.size() ? static_cast<unsigned char>(rest[length]) : kNoByte;
      if (words_ && !EndsWord(static_cast<unsigned char>(rest[length - 1]), after)) continue;
      best = slotOf_[id];
      matched = length;
    }
    if (best == kNoKey) {
      ++p;
      continue;
    }
    const KeyEntry& key = EntryAt(best, buffer + p);
    if (!out.Write(buffer + from, p - from) ||
        !out.Write(Replacement(key), key.replacementLength)) {
      state.writeFailed = true;
      return p;
    }
    ++state.replacements;
    // What was matched here, not the table's length: the two agree, but only this one is
    // known to lie within what has arrived.
    p += matched;
    from = p;
  }
  if (from < p && !out.Write(buffer + from, p - from)) state.writeFailed = true;
  if (p > 0) state.before = buffer[p - 1];
  return p;
}

}  // namespace wordgrist
