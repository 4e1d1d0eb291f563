#include "conversion/input_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace wordgrist {

namespace {
constexpr int kPauseMs = 1;  // no data for this long: the input has paused
}  // namespace

bool InputSource::WaitReadable() {
  if (wake_ < 0) return true;  // a read that blocks is the wait
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (fds[1].revents != 0) {
      woken_ = true;
      return false;
    }
    return true;
  }
}

bool InputSource::MoreWaiting() {
  // Within a millisecond: a writer that keeps up refills a pipe in far less, and one
  // that pauses for longer is waited for by nobody.
  pollfd fd = {fd_, POLLIN, 0};
  while (poll(&fd, 1, kPauseMs) < 0) {
    if (errno != EINTR) return true;  // let the next read tell what is wrong
  }
  return fd.revents != 0;
}

bool InputSource::Read(unsigned char* to, size_t room, Got& got, bool waitForFirst) {
  got = Got{};
  while (got.bytes < room) {
    if (!regular_ && (got.bytes > 0 || !waitForFirst) && !MoreWaiting()) {
      got.paused = true;
      break;
    }
    if (!regular_ && !WaitReadable()) return false;
    const ssize_t n = read(fd_, to + got.bytes, room - got.bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      got.end = true;
      break;
    }
    got.bytes += static_cast<size_t>(n);
    bytesRead_ += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace wordgrist
