#include "driver/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace wordgrist {

void WidenDescriptorLimit(size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
  // Refused, the window keeps to the limit as it stands.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace wordgrist
