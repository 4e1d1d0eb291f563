#include "conversion/match_sink.h"

#include <algorithm>
#include <new>
#include <utility>

namespace wordgrist {

namespace {

// Room for engines that write into the sink's buffer (ByteSink::Reserve): the byte map.
constexpr size_t kSinkBuffer = size_t{1} << 16;
// Matches gathered before a drain empties them.
constexpr size_t kDrainEvery = size_t{1} << 14;

}  // namespace

MatchSink::MatchSink(const KeySet& keys, const unsigned char* text, size_t size, uint64_t at,
                     std::vector<ChunkMatch>& to, size_t limit, Drain drain)
    : ByteSink(nullptr, 0, 0),
      keys_(keys),
      keyCount_(keys.size()),
      input_(text),
      size_(size),
      at_(at),
      to_(to),
      count_(to.size()),
      drain_(std::move(drain)),
      room_(drain_ ? kDrainEvery : limit) {
  takesPlaces_ = true;
}

// Only ever takes away the room past the matches: a drain may have emptied to_.
MatchSink::~MatchSink() {
  if (count_ < to_.size()) to_.resize(count_);
}

bool MatchSink::MakeSpace() {
  if (count_ >= room_) {
    to_.resize(count_);
    if (!drain_ || !drain_(to_)) return false;
    count_ = to_.size();
  }
  if (count_ == to_.size()) {
    const size_t grown =
        to_.size() < to_.capacity() ? to_.capacity() : std::max<size_t>(2 * to_.size(), 1024);
    to_.resize(std::min(grown, std::max(room_, count_ + 1)));
  }
  return true;
}

bool MatchSink::Consume(const unsigned char* out, size_t size) {
  return ReadMarksBack(out, size, input_, size_, pos_, mark_,
                       [this](const unsigned char* mark) { return Matched(mark); });
}

bool MatchSink::Pass() {
  const size_t n = used_;
  used_ = 0;
  return n == 0 || Consume(memory_.get(), n);
}

bool MatchSink::MakeRoom(size_t need) {
  if (!Pass()) return false;
  if (capacity_ < need) {
    const size_t capacity = std::max(need, kSinkBuffer);
    std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[capacity]);
    if (memory == nullptr) return false;
    memory_ = std::move(memory);
    SetBuffer(reinterpret_cast<char*>(memory_.get()), capacity);
  }
  return true;
}

bool MatchSink::WriteDirect(const void* data, size_t size) {
  if (!Pass()) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (mark_.have == 0) {
    if (bytes == input_ + pos_ && size <= size_ - pos_) {
      pos_ += size;
      return true;
    }
    // A whole mark: its first byte is never the input's.
    if (size == kMarkSize && pos_ < size_ && bytes[0] != input_[pos_]) return Matched(bytes);
  }
  return Consume(bytes, size);
}

bool MatchSink::PlacedSlow(const unsigned char* key, const unsigned char* bytes, size_t size) {
  if (!Pass() || mark_.have != 0 || key < input_ + pos_ || key > input_ + size_) return false;
  pos_ = static_cast<size_t>(key - input_);
  // A whole mark: its first byte is never the input's.
  if (size == kMarkSize && pos_ < size_ && bytes[0] != input_[pos_]) return Matched(bytes);
  return Consume(bytes, size);
}

bool MatchSink::Finish() {
  if (!Pass() || mark_.have != 0) return false;
  to_.resize(count_);
  if (!drain_ || to_.empty()) return true;
  const bool drained = drain_(to_);
  count_ = to_.size();
  return drained;
}

}  // namespace wordgrist
