// ConvertInMemory: a matcher run over an input held in memory, fill by fill, the way the
// file conversion streams it: after each fill the undecided tail moves to the front and
// the next fill is appended to it. With pauses, the input pauses after every fill: what
// later input cannot change is written at once (Matcher::ConvertArrived), as from a pipe.
//
//   model::Replaced got = ConvertInMemory(*matcher, input, 64);   // 0: one fill
#ifndef WORDGRIST_TESTS_MODEL_IN_MEMORY_H_
#define WORDGRIST_TESTS_MODEL_IN_MEMORY_H_

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "matching/byte_sink.h"
#include "matching/matcher.h"
#include "tests/model/replace_model.h"

namespace wordgrist {

inline model::Replaced ConvertInMemory(const Matcher& matcher, const std::string& input,
                                       size_t fill, bool pauses = false) {
  if (fill == 0) fill = input.size();
  fill = std::max(fill, matcher.HoldBack() + 1);
  std::vector<unsigned char> buffer(fill + kBufferSlack, 0);
  MemorySink out;
  ConvertState state;
  size_t kept = 0, read = 0;
  for (;;) {
    const size_t got = std::min(fill - kept, input.size() - read);
    std::memcpy(buffer.data() + kept, input.data() + read, got);
    read += got;
    const size_t filled = kept + got;
    const bool atEnd = read == input.size();
    buffer[filled] = '\0';
    size_t done = matcher.Convert(buffer.data(), filled, atEnd, out, state);
    if (state.writeFailed || atEnd) break;
    if (pauses) done = matcher.ConvertArrived(buffer.data(), done, filled, out, state);
    kept = filled - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
  }
  return {out.Take(), state.replacements};
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_IN_MEMORY_H_
