// Disk flushes: what makes an output that took its name survive a crash or a power loss.
//
// A temporary's data are flushed before it is renamed to the output's name, and the
// directory after the rename, so that after a crash the name holds either what it held
// before or the whole new output, never an empty or a partial one. Every flush an output
// makes goes through these two calls, so that they can be gathered (one directory flush
// for many outputs) in one place.
//
//   if (!FlushFileToDisk(fd)) { /* errno: the output must not take its name */ }
//   renameat(directory, temporary, directory, name);
//   FlushDirectoryToDisk(directory);
//
// The flush before the rename waits for the disk to take every page of the output not yet
// written back: for a large output that is most of them, and the conversion, done long
// before, waits idle. WritebackAhead has the disk start on each few MiB as soon as they are
// written, without waiting for it, so that disk and conversion run side by side and the
// flush waits only for the last of them. It changes what reaches the disk when, never what
// is flushed before the rename.
//
//   WritebackAhead writeback;
//   writeback.After(fd, written);   // after every write; appends only
#ifndef WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
#define WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_

#include <cstdint>

namespace wordgrist {

// The data and size of the file open at fd, on the disk; false with errno set.
bool FlushFileToDisk(int fd);

// The entries of the directory open (O_PATH or otherwise) at directory, on the disk. A
// directory that cannot be flushed leaves a rename done in it as durable as its file
// system makes it, which is no reason to fail the output: nothing is returned.
void FlushDirectoryToDisk(int directory);

class WritebackAhead {
 public:
  // Written bytes gathered before the disk is asked to start on them: small enough that
  // the flush at the end waits for little, large enough that the requests are few. An
  // output shorter than this asks nothing.
  static constexpr uint64_t kStep = uint64_t{8} << 20;

  // After the file open at fd has grown to written bytes.
  void After(int fd, uint64_t written) {
    if (written - from_ >= kStep) Start(fd, written);
  }

 private:
  void Start(int fd, uint64_t written);

  uint64_t from_ = 0;  // the bytes before it were sent already
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
