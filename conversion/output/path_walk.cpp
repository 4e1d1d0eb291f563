#include "conversion/output/path_walk.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace wordgrist {

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows in one lookup

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The names of a path, the first one last, ready to be taken from the back.
void PushNames(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> names;
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) names.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The target of the link open (O_PATH) at fd; false with errno set when it cannot be read.
bool ReadLink(int fd, const struct stat& st, std::string& target) {
  // Links of the process file system report no size.
  size_t room = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX;
  for (;;) {
    target.resize(room);
    ssize_t n = readlinkat(fd, "", target.data(), room);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < room) {
      target.resize(static_cast<size_t>(n));
      return true;
    }
    room *= 2;
  }
}

// Whether a directory is this process's (or this thread's) /proc/self/fd, whose entries
// stand for open descriptors rather than for files.
bool IsOwnDescriptorDirectory(const struct stat& directory) {
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat st;
    if (stat(own, &st) == 0 && SameFile(st, directory)) return true;
  }
  return false;
}

// A descriptor's number written as a name, or -1.
int DescriptorNumber(const char* digits) {
  if (*digits < '0' || *digits > '9') return -1;
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(digits, &end, 10);
  if (errno != 0 || *end != '\0' || fd > INT32_MAX) return -1;
  return static_cast<int>(fd);
}

// Whether the system has openat2, until it says it has not.
std::atomic<bool> haveOpenat2{true};

// The folders of a path but its last name (pending holds the names, the first last), opened
// in one lookup that refuses any link on the way, or -1. With no link to judge, each
// folder is what the walk one name at a time would have entered; a path with a link, or
// one that fails for any reason, is left to that walk, which says what it found.
int OpenFoldersWithoutLinks(bool absolute, const std::vector<std::string>& pending) {
  if (!haveOpenat2.load(std::memory_order_relaxed)) return -1;
  std::string folders(absolute ? 1 : 0, '/');
  for (size_t i = pending.size(); i-- > 1;) {
    folders += pending[i];
    folders += '/';
  }
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, folders.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
    haveOpenat2.store(false, std::memory_order_relaxed);
  }
  return static_cast<int>(fd);
}

}  // namespace

// The kernel's rule for a sticky world-writable directory: what another user put there
// is not followed or written, unless that user also owns the directory.
bool OthersInSticky(const struct stat& directory, const struct stat& entry) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
         entry.st_uid != geteuid() && entry.st_uid != directory.st_uid;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

int NamedDescriptor(const std::string& path) {
  // Taken as the descriptor itself, not resolved: the kernel's link behind such a name
  // may lead to a pipe, which is no path.
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    if (StartsWith(path, prefix)) return DescriptorNumber(path.c_str() + std::strlen(prefix));
  }
  return -1;
}

bool OutputPlace::Walk(const std::string& path, bool protect, bool makeFolders) {
  if ((descriptor = NamedDescriptor(path)) >= 0) return true;
  if (path.empty()) return Fail(ENOENT);
  if (path.size() >= PATH_MAX) return Fail(ENAMETOOLONG);  // as the system refuses it
  const bool absolute = path[0] == '/';
  std::vector<std::string> pending;
  PushNames(path, pending);
  // Most outputs lie under folders with no link among them: those are entered at once,
  // and only the last name is walked below. In a tree converted in place that spares
  // three calls for each folder of each file.
  if (Descriptor folders(pending.size() > 1 ? OpenFoldersWithoutLinks(absolute, pending) : -1);
      folders.get() >= 0 && fstat(folders.get(), &directoryStat) == 0) {
    directory = std::move(folders);
    directoryText.assign(absolute ? 1 : 0, '/');
    while (pending.size() > 1) {
      directoryText = Joined(directoryText, pending.back());
      pending.pop_back();
    }
  } else if (!OpenRoot(absolute)) {
    return Fail(errno);
  }
  bool mustBeDirectory = path.back() == '/';
  int links = 0;
  int made = 0;
  while (!pending.empty()) {
    std::string next = std::move(pending.back());
    pending.pop_back();
    const bool last = pending.empty();
    const bool dots = next == "." || next == "..";
    if (const int named = last && !dots ? DescriptorNumber(next.c_str()) : -1;
        named >= 0 && IsOwnDescriptorDirectory(directoryStat)) {
      descriptor = named;
      return true;
    }
    Descriptor entry(openat(directory.get(), next.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat found;
    if (entry.get() < 0) {
      if (errno == ENOENT && !last && makeFolders && !dots) {
        // Made, or made by another run meanwhile: found on the next round either way,
        // unless it keeps vanishing.
        if (++made > kMaxLinks) return Fail(ENOENT);
        if (mkdirat(directory.get(), next.c_str(), 0777) != 0 && errno != EEXIST) {
          return Fail(errno);
        }
        pending.push_back(std::move(next));
        continue;
      }
      if (errno != ENOENT || !last) return Fail(errno);
      if (mustBeDirectory) return Fail(EISDIR);  // as creating "new/" is refused
      name = next;
      return true;
    }
    if (fstat(entry.get(), &found) != 0) return Fail(errno);
    if (S_ISLNK(found.st_mode)) {
      if (++links > kMaxLinks) return Fail(ELOOP);
      if (protect && OthersInSticky(directoryStat, found)) {
        refusedLink = Joined(directoryText, next);
        return false;
      }
      std::string target;
      if (!ReadLink(entry.get(), found, target)) return Fail(errno);
      if (target.empty()) return Fail(ENOENT);
      if (last && (descriptor = NamedDescriptor(target)) >= 0) return true;
      if (last && target.back() == '/') mustBeDirectory = true;
      if (target[0] == '/' && !OpenRoot(true)) return Fail(errno);
      PushNames(target, pending);
      continue;
    }
    if (!last) {
      if (!S_ISDIR(found.st_mode)) return Fail(ENOTDIR);
      directory = std::move(entry);
      directoryStat = found;
      directoryText = Joined(directoryText, next);
      continue;
    }
    if (mustBeDirectory && !S_ISDIR(found.st_mode)) return Fail(ENOTDIR);
    name = next;
    exists = true;
    st = found;
    object = std::move(entry);
    return true;
  }
  // The path ends in a directory ("/", "." or a link to one).
  name = ".";
  exists = true;
  st = directoryStat;
  return true;
}

bool OutputPlace::Fail(int e) {
  error = e;
  return false;
}

bool OutputPlace::OpenRoot(bool absolute) {
  directory.Reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  directoryText.assign(absolute ? 1 : 0, '/');
  return directory.get() >= 0 && fstat(directory.get(), &directoryStat) == 0;
}

}  // namespace wordgrist
