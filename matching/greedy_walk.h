// The greedy walk: the one loop that turns "the longest key at a position" into output.
//
// At the leftmost position where a key begins, the longest key beginning there is
// replaced and the walk resumes right after it; text between matches is copied. Every
// engine but the byte map (where no match can touch another) is only a different Source
// of the longest key at a position, so engines cannot disagree on anything else. Each
// engine (compiled_engine.h) gives its source as engine.Source<kFold>(filled), and its
// numbering of the keys as engine.NumberKeys(count):
//
//   struct Source {
//     // The first position in [p, limit) where a key may begin, or limit (or p when it
//     // is already past limit).
//     size_t Next(const unsigned char* text, size_t p, size_t limit);
//     // The longest key beginning at text[p] (key kNoKey when there is none), with its
//     // length when the source knows it without a look into the key table (0 else):
//     // the walk can then move on while the replacement is still being fetched.
//     KeyAt LongestAt(const unsigned char* text, size_t p);
//     // Whether to stop at p (the walk costs too much; another engine goes on from p).
//     bool GiveUp(size_t p);
//   };
//
// The same sources also give the longest key at every position of a block
// (FillLongest), for the seams of a conversion on several threads.
//
// What a match writes comes from Entries: At(key, text + p, length) is the key's entry,
// which may depend on the text matched (with --keep-case, on the case of its letters);
// length is the key's when the source knew it, else 0. Bytes(entry) is where the
// entry's replacement lies.
#ifndef WORDGRIST_MATCHING_GREEDY_WALK_H_
#define WORDGRIST_MATCHING_GREEDY_WALK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matching/byte_sink.h"

#include <wordgrist/key_set.h>

namespace wordgrist {

// What a match of a key writes, by KeyId: 16 bytes, so that the table of a large key set
// stays compact. The replacement is an offset into the matcher's replacements, not a
// pointer, so that a compiled image holds the table as the walks read it and a load
// makes nothing per key. The replacement has KeySet::kSlack readable bytes after it.
struct KeyEntry {
  uint64_t offset;
  uint32_t replacementLength;
  uint32_t keyLength;
};

// Every key's replacement as written.
struct AsWritten {
  const KeyEntry* keys;
  const char* replacements;
  const KeyEntry& At(KeyId k, const unsigned char*, uint32_t) const { return keys[k]; }
  const char* Bytes(const KeyEntry& e) const { return replacements + e.offset; }
};

// What a source tells of a position: the longest key that begins there.
struct KeyAt {
  KeyId key;
  uint32_t length;  // the key's length, or 0 to take it from the table
};

struct WalkEnd {
  size_t position;   // everything before it is written
  bool stopped;      // the source gave up before the limit
  bool writeFailed;  // the sink failed; nothing more was written
};

// Decides the positions [begin, limit) of text and writes the result to out; a key
// beginning below limit may end past it (the caller leaves it room). Adds the keys
// replaced to replacements. text needs ByteSink::kShortMove readable bytes after the
// last byte written.
//
// In a large dictionary a match's entry and its replacement are each a cache miss, and
// waiting for them between one walk and the next would add both to every match. The
// walk goes on from where the source says the key ends, so a match is written two
// matches later: its entry is fetched while the next key is looked for, its replacement
// while the one after is, and the output is the same bytes in the same order.
//
// Sink is ByteSink or a type derived from it: a final one's writes are direct calls.
template <class Source, class Entries, class Sink>
WalkEnd GreedyWalk(const unsigned char* text, size_t begin, size_t limit, const Entries& keys,
                   Sink& out, uint64_t& replacements, Source& source) {
  struct Pending {
    size_t from;  // the text copied before it starts there
    size_t at;
    const KeyEntry* entry;
  };
  Pending pending[2];  // the oldest first
  size_t waiting = 0;
  uint64_t replaced = 0;
  // A sink that reads the output back against the text is told where the match lies
  // instead of being given the text before it (ByteSink::takesPlaces).
  const bool placed = TakesPlaces(out);
  // Inlined: for a sink whose writes are inlined, a call a match costs as much again.
  auto write = [&](const Pending& m) __attribute__((always_inline)) {
    if (placed) {
      if (!out.WritePlaced(text + m.at, keys.Bytes(*m.entry), m.entry->replacementLength)) {
        return false;
      }
    } else if (!out.WriteShort(text + m.from, m.at - m.from) ||
               !out.WriteShort(keys.Bytes(*m.entry), m.entry->replacementLength)) {
      return false;
    }
    ++replaced;
    return true;
  };
  size_t from = begin;  // first byte not yet written, or waiting to be
  size_t p = begin;
  bool stopped = false;
  for (;;) {
    p = source.Next(text, p, limit);
    if (p >= limit) break;
    const KeyAt f = source.LongestAt(text, p);
    if (f.key == kNoKey) {
      ++p;
    } else {
      const KeyEntry* key = &keys.At(f.key, text + p, f.length);
      __builtin_prefetch(key);
      if (waiting == 2) {
        if (!write(pending[0])) {
          replacements += replaced;
          return {pending[0].at, false, true};
        }
        pending[0] = pending[1];
        waiting = 1;
      }
      if (waiting == 1) __builtin_prefetch(keys.Bytes(*pending[0].entry));
      pending[waiting++] = {from, p, key};
      p += f.length != 0 ? f.length : key->keyLength;
      from = p;
    }
    if (source.GiveUp(p)) {
      stopped = true;
      break;
    }
  }
  for (size_t i = 0; i < waiting; ++i) {
    if (!write(pending[i])) {
      replacements += replaced;
      return {pending[i].at, false, true};
    }
  }
  replacements += replaced;
  const size_t end = stopped ? p : std::max(p, limit);
  if (from < end && !out.Write(text + from, end - from)) return {end, stopped, true};
  return {end, stopped, false};
}

// Keys numbered as the key set numbers them, for an engine with no order of its own.
inline std::vector<KeyId> KeysInOrder(size_t count) {
  std::vector<KeyId> slots(count);
  for (KeyId id = 0; id < count; ++id) slots[id] = id;
  return slots;
}

// For every p in [begin, end): longest[p - begin] = the longest key source gives at
// text[p], or kNoKey.
template <class Source>
void FillLongest(const unsigned char* text, size_t begin, size_t end, Source& source,
                 KeyId* longest) {
  for (size_t p = begin; p < end;) {
    const size_t next = std::min(source.Next(text, p, end), end);
    std::fill(longest + (p - begin), longest + (next - begin), kNoKey);
    if (next >= end) return;
    longest[next - begin] = source.LongestAt(text, next).key;
    p = next + 1;
  }
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_GREEDY_WALK_H_
