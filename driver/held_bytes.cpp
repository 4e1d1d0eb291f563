/*
 * Bytes gather in a string until one more append would exceed kInMemory; then they move to a
 * nameless temporary file, and the string becomes the buffer for what is written there next. The
 * bytes in the file come before those in memory_, and ForEach reads them back in that order. A
 * negative fd_ means there is no temporary, and the limits, reading and clearing all turn on it.
 */
#include "driver/held_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace wordgrist {

namespace {

constexpr size_t kPiece = size_t{1} << 20;

// An unnamed file in the temporary directory, gone with its last descriptor.
int UnnamedTemporary() {
  // An empty TMPDIR counts as unset.
  const char* dir = std::getenv("TMPDIR");
  std::string where = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that O_TMPFILE is not supported here, so a named file is tried instead; with
  // others, such as a missing directory, the caller gets the failure and its errno.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = where + "/.wordgrist-held-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  // Unlinked at once: the open descriptor alone keeps the file alive, so nothing is left behind
  // however the process ends.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HeldBytes::~HeldBytes() {
  Clear();
}

HeldBytes::HeldBytes(HeldBytes&& other) noexcept
    : memory_(std::move(other.memory_)),
      fd_(std::exchange(other.fd_, -1)),
      inFile_(std::exchange(other.inFile_, 0)),
      size_(std::exchange(other.size_, 0)),
      last_(other.last_) {}

HeldBytes& HeldBytes::operator=(HeldBytes&& other) noexcept {
  if (this != &other) {
    // Closes the temporary held so far, whose descriptor would otherwise be lost when fd_ is
    // overwritten.
    Clear();
    memory_ = std::move(other.memory_);
    fd_ = std::exchange(other.fd_, -1);
    inFile_ = std::exchange(other.inFile_, 0);
    size_ = std::exchange(other.size_, 0);
    last_ = other.last_;
  }
  return *this;
}

bool HeldBytes::Spill() {
  fd_ = UnnamedTemporary();
  if (fd_ < 0 || !FlushTail()) return false;
  // The tail needs kTail at most: the room that held kInMemory goes back now, not when the
  // bytes are cleared, since a hunk keeps several sides that went to their temporaries.
  memory_.shrink_to_fit();
  return true;
}

// Once there is a temporary, memory_ gathers what goes to it next, for large writes.
bool HeldBytes::FlushTail() {
  const bool written = WriteAll(fd_, memory_.data(), memory_.size());
  inFile_ += memory_.size();
  memory_.clear();
  return written;
}

bool HeldBytes::Append(const char* data, size_t size) {
  if (size == 0) return true;
  last_ = data[size - 1];
  size_ += size;
  // Exactly 4 MiB still stays in memory; one byte more makes the temporary.
  if (memory_.size() + size <= (fd_ < 0 ? kInMemory : kTail)) {
    memory_.append(data, size);
    return true;
  }
  // Either call empties memory_ into the file first, so the new bytes land behind the older ones.
  if (fd_ < 0 ? !Spill() : !FlushTail()) return false;
  // A block of kTail or more gains nothing from gathering and is written directly.
  if (size >= kTail) {
    inFile_ += size;
    return WriteAll(fd_, data, size);
  }
  memory_.append(data, size);
  return true;
}

bool HeldBytes::Append(const HeldBytes& other) {
  return other.ForEach([this](const char* p, size_t n) { return Append(p, n); });
}

void HeldBytes::Clear() {
  memory_.clear();
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
    // Only bytes that had spilled give up their buffer; otherwise its capacity stays for the next
    // use.
    memory_.shrink_to_fit();
  }
  inFile_ = 0;
  size_ = 0;
  last_ = 0;
}

bool HeldBytes::ForEach(const std::function<bool(const char*, size_t)>& f) const {
  if (fd_ < 0) return memory_.empty() || f(memory_.data(), memory_.size());
  auto piece = std::make_unique_for_overwrite<char[]>(kPiece);
  for (uint64_t at = 0; at < inFile_;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, inFile_ - at));
    // pread leaves the file offset at the end, where the next write must go.
    const ssize_t n = pread(fd_, piece.get(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!f(piece.get(), static_cast<size_t>(n))) return false;
    at += static_cast<uint64_t>(n);
  }
  return memory_.empty() || f(memory_.data(), memory_.size());
}

uint64_t HeldBytes::lines() const {
  uint64_t newlines = 0;
  ForEach([&newlines](const char* p, size_t n) {
    for (const char* end = p + n;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));) {
      ++newlines;
      ++p;
    }
    return true;
  });
  // "a\nb" counts one newline and one open line, 2; "a\n" counts 1.
  return newlines + (size_ > 0 && last_ != '\n');
}

bool HeldBytes::SameAs(const HeldBytes& other) const {
  return fd_ < 0 && other.fd_ < 0 && memory_ == other.memory_;
}

}  // namespace wordgrist
