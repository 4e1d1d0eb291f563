// CountNewlines: the newlines among bytes, by a scan of sixteen bytes a step.
//
// The previews number lines over text far from any match, hundreds of megabytes of it;
// std::count widens every byte's comparison to a 64-bit sum, a few bytes a cycle.
//
//   uint64_t lines = CountNewlines(data, size);
#ifndef WORDGRIST_CONVERSION_NEWLINE_COUNT_H_
#define WORDGRIST_CONVERSION_NEWLINE_COUNT_H_

#include <cstddef>
#include <cstdint>

namespace wordgrist {

uint64_t CountNewlines(const void* data, size_t size);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_NEWLINE_COUNT_H_
