// Matcher: a key set compiled into the engines that convert with it.
//
// It gives the leftmost-longest matches of the key set (leftmost first, longest at one
// position, resuming after each match) through whichever engine the plan chose:
//  - a prefilter finds the positions where a key can begin (SIMD where it pays), and a
//    flat trie (ForwardTrie) finds the longest key there;
//  - keys that are all single bytes become a byte map, translated branch-free;
//  - a buffer whose walks grow long (text dense with keys, or long near misses) is
//    decided instead by an automaton of the reversed keys run backwards
//    (ReverseAutomaton), which finds the longest key at every position in time linear in
//    the buffer, whatever the keys.
// See docs/DESIGN.md for the reasons and the figures, plan.h for the choice.
//
//   std::string error;
//   auto m = Matcher::Compile(std::move(keys), options, &error);   // null: see error
//   ConvertState state;
//   size_t done = m->Convert(buffer, filled, atEnd, sink, state);
//
// Compiling allocates; converting does not. A matcher is immutable once compiled: any
// number of threads may convert with it at once, each with its own state and sink.
#ifndef WORDGRIST_MATCHING_MATCHER_H_
#define WORDGRIST_MATCHING_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matching/byte_map.h"
#include "matching/byte_sink.h"
#include "matching/forward_trie.h"
#include "matching/greedy_walk.h"
#include "matching/key_set.h"
#include "matching/plan.h"
#include "matching/prefilter.h"
#include "matching/reverse_automaton.h"

namespace wordgrist {

// Bytes that must be readable (and defined) after a buffer's data: a NUL, then what the
// vector scans and the short copies read ahead.
inline constexpr size_t kBufferSlack = 1 + kPrefilterSlack;

// What one conversion carries from buffer to buffer.
struct ConvertState {
  uint64_t replacements = 0;
  bool writeFailed = false;
  unsigned backwardBuffers = 0;  // buffers still to decide backwards before walking again
};

class Matcher {
 public:
  // Normalizes keys and compiles them. Null when a forced engine or prefilter cannot
  // serve these keys; error then says which and why in one line.
  static std::unique_ptr<Matcher> Compile(KeySet keys, const MatchOptions& options,
                                          std::string* error);

  // Converts buffer[0, filled), which must be followed by kBufferSlack readable bytes,
  // the first of them NUL, and writes the result to out. Returns the first position not
  // yet decided: everything before it has been written; the bytes from it on must come
  // again in front of the next fill. When atEnd the whole buffer is decided; otherwise
  // fewer than MaxKeyLength() bytes remain.
  size_t Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                 ConvertState& state) const;

  // Longest key; a conversion holds back at most this many bytes minus one.
  size_t MaxKeyLength() const { return keys_.MaxKeyLength(); }
  const KeySet& keys() const { return keys_; }
  const Plan& plan() const { return plan_; }

 private:
  Matcher(KeySet keys, const MatchOptions& options);

  size_t ConvertForward(const unsigned char* buffer, size_t limit, size_t filled, ByteSink& out,
                        ConvertState& state) const;
  size_t ConvertBackward(const unsigned char* buffer, size_t begin, size_t limit, size_t filled,
                         ByteSink& out, ConvertState& state) const;

  KeySet keys_;
  Limits limits_;
  std::vector<KeyEntry> table_;  // by KeyId
  Plan plan_;
  std::unique_ptr<ForwardTrie> trie_;
  Prefilter prefilter_;
  std::unique_ptr<ByteMap> byteMap_;
  std::unique_ptr<ReverseAutomaton> backward_;
  uint64_t stepsPerByte_ = 0;  // walk steps per byte before the backward automaton takes over
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_MATCHER_H_
