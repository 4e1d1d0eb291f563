// The conversion loop of a Matcher, for any type of sink: each engine's walk over a
// buffer, instantiated with the sink's own type. With a final sink the walk's writes are
// direct calls the compiler inlines, instead of a virtual call a match; matcher.cpp
// instantiates it for ByteSink, the program's previews for their own sinks.
//
//   #include "matching/matcher_walks.h"       // in the one file that instantiates it
//   size_t done = matcher.ConvertInto(buffer, filled, atEnd, mySink, state);
#ifndef WORDGRIST_MATCHING_MATCHER_WALKS_H_
#define WORDGRIST_MATCHING_MATCHER_WALKS_H_

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "matching/matcher.h"
#include "matching/stretch_walk.h"
#include "matching/whole_words.h"

namespace wordgrist {

namespace matcher_walks {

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

}  // namespace matcher_walks

template <class Sink>
size_t Matcher::ConvertInto(const unsigned char* buffer, size_t filled, bool atEnd, Sink& out,
                            ConvertState& state) const {
  using matcher_walks::WithFlags;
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
            ByteSink& any = out;
            state.writeFailed = !e.map.Convert(buffer, limit, any, state.replacements);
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

template <bool kWords, bool kKeep, class Source, class Sink>
WalkEnd Matcher::Walk(const unsigned char* buffer, size_t begin, size_t limit, Source& source,
                      Sink& out, ConvertState& state) const {
  const auto entries =
      matcher_walks::EntriesOf<kKeep>(table_.data(), replacements_.data(), keys_.size());
  if constexpr (kWords) {
    WholeWordSource<Source> words(std::move(source), state.before, table_.data(),
                                  prefixKey_.data());
    return GreedyWalk(buffer, begin, limit, entries, out, state.replacements, words);
  } else {
    return GreedyWalk(buffer, begin, limit, entries, out, state.replacements, source);
  }
}

template <bool kWords, bool kKeep, bool kBudget, bool kFold, class Sink>
WalkEnd Matcher::WalkForward(const unsigned char* buffer, size_t limit,
                             ForwardSource<kBudget, kFold>& source, Sink& out,
                             ConvertState& state) const {
  const size_t stretch = std::min(limits_.stretchBytes, kMostStretchBytes);
  if constexpr (!kWords) {
    if (stretch != 0 && keys_.MaxKeyLength() <= kMostStretchKey) {
      const auto entries =
          matcher_walks::EntriesOf<kKeep>(table_.data(), replacements_.data(), keys_.size());
      return StretchWalk(buffer, 0, limit, stretch, entries, out, state.replacements, source);
    }
  }
  return Walk<kWords, kKeep>(buffer, 0, limit, source, out, state);
}

template <bool kWords, bool kFold, bool kKeep, class Sink>
size_t Matcher::ConvertForward(const ForwardEngine& e, const unsigned char* buffer, size_t limit,
                               size_t filled, Sink& out, ConvertState& state) const {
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

template <bool kWords, bool kKeep, class Sink>
size_t Matcher::ConvertBackward(const ReverseAutomaton& automaton, const unsigned char* buffer,
                                size_t begin, size_t limit, size_t filled, Sink& out,
                                ConvertState& state) const {
  BackwardSource source(automaton, filled);
  const WalkEnd end = Walk<kWords, kKeep>(buffer, begin, limit, source, out, state);
  state.writeFailed = end.writeFailed;
  return end.position;
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_MATCHER_WALKS_H_
