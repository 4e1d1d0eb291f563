// AvailableProcessors: how many threads one conversion may keep busy, for the file
// conversion and the library's conversion of a text in memory alike.
#ifndef WORDGRIST_MATCHING_PROCESSORS_H_
#define WORDGRIST_MATCHING_PROCESSORS_H_

namespace wordgrist {

// The processors this process may run on (its affinity mask), at least 1.
unsigned AvailableProcessors();

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_PROCESSORS_H_
