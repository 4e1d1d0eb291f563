#include "conversion/newline_count.h"

#include <algorithm>
#include <cstring>

namespace wordgrist {

uint64_t CountNewlines(const void* data, size_t size) {
  // The compilers' vector types: SSE2, NEON or the s390x vector unit as the target has,
  // plain code where none.
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const auto* p = static_cast<const unsigned char*>(data);
  Bytes newline;
  std::memset(&newline, '\n', sizeof newline);
  uint64_t total = 0;
  size_t i = 0;
  while (size - i >= sizeof(Bytes)) {
    // Each lane counts its newlines in a byte, so at most 255 steps before they are
    // added up.
    Bytes counts = {};
    const size_t end = i + sizeof(Bytes) * std::min<size_t>((size - i) / sizeof(Bytes), 255);
    for (; i < end; i += sizeof(Bytes)) {
      Bytes v;
      std::memcpy(&v, p + i, sizeof v);
      // A lane that matches is all ones, 255 once unsigned: less 255 is one more.
      counts -= __builtin_convertvector(v == newline, Bytes);
    }
    for (size_t k = 0; k < sizeof(Bytes); ++k) total += counts[k];
  }
  for (; i < size; ++i) total += p[i] == '\n';
  return total;
}

}  // namespace wordgrist
