/*
 * Gathers output as an ordered list of segments, without writing it anywhere. Short pieces are
 * copied into one buffer; long ones are listed by pointer, so their memory must stay readable
 * while the segments are used. Seal closes the buffered run since the last seal.
 */
#include "matching/segment_sink.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace wordgrist {

SegmentSink::SegmentSink(size_t limit) : ByteSink(nullptr, 0, kReferenceFrom), limit_(limit) {
  const size_t capacity = std::max<size_t>(limit, 2 * kShortMove);
  memory_ = static_cast<char*>(std::malloc(capacity));
  if (memory_ == nullptr) throw std::bad_alloc();
  SetBuffer(memory_, capacity);
}

SegmentSink::~SegmentSink() {
  std::free(memory_);
}

void SegmentSink::Clear() {
  segments_.clear();
  used_ = 0;
  sealed_ = 0;
  total_ = 0;
}

void SegmentSink::Seal() {
  // With sealed_ at 10 and used_ at 25, the new segment has offset 10 and size 15; an empty run
  // adds none.
  if (used_ == sealed_) return;
  segments_.push_back({nullptr, sealed_, used_ - sealed_});
  total_ += used_ - sealed_;
  sealed_ = used_;
}

bool SegmentSink::MakeRoom(size_t need) {
  if (capacity_ - used_ >= need) return true;
  size_t capacity = capacity_;
  while (capacity - used_ < need) capacity *= 2;
  if (capacity > limit_) {
    if (used_ + need > limit_) return false;
    capacity = limit_;
  }
  char* grown = static_cast<char*>(std::realloc(memory_, capacity));
  if (grown == nullptr) return false;
  memory_ = grown;
  SetBuffer(memory_, capacity);
  return true;
}

bool SegmentSink::WriteDirect(const void* data, size_t size) {
  if (size < kReferenceFrom) {  // half the capacity, but short: copied
    if (!MakeRoom(size)) return false;
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return true;
  }
  // The buffered bytes precede this piece in the output, so they must be listed first.
  Seal();
  segments_.push_back({static_cast<const char*>(data), 0, size});
  total_ += size;
  return true;
}

}  // namespace wordgrist
