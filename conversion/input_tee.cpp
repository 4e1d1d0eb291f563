/*
 * Queues bytes in fixed blocks between an appending and a taking thread, with one mutex held
 * throughout each method. Append fills the last block; Take drains the first and passes it to the
 * spares, which Append uses before allocating.
 */
#include "conversion/input_tee.h"

#include <algorithm>
#include <cstring>

namespace wordgrist {

void InputTee::Append(const unsigned char* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (discarding_) return;
  while (size > 0) {
    if (blocks_.empty() || tail_ == kBlock) {
      if (spare_.empty()) {
        blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(kBlock));
      } else {
        blocks_.push_back(std::move(spare_.back()));
        spare_.pop_back();
      }
      tail_ = 0;
    }
    const size_t n = std::min(size, kBlock - tail_);
    std::memcpy(blocks_.back().get() + tail_, data, n);
    tail_ += n;
    held_ += n;
    data += n;
    size -= n;
  }
}

size_t InputTee::Take(unsigned char* to, size_t room) {
  std::lock_guard lock(mutex_);
  size_t taken = 0;
  while (taken < room && held_ > 0) {
    // Only the last block can be partly filled; when a single block is left it is also the first,
    // so tail_ bounds it.
    const size_t filled = blocks_.size() == 1 ? tail_ : kBlock;
    const size_t n = std::min(room - taken, filled - head_);
    std::memcpy(to + taken, blocks_.front().get() + head_, n);
    head_ += n;
    held_ -= n;
    taken += n;
    if (head_ == filled) {
      head_ = 0;
      if (blocks_.size() == 1) tail_ = 0;
      spare_.push_back(std::move(blocks_.front()));
      blocks_.pop_front();
    }
  }
  return taken;
}

size_t InputTee::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void InputTee::Discard() {
  std::lock_guard lock(mutex_);
  discarding_ = true;
  blocks_.clear();
  // The spares go too, since no later Append will need them.
  spare_.clear();
  head_ = tail_ = held_ = 0;
}

}  // namespace wordgrist
