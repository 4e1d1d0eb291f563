// The walks compiled for a LineSink: a chunk's lines made by the walk that finds its
// matches, each match's line written by a direct, inlined call instead of a virtual call
// into the sink.
//
//   LineSink sink(maker, &taker);
//   size_t done = ConvertIntoLines(matcher, buffer, filled, atEnd, sink, state);
#ifndef WORDGRIST_CONVERSION_LINE_WALK_H_
#define WORDGRIST_CONVERSION_LINE_WALK_H_

#include <cstddef>

#include "conversion/chunk_lines.h"
#include "matching/matcher.h"

namespace wordgrist {

// matcher.Convert(buffer, filled, atEnd, sink, state), the same bytes and matches.
size_t ConvertIntoLines(const Matcher& matcher, const unsigned char* buffer, size_t filled,
                        bool atEnd, LineSink& sink, ConvertState& state);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_LINE_WALK_H_
