// MatchSink: where an engine converting with a key set of marks (MarkedKeys) writes to
// have the matches of its walk found, without the output being kept.
//
// The engines write the text between matches from the input itself, so a piece that
// lies in the input where the walk stands is known for input by where it lies; only the
// other pieces (the marks) are read, for the key they name. The greedy walk does not
// even write that text: it tells where each mark's key lies (ByteSink::WritePlaced).
// The matches are gathered, by their input offsets and key numbers, into a vector that
// a drain may empty as it fills.
//
//   std::vector<ChunkMatch> found;
//   MatchSink sink(keys, text, size, offset, found, limit, nullptr);
//   matcher.Convert(text, size, atEnd, sink, state);   // of MarkedKeys(keys)
//   sink.Finish();                                      // false: the output did not fit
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

  bool WritePlaced(const unsigned char* key, const void* data, size_t size) override;

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  bool Consume(const unsigned char* data, size_t size);
  bool Matched(const unsigned char* mark);
  bool Pass();

  const KeySet& keys_;
  const unsigned char* const input_;
  const size_t size_;
  const uint64_t at_;
  size_t pos_ = 0;  // input_[pos_] is the next byte the output must account for
  MarkBytes mark_;
  std::vector<ChunkMatch>& to_;
  const size_t limit_;
  const Drain drain_;
  std::unique_ptr<unsigned char[]> memory_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCH_SINK_H_
