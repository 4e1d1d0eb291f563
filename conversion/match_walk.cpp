// The walks compiled for the match sink: each match noted by a direct, inlined call
// instead of a virtual call into the sink.
#include "conversion/match_sink.h"

#include "matching/matcher_walks.h"

namespace wordgrist {

size_t ConvertIntoMatches(const Matcher& matcher, const unsigned char* buffer, size_t filled,
                          bool atEnd, MatchSink& sink, ConvertState& state) {
  return matcher.ConvertInto(buffer, filled, atEnd, sink, state);
}

}  // namespace wordgrist
