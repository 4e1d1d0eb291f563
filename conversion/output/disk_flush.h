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
// written back, and then for the disk's own cache to reach the medium, which on a
// virtual disk takes about as long again: for a large output that is most of the run,
// the conversion, done long before, waiting idle. WritebackAhead has the disk start on
// every few MiB as soon as they are written, and a helper thread flush the file again
// and again while the conversion goes on, so that disk and conversion run side by side
// and the flush before the rename waits only for what came after the helper's last
// flush. It changes what reaches the disk when, never what is flushed before the rename.
//
//   WritebackAhead writeback;
//   writeback.After(fd, written);   // after every write; appends only
//   ...
//   if (!writeback.Settle() || !FlushFileToDisk(fd)) { /* errno */ }
//
// The kernel tells a write error to the first flush of the descriptor that meets it and
// to no later one: Settle() reports a failed flush ahead, so that the output fails as the
// flush before the rename would have failed. A helper that cannot be started leaves the
// waiting to the flush before the rename, as without it.
#ifndef WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
#define WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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
  // the disk starts early and the flush at the end waits for little, large enough that
  // the requests are few (on 20 MB written at about 1 GB/s, 2 MiB steps took 0.93 of the
  // time of 8 MiB ones). An output shorter than this asks nothing and starts no thread.
  static constexpr uint64_t kStep = uint64_t{2} << 20;

  WritebackAhead() = default;
  ~WritebackAhead() { Settle(); }
  WritebackAhead(const WritebackAhead&) = delete;
  WritebackAhead& operator=(const WritebackAhead&) = delete;

  // After the file open at fd has grown to written bytes.
  void After(int fd, uint64_t written) {
    if (written - from_ >= kStep) Start(fd, written);
  }

  // Ends the flushes ahead, waiting for the one under way; the helper's first flush is
  // always made, so that an output that reached a step was flushed ahead whatever the
  // timing. Called before the space reserved ahead is given back: the truncation waits
  // for a flush under way (180 ms for words1k's 271 MB on threads, against 0.5 ms).
  void Stop();

  // Stops, before the file is flushed for its rename or closed. False, with errno, when
  // a flush ahead failed. Afterwards the object serves a new file.
  bool Settle();

 private:
  void Start(int fd, uint64_t written);
  void FlushWhileAsked(int fd);

  uint64_t from_ = 0;   // the bytes before it were sent already
  bool alone_ = false;  // no helper thread could be started
  std::thread helper_;
  std::mutex mutex_;  // guards what follows
  std::condition_variable asked_;
  uint64_t wanted_ = 0;   // the file's size when last sent
  uint64_t flushed_ = 0;  // the size the helper flushed last
  bool stop_ = false;
  int failed_ = 0;  // errno of the first flush ahead that failed
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
