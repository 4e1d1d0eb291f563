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

void WritebackAhead::Start(int fd, uint64_t written) {
  // Only a start: a request the disk cannot take, or an error, is the flush's to report.
  (void)sync_file_range(fd, static_cast<off_t>(from_), static_cast<off_t>(written - from_),
                        SYNC_FILE_RANGE_WRITE);
  from_ = written;
}

}  // namespace wordgrist
