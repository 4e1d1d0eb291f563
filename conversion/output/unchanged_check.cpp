/*
 * Compares output with an open file by reading the file back through one reusable buffer. Same
 * advances held_ over matching bytes; then CopyPrefix replays that prefix to a writer, or Complete
 * confirms the match. A negative fd_ means no check is running.
 */
#include "conversion/output/unchanged_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace wordgrist {

namespace {

// The file is read in pieces of this size, whatever size the output's pieces have.
constexpr size_t kPiece = size_t{1} << 16;

}  // namespace

void UnchangedCheck::Start(int fd, uint64_t size) {
  Stop();
  fd_ = fd;
  size_ = size;
  held_ = 0;
}

bool UnchangedCheck::ReadAt(int fd, char* to, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, to, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool UnchangedCheck::Same(const char* data, size_t size) {
  // held_ never exceeds size_, so the subtraction cannot wrap: with size_ 100 and held_ 90, 11
  // more bytes are refused unread.
  if (fd_ < 0 || size > size_ - held_) return false;
  if (piece_ == nullptr) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
  for (size_t at = 0; at < size;) {
    const size_t n = std::min(size - at, kPiece);
    if (!ReadAt(fd_, piece_.get(), n, held_ + at) || std::memcmp(piece_.get(), data + at, n) != 0) {
      return false;
    }
    at += n;
  }
  // Added only after the whole piece matched, so CopyPrefix never replays part of a differing
  // piece.
  held_ += size;
  return true;
}

bool UnchangedCheck::CopyPrefix(const std::function<bool(const char*, size_t)>& write) {
  if (fd_ < 0) return true;
  if (piece_ == nullptr) piece_ = std::make_unique_for_overwrite<char[]>(kPiece);
  // Inactive while copying: what write writes is no longer compared.
  const int fd = std::exchange(fd_, -1);
  const uint64_t held = std::exchange(held_, 0);
  bool ok = true;
  for (uint64_t at = 0; ok && at < held;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(held - at, kPiece));
    // A read that hits end of file sets no errno, so a stale value must not pass for its cause.
    errno = 0;
    if (!ReadAt(fd, piece_.get(), n, at)) {
      if (errno == 0) errno = EIO;  // the file shrank under the conversion
      ok = false;
    } else {
      ok = write(piece_.get(), n);
    }
    at += n;
  }
  close(fd);
  size_ = 0;
  return ok;
}

bool UnchangedCheck::Complete() const {
  struct stat st;
  // A file that grew since Start can still match up to size_; its fresh size exposes that.
  return fd_ >= 0 && held_ == size_ && fstat(fd_, &st) == 0 &&
         static_cast<uint64_t>(st.st_size) == size_;
}

void UnchangedCheck::Stop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_ = 0;
  size_ = 0;
}

}  // namespace wordgrist
