#include "conversion/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace wordgrist {

namespace {

std::atomic<const char*> pendingTemporary{nullptr};

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The descriptor a /dev/stdout-like name stands for, or -1 for any other path. Such a
// name is taken as the descriptor itself, not resolved: the kernel's link behind it may
// name a pipe, which is no path.
int InheritedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!StartsWith(path, prefix)) continue;
    const char* digits = path.c_str() + std::strlen(prefix);
    char* end = nullptr;
    long fd = std::strtol(digits, &end, 10);
    if (end != digits && *end == '\0' && fd >= 0 && fd <= INT32_MAX) return static_cast<int>(fd);
  }
  return -1;
}

// The file a path finally names, following symbolic links (also dangling ones, whose
// target is then created). Gives up after 40 links, as the system does. Stops at a name
// of an inherited descriptor, which a link may lead to (`out -> /dev/stdout`).
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (InheritedDescriptor(path) >= 0) break;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) break;
    link.resize(static_cast<size_t>(n));
    path = link[0] == '/' ? link : DirectoryOf(path) + "/" + link;
  }
  return path;
}

mode_t NewFileMode() {
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

}  // namespace

const char* OutputFile::PendingTemporary() {
  return pendingTemporary.load();
}

OutputFile::~OutputFile() {
  Abort();
}

ConversionIssue OutputFile::Open(const char* path, const struct stat* input) {
  error_ = 0;
  written_ = 0;
  used_ = 0;
  temporaryFailed_ = false;
  auto isInput = [input](const struct stat& st) {
    return input != nullptr && S_ISREG(input->st_mode) && S_ISREG(st.st_mode) &&
           st.st_dev == input->st_dev && st.st_ino == input->st_ino;
  };
  auto failed = [this] {
    error_ = errno;
    return ConversionIssue::kOpenOutput;
  };

  // An inherited descriptor is written at its position, whatever it leads to, unless
  // it leads to the input itself (`-o /dev/stdout in >> in` would never end).
  target_ = FollowLinks(path);
  if (int inherited = InheritedDescriptor(target_); inherited >= 0) {
    struct stat st;
    if (fstat(inherited, &st) == 0 && isInput(st)) return ConversionIssue::kSameFile;
    fd_ = fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    return fd_ < 0 ? failed() : ConversionIssue::kNone;
  }

  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failed();  // a link loop, a file in the way...
  if (exists && isInput(st)) return ConversionIssue::kSameFile;
  if (exists && !S_ISREG(st.st_mode)) {  // a device, a FIFO: written as it is
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ < 0 ? failed() : ConversionIssue::kNone;
  }

  // Signals wait while the temporary is made and published, so that a handler that
  // removes it never misses one that already exists.
  tempPath_ = DirectoryOf(target_) + "/.wordgrist.XXXXXX";
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  fd_ = mkostemp(tempPath_.data(), O_CLOEXEC);
  const int made = errno;
  if (fd_ >= 0) pendingTemporary.store(tempPath_.c_str());
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    tempPath_.clear();
    temporaryFailed_ = true;
    errno = made;
    return failed();
  }
  temporary_ = true;
  // A replaced file keeps its owner, group and permission bits; where the owner cannot
  // be kept, neither can set-user-ID and set-group-ID, which would then belong to
  // whoever runs the conversion.
  mode_t mode = exists ? (st.st_mode & 07777) : NewFileMode();
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid()) &&
      fchown(fd_, st.st_uid, st.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  if (fchmod(fd_, mode) != 0) {
    error_ = errno;
    Abort();
    return ConversionIssue::kOpenOutput;
  }
  return ConversionIssue::kNone;
}

bool OutputFile::WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  return true;
}

bool OutputFile::Flush() {
  size_t used = used_;
  used_ = 0;
  return WriteAll(buffer_, used);
}

bool OutputFile::MakeRoom(size_t /*need*/) {
  return Flush();
}

bool OutputFile::WriteDirect(const void* data, size_t size) {
  return Flush() && WriteAll(static_cast<const char*>(data), size);
}

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit() {
  if (fd_ < 0) return false;
  bool ok = Flush();
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  if (ok && temporary_ && rename(tempPath_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok) {
    Abort();
    return false;
  }
  temporary_ = false;
  pendingTemporary.store(nullptr);
  tempPath_.clear();
  return true;
}

void OutputFile::Abort() {
  Close();
  used_ = 0;
  if (temporary_) {
    pendingTemporary.store(nullptr);
    unlink(tempPath_.c_str());
    temporary_ = false;
    tempPath_.clear();
  }
}

}  // namespace wordgrist
