#include "conversion/output/disk_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace wordgrist {

bool FlushFileToDisk(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void FlushDirectoryToDisk(int directory) {
  // An O_PATH descriptor cannot be flushed: the directory is opened again for reading.
  const int flush = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (flush < 0) return;
  fsync(flush);
  close(flush);
}

}  // namespace wordgrist
