#include "conversion/output/preallocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace wordgrist {

void Preallocation::Grow(int fd, uint64_t offset, size_t size) {
  // Steps grow with the output (each as long as what is written so far), so that a
  // small output holds little that it will not use and a large one calls rarely.
  const uint64_t from = std::max(offset, reservedEnd_);
  const uint64_t end = offset + std::max<uint64_t>(size, std::min(kMaxStep, offset));
  const int failed =
      fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(end - from));
  // A step that found no room for all of it may still have reserved a part (ext4 and XFS
  // keep what they got), which Trim must give back as well.
  reservedEnd_ = end;
  // Not supported here, or no room for the step: the writes will find out for themselves
  // whether there is room for the data.
  if (failed != 0) stopped_ = true;
}

void Preallocation::Trim(int fd, uint64_t size) {
  // A truncation to the size the file has frees the blocks past it. Should it fail, the
  // file's content is whole all the same; only space stays held until it is deleted.
  if (reservedEnd_ > size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
  }
  reservedEnd_ = 0;
}

}  // namespace wordgrist
