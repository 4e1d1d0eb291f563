#include "conversion/input_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace wordgrist {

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

bool InputSource::MoreWaiting(int timeoutMs) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  const nfds_t count = wake_ >= 0 ? 2 : 1;
  while (poll(fds, count, timeoutMs) < 0) {
    if (errno != EINTR) return true;  // let the next read tell what is wrong
  }
  // Woken, the read that follows waits (WaitReadable), which sees it too.
  return fds[0].revents != 0 || (count == 2 && fds[1].revents != 0);
}

bool InputSource::Read(unsigned char* to, size_t room, Got& got, bool waitForFirst) {
  got = Got{};
  std::chrono::steady_clock::time_point gatherUntil{};
  while (got.bytes < room) {
    if (!regular_ && (got.bytes > 0 || !waitForFirst) && !MoreWaiting(0)) {
      // Empty for now. A writer that keeps up with the reads leaves the pipe empty for
      // moments between its writes: what comes within kGather of the read's first bytes
      // still joins them, so that a fast stream is converted in full fills (per fill
      // costs, and the engine's choice, are tuned to them) and a slow one waits no more.
      const auto now = std::chrono::steady_clock::now();
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(gatherUntil - now);
      if (got.bytes == 0 || left.count() <= 0 || !MoreWaiting(static_cast<int>(left.count()))) {
        got.paused = true;
        break;
      }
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
    if (got.bytes == 0) gatherUntil = std::chrono::steady_clock::now() + kGather;
    if (tee_ != nullptr) {
      const auto start =
          timeTee_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
      tee_->Append(to + got.bytes, static_cast<size_t>(n));
      if (timeTee_) {
        teeNanos_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
      }
    }
    got.bytes += static_cast<size_t>(n);
    bytesRead_ += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace wordgrist
