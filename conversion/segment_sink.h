// SegmentSink: output kept in memory without copying long stretches of the input.
//
// A converted chunk of text is mostly its input: in sparse text nearly every byte is
// copied as it is. This sink copies short pieces (replacements, the text between close
// matches) into its own memory, and keeps a piece of at least kReferenceFrom bytes as a
// reference to where it lies, so that the input is copied once, by whoever finally
// writes the segments out. References stay valid only as long as the memory they point
// into; the owner of the sink sees to that.
//
//   SegmentSink out(/*capacityLimit=*/8 << 20);
//   matcher.Convert(text, n, atEnd, out, state);   // state.writeFailed: over the limit
//   out.ForEach([](const char* p, size_t n) { write(fd, p, n); });
#ifndef WORDGRIST_CONVERSION_SEGMENT_SINK_H_
#define WORDGRIST_CONVERSION_SEGMENT_SINK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion/huge_page_memory.h"
#include "matching/byte_sink.h"

namespace wordgrist {

class SegmentSink : public ByteSink {
 public:
  static constexpr size_t kReferenceFrom = 4096;

  // limit: the most bytes of its own memory the sink may hold; a write that would pass
  // it fails (and the sink's content is then of no use). The memory is taken at once
  // (the system gives pages as they are first written): growing it while other threads
  // run would make every thread of the process stop for the mapping to change.
  explicit SegmentSink(size_t limit);
  ~SegmentSink() override;

  // Empties the sink, keeping its memory.
  void Clear();

  // Bytes written in all, owned and referenced.
  uint64_t size() const { return total_ + used_ - sealed_; }

  // Calls f(data, size) for every piece in order, from output offset `from` on.
  template <class F>
  void ForEach(F&& f, uint64_t from = 0) const;

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  struct Segment {
    const char* reference;  // null: owned bytes at offset in the sink's memory
    size_t offset;
    size_t size;
  };
  // Turns the owned bytes written since the last segment into a segment.
  void Seal();

  size_t limit_;
  HugePageMemory block_;  // limit_ bytes (at least 2 * kShortMove)
  char* memory_;          // block_.data()
  std::vector<Segment> segments_;
  size_t sealed_ = 0;   // owned bytes already in segments
  uint64_t total_ = 0;  // bytes in segments
};

template <class F>
void SegmentSink::ForEach(F&& f, uint64_t from) const {
  uint64_t at = 0;
  auto piece = [&](const char* data, size_t n) {
    if (at + n > from) {
      const size_t skip = from > at ? static_cast<size_t>(from - at) : 0;
      f(data + skip, n - skip);
    }
    at += n;
  };
  for (const Segment& s : segments_) {
    piece(s.reference != nullptr ? s.reference : memory_ + s.offset, s.size);
  }
  if (used_ > sealed_) piece(memory_ + sealed_, used_ - sealed_);
}

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_SEGMENT_SINK_H_
