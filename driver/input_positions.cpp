/*
 * Keeps a set of positive positions as one flag each, with a count and a lower bound from which
 * the search for the lowest resumes.
 */
#include "driver/input_positions.h"

namespace wordgrist {

void InputPositions::Add(int position) {
  if (position <= 0) return;
  size_t p = static_cast<size_t>(position);
  if (p >= held_.size()) held_.resize(p + 1, false);
  if (held_[p]) return;
  held_[p] = true;
  ++count_;
  // After 3 is taken, Add(1) must bring lowest_ back from 3 to 1, or TakeLowest would miss it.
  if (p < lowest_) lowest_ = p;
}

bool InputPositions::Contains(int position) const {
  return position > 0 && static_cast<size_t>(position) < held_.size() &&
         held_[static_cast<size_t>(position)];
}

int InputPositions::TakeLowest() {
  // A nonzero count_ guarantees a set flag at or above lowest_, which ends the scan inside held_.
  if (count_ == 0) return 0;
  while (!held_[lowest_]) ++lowest_;
  held_[lowest_] = false;
  --count_;
  return static_cast<int>(lowest_);
}

void InputPositions::Clear() {
  held_.clear();
  count_ = 0;
  lowest_ = 0;
}

}  // namespace wordgrist
