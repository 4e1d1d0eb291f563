// StretchWalk: the forward walk over two stretches of a buffer at once.
//
// In a large dictionary a walk down the trie is a chain of loads that each wait for the
// one before, most of them cache misses; one walk leaves the processor idle between
// them. Here a block of the buffer is cut into stretches, and one walk per stretch goes
// on at the same time, a step of each in turn, so that the misses of one overlap those
// of the other. Each stretch's walk begins at the stretch's first byte and keeps its
// matches; the block is then written in order.
//
// The first stretch's walk is the true one. A later stretch's walk began where the true
// walk may not have arrived (the match before it may reach past its first byte), but two
// greedy walks that visit one common position agree from there on, and a walk visits
// every position of its stretch but those strictly inside its matches. So the true walk
// goes on alone from where it entered the stretch, one position at a time, until it is at
// a position the stretch's walk visited; from there the stretch's matches are its own.
// Usually that is the entry itself or a few bytes after it; if it never is, the true walk
// has walked the whole stretch alone, and goes on from where it left it. Either way the
// output is the one walk's, byte for byte.
//
//   ForwardSource<false, false> source(engine.prefilter, *engine.trie, 0, 0, 0);
//   StretchWalk(text, 0, limit, 2048, entries, out, replacements, source);
#ifndef WORDGRIST_MATCHING_STRETCH_WALK_H_
#define WORDGRIST_MATCHING_STRETCH_WALK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "matching/byte_sink.h"
#include "matching/forward_source.h"
#include "matching/forward_trie.h"
#include "matching/greedy_walk.h"

namespace wordgrist {

// Two walks at once, stepped together in one loop that ends when either walk does. Four
// taken in turn, each a branch of its own, measured slower than one (bench/README.md).
inline constexpr size_t kStretches = 2;
// The longest stretch: its matches are kept on the stack, 8 bytes each.
inline constexpr size_t kMostStretchBytes = 2048;
// Keys longer than this are walked by GreedyWalk alone (a kept match holds its length
// in 16 bits).
inline constexpr size_t kMostStretchKey = std::numeric_limits<uint16_t>::max();

namespace stretch_walk {

struct Found {
  uint16_t at;  // from the stretch's first byte
  uint16_t length;
  KeyId key;
};

template <class Entries, class Sink>
struct Writer {
  const unsigned char* text;
  const Entries& keys;
  Sink& out;
  size_t from;  // the first byte not yet written
  uint64_t replaced = 0;

  bool placed;  // the sink is told where a match lies, not the text before it

