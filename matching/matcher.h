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
// Each engine is one alternative of CompiledEngine (compiled_engine.h), a source of the
// longest key at a position beside the engine itself; the greedy walk (greedy_walk.h)
// and the whole-word rule (whole_words.h) are the same for all. See docs/DESIGN.md for
// the reasons and the figures, plan.h for the choice.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matching/byte_sink.h"
#include "matching/compiled_engine.h"
#include "matching/greedy_walk.h"

#include <wordgrist/key_set.h>

#include "matching/letter_case.h"
#include "matching/plan.h"
#include "matching/prefilter.h"
#include "matching/stored_array.h"
#include "matching/word_bytes.h"

namespace wordgrist {

// Bytes that must be readable (and defined) after a buffer's data: a NUL, then what the
// vector scans and the short copies read ahead.
inline constexpr size_t kBufferSlack = 1 + kPrefilterSlack;

// What one conversion carries from buffer to buffer.
struct ConvertState {
  uint64_t replacements = 0;
  bool writeFailed = false;
  unsigned backwardBuffers = 0;  // buffers still to decide backwards before walking again
  // The input byte right before the buffer's first, for whole words; kNoByte at the
  // input's start. Convert sets it for the next buffer, which begins where it stopped.
  int before = kNoByte;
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
  // at most HoldBack() bytes remain.
  size_t Convert(const unsigned char* buffer, size_t filled, bool atEnd, ByteSink& out,
                 ConvertState& state) const;
  // Convert, with out's own type given to the walks: the writes of a sink whose type is
  // final are direct calls the compiler may inline, not a virtual call a match. Defined
  // in matching/matcher_walks.h, for the file that instantiates it.
  template <class Sink>
  size_t ConvertInto(const unsigned char* buffer, size_t filled, bool atEnd, Sink& out,
                     ConvertState& state) const;

  // For every p in [begin, end): longest[p - begin] = the longest key beginning at
  // text[p] (that qualifies, with whole words), or kNoKey. text must be followed by
  // kBufferSlack readable bytes after filled, the first NUL, and end + HoldBack() must not
  // pass filled unless filled is the end of the input. before is the byte before
  // text[begin] when begin is 0 (kNoByte at the input's start).
  void LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled, int before,
                 KeyId* longest) const;

  // After Convert(..., atEnd = false) returned done: decides, from done on, every
  // position that later input cannot change (no key could begin there and reach past
  // filled), writes them, and returns the first position that must wait for more input
  // (filled when none must). For an input that pauses: what has arrived is written at
  // once, but for the bytes that may still begin a key.
  size_t ConvertArrived(const unsigned char* buffer, size_t done, size_t filled, ByteSink& out,
                        ConvertState& state) const;

  // Longest key.
  size_t MaxKeyLength() const { return keys_.MaxKeyLength(); }
  // The bytes at the end of a buffer that a conversion may have to hold back for the next
  // fill: the longest key minus one, and with whole words one more, the byte after a key.
  size_t HoldBack() const {
    const size_t longest = MaxKeyLength();
    return longest == 0 ? 0 : words_ ? longest : longest - 1;
  }
  bool WholeWords() const { return words_; }
  bool IgnoresCase() const { return fold_; }
  bool KeepsCase() const { return keep_; }
  const KeySet& keys() const { return keys_; }
  const Plan& plan() const { return plan_; }
  // Whether its tables are read in place from a compiled image (compiled_image.h).
  bool IsMapped() const { return backing_ != nullptr; }
  // The engine and prefilter it was compiled with forced (kAuto: the keys chose).
  Engine ForcedEngine() const { return forcedEngine_; }
  PrefilterKind ForcedPrefilter() const { return forcedPrefilter_; }

  // What a match of key k (as LongestAt numbers keys) writes, and its length; EntryAt:
  // at text at, which with --keep-case decides the shape of its letters.
  const KeyEntry& Entry(KeyId k) const { return table_[k]; }
  // Where the replacement of an entry of this matcher's lies.
  const char* Replacement(const KeyEntry& e) const { return replacements_.data() + e.offset; }
  const KeyEntry& EntryAt(KeyId k, const unsigned char* at) const {
    return keep_
               ? table_[static_cast<size_t>(ShapeOfMatch(at, table_[k].keyLength)) * keys_.size() +
                        k]
               : table_[k];
  }

 private:
  Matcher(KeySet keys, const MatchOptions& options);
  // Numbers the keys for the engines (the forward trie's node order where there is one)
  // and lays out what each match writes in that order.
  void NumberKeys();

  // Builds the engine plan_ names; false, with why in error, when it cannot be built
  // within the limits.
  bool Build(const MatchOptions& options, std::string* error);
  // The forward engine, and beside it the backward automaton where the plan may try it
  // and it pays for its size.
  void BuildForward(const Limits& limits);

  // kFold: the text's A-Z read as a-z (the keys are folded); kKeep: replacements take the
  // case of what they replace.
  template <bool kWords, bool kFold, bool kKeep, class Sink>
  size_t ConvertForward(const ForwardEngine& engine, const unsigned char* buffer, size_t limit,
                        size_t filled, Sink& out, ConvertState& state) const;
  // The forward walk from buffer's start, over stretches at once where it can be.
  template <bool kWords, bool kKeep, bool kBudget, bool kFold, class Sink>
  WalkEnd WalkForward(const unsigned char* buffer, size_t limit,
                      ForwardSource<kBudget, kFold>& source, Sink& out, ConvertState& state) const;
  template <bool kWords, bool kKeep, class Sink>
  size_t ConvertBackward(const ReverseAutomaton& automaton, const unsigned char* buffer,
                         size_t begin, size_t limit, size_t filled, Sink& out,
                         ConvertState& state) const;
  // The greedy walk over source, through the whole-word rule with kWords.
  template <bool kWords, bool kKeep, class Source, class Sink>
  WalkEnd Walk(const unsigned char* buffer, size_t begin, size_t limit, Source& source, Sink& out,
               ConvertState& state) const;
  // FillLongest over source, through the whole-word rule where it holds.
  template <class Source>
  void Fill(const unsigned char* text, size_t begin, size_t end, int before, Source& source,
            KeyId* longest) const;

  KeySet keys_;
  Limits limits_;
  // The engines number keys their own way (slots); slotOf_[id] is the slot of the key
  // set's key id, and table_ and replacements_ are in slot order.
  StoredArray<KeyId> slotOf_;
  // By slot; with --keep-case three tables one after the other, by CaseShape. Offsets
  // into replacements_.
  StoredArray<KeyEntry> table_;
  StoredArray<char> replacements_;  // every replacement, in slot order, and some slack
  Plan plan_;
  CompiledEngine engine_;
  bool words_ = false;
  bool fold_ = false;  // letter case ignored: keys_ folded, their multi-byte letters spelt out
  bool keep_ = false;  // and replacements follow the case of what they replace
  Engine forcedEngine_ = Engine::kAuto;
  PrefilterKind forcedPrefilter_ = PrefilterKind::kAuto;
  // With whole words, by slot: the longest key that is a proper prefix of the key, or
  // kNoKey; where the longest key at a position ends inside a word, the next shorter
  // one that begins there is this one.
  StoredArray<KeyId> prefixKey_;
  // What the tables read in place are mapped from (compiled_image.h), kept while they are.
  std::shared_ptr<const void> backing_;

  friend struct ImageAccess;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_MATCHER_H_
