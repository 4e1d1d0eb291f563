/*
 * Runs the matcher over carried and new bytes, then keeps the undecided tail.
 */
#include "matching/stream_buffer.h"

#include <cstring>

namespace wordgrist {

bool StreamBuffer::Convert(const Matcher& matcher, size_t added, bool atEnd, bool paused,
                           ByteSink& out, ConvertState& state) {
  const size_t filled = kept_ + added;
  data_[filled] = '\0';
  size_t done = matcher.Convert(data_, filled, atEnd, out, state);
  if (paused && !atEnd && !state.writeFailed) {
    done = matcher.ConvertArrived(data_, done, filled, out, state);
  }
  if (state.writeFailed) return false;
  kept_ = filled - done;
  // Source and target may overlap: with 100 filled and 30 done, 70 bytes move down by 30.
  std::memmove(data_, data_ + done, kept_);
  return true;
}

}  // namespace wordgrist
