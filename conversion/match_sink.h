// MatchSink: where an engine converting with a key set of marks (MarkedKeys) writes to
// have the matches of its walk found, without the output being kept.
//
// The engines write the text between matches from the input itself, so a piece that
// lies in the input where the walk stands is known for input by where it lies; only the
// other pieces (the marks) are read, for the key they name. The greedy walk does not
// even write that text: it tells where each mark's key lies (ByteSink::WritePlaced).
// The matches are gathered, by their input offsets and key numbers, into a vector that
// a drain may empty as it fills; till Finish or the sink's end, the vector holds room
// past them, which the drain never sees. The walks compiled for this type
// (ConvertIntoMatches) tell it every match by an inlined call.
//
//   std::vector<ChunkMatch> found;
//   MatchSink sink(keys, text, size, offset, found, limit, nullptr);
//   ConvertIntoMatches(matcher, text, size, atEnd, sink, state);  // of MarkedKeys(keys)
//   sink.Finish();  // false: the output did not fit
#ifndef WORDGRIST_CONVERSION_MATCH_SINK_H_
#define WORDGRIST_CONVERSION_MATCH_SINK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wordgrist/key_set.h>
#include "conversion/chunk_diff.h"
#include "conversion/match_decoder.h"
#include "matching/byte_sink.h"

namespace wordgrist {

class Matcher;
struct ConvertState;

class MatchSink final : public ByteSink {
 public:
  // Empties the matches gathered so far; false stops the conversion.
  using Drain = std::function<bool(std::vector<ChunkMatch>&)>;

  // The input text[0, size) is at offset at; with no drain, more than limit matches stop
  // the conversion.
  MatchSink(const KeySet& keys, const unsigned char* text, size_t size, uint64_t at,
            std::vector<ChunkMatch>& to, size_t limit, Drain drain);
  ~MatchSink() override;

  // Reads what is left and hands the last matches to the drain. False when the output
  // did not fit the input, or the matches were too many.
  bool Finish();

  static constexpr bool kAlwaysTakesPlaces = true;
  [[gnu::always_inline]] bool WritePlaced(const unsigned char* key, const void* data,
                                          size_t size) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const unsigned char* const input = input_;
    // Nearly always no output waits in the buffer and the match is a whole mark.
    if (used_ == 0 && mark_.have == 0 && key >= input + pos_ && key < input + size_ &&
        size == kMarkSize && bytes[0] != *key) [[likely]] {
      pos_ = static_cast<size_t>(key - input);
      return Matched(bytes);
    }
    return PlacedSlow(key, bytes, size);
  }

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  bool Consume(const unsigned char* data, size_t size);
  [[gnu::always_inline]] bool Matched(const unsigned char* mark) {
    const KeyId id = MarkedKey(mark);
    if (id >= keyCount_) return false;
    const size_t key = keys_.key(id).size();
    const size_t pos = pos_;
    if (key > size_ - pos) return false;
    if (count_ >= room_ || count_ == to_.size()) [[unlikely]] {
      if (!MakeSpace()) return false;
    }
    // Written in place: the vector's own append, kept out of line with its growth, was
    // a call a match.
    to_[count_++] = ChunkMatch(at_ + pos, id);
    pos_ = pos + key;
    return true;
  }
  bool PlacedSlow(const unsigned char* key, const unsigned char* bytes, size_t size);
  // Room in to_ for one more match: drained, or grown. False stops the conversion.
  bool MakeSpace();
  bool Pass();

  const KeySet& keys_;
  const size_t keyCount_;
  const unsigned char* const input_;
  const size_t size_;
  const uint64_t at_;
  size_t pos_ = 0;  // input_[pos_] is the next byte the output must account for
  MarkBytes mark_;
  // The matches gathered are to_'s first count_; past them, room to write more.
  std::vector<ChunkMatch>& to_;
  size_t count_;
  const Drain drain_;
  // Matches gathered before the drain is called, or with none, the most there may be.
  const size_t room_;
  std::unique_ptr<unsigned char[]> memory_;
};

// matcher.Convert(buffer, filled, atEnd, sink, state), the same matches, by the walks
// compiled for this sink (match_walk.cpp).
size_t ConvertIntoMatches(const Matcher& matcher, const unsigned char* buffer, size_t filled,
                          bool atEnd, MatchSink& sink, ConvertState& state);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCH_SINK_H_