  bool Put(size_t at, size_t length, const KeyEntry& e) {
    if (placed) {
      if (!out.WritePlaced(text + at, keys.Bytes(e), e.replacementLength)) return false;
    } else if (!out.WriteShort(text + from, at - from) ||
               !out.WriteShort(keys.Bytes(e), e.replacementLength)) {
      return false;
    }
    ++replaced;
    from = at + length;
    return true;
  }
};

}  // namespace stretch_walk

// GreedyWalk's contract (greedy_walk.h) for the forward engine without whole words:
// decides [begin, limit) of text into out. stretchBytes (1 to kMostStretchBytes) is the
// length of a stretch; with a budget, the source is asked whether to give up after each
// block, at a position the true walk visits.
namespace stretch_walk {

// StretchWalk over the trie's cells of one width (see ForwardTrie::CellsAs).
template <class Cell, bool kFold, bool kBudget, class Entries, class Sink>
WalkEnd StretchWalkIn(const unsigned char* text, size_t begin, size_t limit, size_t stretchBytes,
                      const Entries& keys, Sink& out, uint64_t& replacements,
                      ForwardSource<kBudget, kFold>& source) {
  const ForwardTrie& trie = source.Trie();
  stretch_walk::Writer<Entries, Sink> writer{text, keys, out, begin, 0, TakesPlaces(out)};
  auto failed = [&](size_t at) {
    replacements += writer.replaced;
    return WalkEnd{at, false, true};
  };
  uint64_t steps = 0;
  // One stretch's walk: where it is (where it has ended, once done), and its matches.
  struct Lane {
    size_t p;
    size_t end;
    ForwardTrie::Walk walk;
    Found* found;
    size_t count;
    size_t from;  // the stretch's first byte
  };
  // Ends the lane's walk that has stopped, and starts the next one; false when the
  // stretch is done.
  auto advance = [&](Lane& l, bool walked) {
    if (walked) {
      steps += l.walk.depth;
      const ForwardTrie::Match m = trie.Result(l.walk);
      if (m.length != 0) {
        __builtin_prefetch(&keys.At(m.key, text + l.p, m.length));
        l.found[l.count++] = {static_cast<uint16_t>(l.p - l.from), static_cast<uint16_t>(m.length),
                              m.key};
        l.p += m.length;
      } else {
        ++l.p;
      }
    }
    l.p = source.Next(text, l.p, l.end);
    if (l.p >= l.end) return false;
    l.walk = trie.template StartIn<Cell, kFold>(text + l.p);
    return true;
  };
  auto alone = [&](Lane& l) {
    do {
      while (l.walk.node != 0) trie.template StepIn<Cell, kFold>(l.walk);
    } while (advance(l, true));
  };
  Found found[kStretches][kMostStretchBytes];
  // Replacements asked for this many matches before they are written: their entries
  // were asked for when the walks found them.
  constexpr size_t kAhead = 4;
  size_t x = begin;  // a position the true walk visits: everything before it is decided
  bool stopped = false;
  for (;;) {
    // No key begins before the next candidate, so the true walk visits it: in sparse
    // text a block begins there, not at every few KiB of text that holds none.
    x = source.Next(text, x, limit);
    if (x >= limit) break;
    const size_t rest = limit - x;
    const size_t width =
        rest >= kStretches * stretchBytes ? stretchBytes : (rest + kStretches - 1) / kStretches;
    size_t bound[kStretches + 1];
    for (size_t j = 0; j <= kStretches; ++j) bound[j] = std::min(x + j * width, limit);
    Lane lanes[kStretches];
    for (size_t j = 0; j < kStretches; ++j) {
      lanes[j] = {bound[j], bound[j + 1], {}, found[j], 0, bound[j]};
    }
    static_assert(kStretches == 2);
    Lane& a = lanes[0];
    Lane& b = lanes[1];
    // Both walks step together, each waiting for its own loads while the other's are
    // on their way; the one that stops is ended and started again at once.
    bool aOn = advance(a, false), bOn = advance(b, false);
    while (aOn && bOn) {
      while ((a.walk.node != 0) & (b.walk.node != 0)) {
        trie.template StepIn<Cell, kFold>(a.walk);
        trie.template StepIn<Cell, kFold>(b.walk);
      }
      if (a.walk.node == 0) aOn = advance(a, true);
      if (b.walk.node == 0 && aOn) bOn = advance(b, true);
    }
    if (aOn) alone(a);
    if (bOn) alone(b);

    // The block in order: each stretch from where the true walk entered it.
    size_t at = x;
    for (size_t j = 0; j < kStretches; ++j) {
      const size_t start = bound[j], end = bound[j + 1];
      const Found* kept = lanes[j].found;
      const size_t n = lanes[j].count;
      size_t k = 0;
      bool met = false;
      while (at < end) {
        while (k < n && start + kept[k].at + kept[k].length <= at) ++k;
        if (k == n || start + kept[k].at >= at) {
          met = true;
          break;
        }
        const ForwardTrie::Match m = trie.template LongestIn<Cell, kFold>(text + at, &steps);
        if (m.length == 0) {
          ++at;
          continue;
        }
        if (!writer.Put(at, m.length, keys.At(m.key, text + at, m.length))) return failed(at);
        at += m.length;
      }
      if (!met) continue;
      for (size_t i = k; i < n; ++i) {
        if (i + kAhead < n) {
          const Found& ahead = kept[i + kAhead];
          __builtin_prefetch(keys.Bytes(keys.At(ahead.key, text + start + ahead.at, ahead.length)));
        }
        // A sink that looks a replacement up in its own tables is told it ahead, half as
        // far as it was fetched: by then it has come.
        if constexpr (requires { out.Ahead(text); }) {
          if (i + kAhead / 2 < n) {
            const Found& ahead = kept[i + kAhead / 2];
            out.Ahead(keys.Bytes(keys.At(ahead.key, text + start + ahead.at, ahead.length)));
          }
        }
        const Found& f = kept[i];
        const size_t p = start + f.at;
        if (!writer.Put(p, f.length, keys.At(f.key, text + p, f.length))) return failed(p);
      }
      at = lanes[j].p;
    }
    x = at;
    if constexpr (kBudget) {
      source.Count(steps);
      steps = 0;
      if (x < limit && source.GiveUp(x)) {
        stopped = true;
        break;
      }
    }
  }
  replacements += writer.replaced;
  const size_t end = stopped ? x : std::max(x, limit);
  if (writer.from < end && !out.Write(text + writer.from, end - writer.from)) {
    return {end, stopped, true};
  }
  return {end, stopped, false};
}

}  // namespace stretch_walk

template <bool kFold, bool kBudget, class Entries, class Sink>
WalkEnd StretchWalk(const unsigned char* text, size_t begin, size_t limit, size_t stretchBytes,
                    const Entries& keys, Sink& out, uint64_t& replacements,
                    ForwardSource<kBudget, kFold>& source) {
  // The width is chosen once for the buffer, so no step branches on it.
  if (source.Trie().NarrowCells()) {
    return stretch_walk::StretchWalkIn<uint32_t>(text, begin, limit, stretchBytes, keys, out,
                                                 replacements, source);
  }
  return stretch_walk::StretchWalkIn<TrieCell>(text, begin, limit, stretchBytes, keys, out,
                                               replacements, source);
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_STRETCH_WALK_H_
