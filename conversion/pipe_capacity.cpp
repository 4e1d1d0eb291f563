/*
 * Grows a pipe's kernel buffer to kPipeCapacity, never shrinking a larger one, and returns quietly
 * for other descriptors or when refused.
 */
#include "conversion/pipe_capacity.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace wordgrist {

void WidenPipe(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int now = fcntl(fd, F_GETPIPE_SZ);
  if (now < 0 || static_cast<size_t>(now) >= kPipeCapacity) return;
  if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kPipeCapacity)) < 0) {
    // No error: see the header.
  }
}

}  // namespace wordgrist
