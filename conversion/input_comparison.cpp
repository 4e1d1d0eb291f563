/*
 * Checks output pieces against the input bytes taken from the tee, keeping its place between
 * calls; the first mismatch ends the comparing for good.
 */
#include "conversion/input_comparison.h"

#include <algorithm>
#include <cstring>

namespace wordgrist {

namespace {
constexpr size_t kWindow = size_t{1} << 18;
}  // namespace

InputComparison::InputComparison(InputTee& tee, bool stopAtChange)
    : tee_(tee), stopAtChange_(stopAtChange), window_(new unsigned char[kWindow]) {}

void InputComparison::Differ() {
  changed_ = true;
  tee_.Discard();
  at_ = end_ = 0;
}

bool InputComparison::Consume(const char* data, size_t size) {
  const auto* out = reinterpret_cast<const unsigned char*>(data);
  while (size > 0 && !changed_) {
    if (at_ == end_) {
      at_ = 0;
      end_ = tee_.Take(window_.get(), kWindow);
      if (end_ == 0) {  // output with no input left under it
        Differ();
        break;
      }
    }
    // A piece may span windows: with 10 bytes left, one of 25 compares 10, refills, then goes on.
    const size_t n = std::min(size, end_ - at_);
    if (std::memcmp(out, window_.get() + at_, n) != 0) {
      Differ();
      break;
    }
    at_ += n;
    out += n;
    size -= n;
  }
  return !stopped();
}

void InputComparison::Finish() {
  // The tee may be empty while the window still holds bytes not compared.
  if (!changed_ && (at_ != end_ || tee_.held() != 0)) Differ();
}

}  // namespace wordgrist
