// Preallocation: disk space reserved ahead of a temporary output while it grows.
//
// A file system that allocates blocks only when dirty pages are written back (ext4,
// XFS) reserves each block as its page is first written, inside write(2): for a large
// output that bookkeeping is a third of the time the one writing thread spends copying
// into the page cache, and a conversion on many threads waits on that thread. Reserving
// the blocks in large steps with fallocate(FALLOC_FL_KEEP_SIZE) ahead of the data moves
// it out of the copy. The size of the file is unchanged by the reservation, and what was
// reserved past the last byte is given back when the output is complete.
//
//   Preallocation ahead;
//   ahead.Before(fd, written, size);   // before every write; appends only
//   ...
//   ahead.Trim(fd, written);           // before the file is closed
//
// Small outputs reserve nothing. A file system that cannot reserve, or a full one, only
// ends the reservations: the writes go on as they would have without them.
#ifndef WORDGRIST_CONVERSION_OUTPUT_PREALLOCATION_H_
#define WORDGRIST_CONVERSION_OUTPUT_PREALLOCATION_H_

#include <cstddef>
#include <cstdint>

namespace wordgrist {

class Preallocation {
 public:
  // Outputs shorter than this reserve nothing.
  static constexpr uint64_t kFrom = uint64_t{1} << 20;
  // The largest step reserved at once: how far a growing output may hold space it has
  // not used yet.
  static constexpr uint64_t kMaxStep = uint64_t{64} << 20;

  // Before size bytes are written at offset (the file's end) of fd.
  void Before(int fd, uint64_t offset, size_t size) {
    if (offset + size > reservedEnd_ && offset >= kFrom && !stopped_) Grow(fd, offset, size);
  }

  // Gives back the blocks reserved past size, the complete file's size.
  void Trim(int fd, uint64_t size);

 private:
  void Grow(int fd, uint64_t offset, size_t size);

  uint64_t reservedEnd_ = 0;
  bool stopped_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_PREALLOCATION_H_
