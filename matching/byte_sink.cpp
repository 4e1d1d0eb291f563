/*
 * Handles the writes that the header's inline code cannot finish. Large pieces go to WriteDirect,
 * while smaller ones get space from MakeRoom and are then copied whole. The memory sink meets both
 * needs by growing one malloc block, so its output stays contiguous.
 */
#include "matching/byte_sink.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace wordgrist {

bool ByteSink::WriteSlow(const void* data, size_t size) {
  if (size >= directFrom_ || size >= capacity_ / 2) return WriteDirect(data, size);
  if (!MakeRoom(size)) return false;
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
  return true;
}

bool ByteSink::WritePlaced(const unsigned char*, const void*, size_t) {
  return false;  // a sink that takes no places is never asked
}

bool ByteSink::WriteDirect(const void* data, size_t size) {
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    // Asks for no more than the capacity, which is all a sink of fixed size can free. With
    // capacity 8, 6 bytes used and 10 to write, 2 are copied before MakeRoom(8) is called.
    if (capacity_ == used_ && !MakeRoom(std::min(size, capacity_))) return false;
    const size_t part = std::min(size, capacity_ - used_);
    std::memcpy(buffer_ + used_, from, part);
    used_ += part;
    from += part;
    size -= part;
  }
  return true;
}

MemorySink::MemorySink(size_t initialCapacity) : ByteSink(nullptr, 0), memory_(nullptr) {
  // Allocated here, not as a member string, so that growing copies only the used bytes
  // and nothing is zeroed.
  const size_t capacity = std::max<size_t>(initialCapacity, 2 * kShortMove);
  memory_ = static_cast<char*>(std::malloc(capacity));
  if (memory_ == nullptr) throw std::bad_alloc();
  SetBuffer(memory_, capacity);
}

MemorySink::~MemorySink() {
  std::free(memory_);
}

bool MemorySink::MakeRoom(size_t need) {
  if (capacity_ - used_ >= need) return true;
  // Doubles until need fits: with 4096 bytes, 4000 used and 5000 needed, 8192 leaves only 4192
  // free, so the result is 16384.
  size_t capacity = capacity_;
  while (capacity - used_ < need) capacity *= 2;
  char* grown = static_cast<char*>(std::realloc(memory_, capacity));
  // A failed realloc leaves the old block valid, so memory_ and the bytes already written are
  // kept.
  if (grown == nullptr) return false;
  memory_ = grown;
  SetBuffer(memory_, capacity);
  return true;
}

bool MemorySink::WriteDirect(const void* data, size_t size) {
  if (!MakeRoom(size)) return false;
  std::memcpy(buffer_ + used_, data, size);
  used_ += size;
  return true;
}

void MemorySink::AppendTo(std::string* out) {
  out->append(buffer_, used_);
  used_ = 0;
}

std::string MemorySink::Take() {
  std::string bytes(buffer_, used_);
  used_ = 0;
  return bytes;
}

}  // namespace wordgrist
