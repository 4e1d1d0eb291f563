// Descriptor: a file descriptor closed when it goes out of scope, so that every way out
// of a path walk or an open leaves nothing open behind it.
//
//   Descriptor entry(openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
//   if (entry.get() < 0) return errno;
//   int kept = entry.Release();   // now the caller's to close
#ifndef WORDGRIST_CONVERSION_OUTPUT_DESCRIPTOR_H_
#define WORDGRIST_CONVERSION_OUTPUT_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace wordgrist {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_DESCRIPTOR_H_
