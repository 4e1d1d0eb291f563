/*
 * Sends gathered bytes to standard output and keeps a failure's errno, after which Flush writes
 * nothing more.
 */
#include "driver/stdout_writer.h"

#include <unistd.h>

#include <cerrno>

namespace wordgrist {

bool StdoutWriter::Flush() {
  if (buffer_.empty() || error_ != 0) return error_ == 0;
  const bool ok = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool StdoutWriter::WriteOut(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    // write may take fewer bytes than asked: after 4 of 10, the loop offers the remaining 6.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace wordgrist
