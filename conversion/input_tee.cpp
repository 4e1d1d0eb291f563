#include "conversion/input_tee.h"

#include <algorithm>
#include <cstring>

namespace wordgrist {

void InputTee::Append(const unsigned char* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (discarding_) return;
  // The taken front is dropped once it is as large as what is held, so that every byte
  // is moved a bounded number of times.
  if (front_ > 0 && front_ >= bytes_.size() - front_) {
    bytes_.erase(0, front_);
    front_ = 0;
  }
  bytes_.append(reinterpret_cast<const char*>(data), size);
}

size_t InputTee::Take(unsigned char* to, size_t room) {
  std::lock_guard lock(mutex_);
  const size_t n = std::min(room, bytes_.size() - front_);
  std::memcpy(to, bytes_.data() + front_, n);
  front_ += n;
  return n;
}

size_t InputTee::held() const {
  std::lock_guard lock(mutex_);
  return bytes_.size() - front_;
}

void InputTee::Discard() {
  std::lock_guard lock(mutex_);
  discarding_ = true;
  bytes_.clear();
  bytes_.shrink_to_fit();
  front_ = 0;
}

}  // namespace wordgrist
