#include "conversion/output/disk_flush.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = written;
  }
  if (helper_.joinable()) {
    asked_.notify_one();
    return;
  }
  if (alone_) return;
  // The program's signals are for the thread that writes and removes the temporary.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    helper_ = std::thread([this, fd] { FlushWhileAsked(fd); });
  } catch (const std::exception&) {
    // No thread (std::system_error) or no memory for its state (std::bad_alloc): the
    // last flush does it all. Either way the writer's mask must come back.
    alone_ = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void WritebackAhead::FlushWhileAsked(int fd) {
  std::unique_lock<std::mutex> lock(mutex_);
  do {
    const uint64_t size = wanted_;
    lock.unlock();
    // No signal reaches this thread, so no flush is interrupted.
    const bool ok = fdatasync(fd) == 0;
    const int error = errno;
    lock.lock();
    if (!ok && failed_ == 0) failed_ = error;
    flushed_ = size;
    asked_.wait(lock, [this] { return stop_ || wanted_ > flushed_; });
    // What was sent since is the flush before the rename's.
  } while (!stop_);
}

void WritebackAhead::Stop() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  asked_.notify_one();
  helper_.join();
  // Whatever is sent from here on is the flush before the rename's.
  alone_ = true;
}

bool WritebackAhead::Settle() {
  Stop();
  const int failed = failed_;
  from_ = 0;
  alone_ = false;
  wanted_ = 0;
  flushed_ = 0;
  stop_ = false;
  failed_ = 0;
  if (failed == 0) return true;
  errno = failed;
  return false;
}

}  // namespace wordgrist
