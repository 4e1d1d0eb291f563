// The walks compiled for a MatchSink: a chunk's matches gathered by the walk that finds
// them, each by a direct, inlined call instead of a virtual call into the sink.
//
//   MatchSink sink(keys, buffer, filled, at, matches, limit, nullptr);
//   size_t done = ConvertIntoMatches(matcher, buffer, filled, atEnd, sink, state);
#ifndef WORDGRIST_CONVERSION_MATCH_WALK_H_
#define WORDGRIST_CONVERSION_MATCH_WALK_H_

#include <cstddef>

#include "conversion/match_sink.h"
#include "matching/matcher.h"

namespace wordgrist {

// matcher.Convert(buffer, filled, atEnd, sink, state), the same matches.
size_t ConvertIntoMatches(const Matcher& matcher, const unsigned char* buffer, size_t filled,
                          bool atEnd, MatchSink& sink, ConvertState& state);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCH_WALK_H_
