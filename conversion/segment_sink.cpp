/*
 * Keeps the output in order as a list of segments. Short pieces gather in one fixed block until a
 * long piece arrives, which seals them and is then recorded by pointer alone.
 */
#include "conversion/segment_sink.h"

#include <algorithm>

namespace wordgrist {

SegmentSink::SegmentSink(size_t limit)
    : ByteSink(nullptr, 0, kReferenceFrom),
      limit_(std::max<size_t>(limit, 2 * kShortMove)),
      block_(limit_),
      memory_(block_.data()) {
  SetBuffer(memory_, limit_);
}

SegmentSink::~SegmentSink() = default;

void SegmentSink::Clear() {
  segments_.clear();
  used_ = 0;
  sealed_ = 0;
  total_ = 0;
}

void SegmentSink::Seal() {
  // Two long pieces in a row leave nothing to seal, so no empty segment is added.
  if (used_ == sealed_) return;
  segments_.push_back({nullptr, sealed_, used_ - sealed_});
  total_ += used_ - sealed_;
  sealed_ = used_;
}

bool SegmentSink::MakeRoom(size_t need) {
  // All the memory the sink may hold is there from the start.
  return capacity_ - used_ >= need;
}

bool SegmentSink::WriteDirect(const void* data, size_t size) {
  if (size < kReferenceFrom) {  // half the capacity, but short: copied
    if (!MakeRoom(size)) return false;
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return true;
  }
  // The owned bytes written so far must be listed first, or they would come out after this piece.
  Seal();
  segments_.push_back({static_cast<const char*>(data), 0, size});
  total_ += size;
  return true;
}

}  // namespace wordgrist
