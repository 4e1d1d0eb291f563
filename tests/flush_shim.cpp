// A shim that the disk-flush tests load ahead of the C library (LD_PRELOAD): it notes
// every fsync, fdatasync, sync_file_range and renameat of the program, one line each, in
// the file that WORDGRIST_SHIM_LOG names ("fsync PATH", "datasync PATH", PATH being what
// the descriptor leads to, "writeback PATH OFFSET LENGTH", or "rename OLD NEW" as the
// program passed them), and "thread" for every thread it starts. With WORDGRIST_SHIM_FAIL
// set, fsync of a regular file fails with EIO, as it does when the disk could not take
// the data; with WORDGRIST_SHIM_FAIL_DATASYNC, fdatasync does, and a later fsync of the
// same file succeeds, as the kernel tells a write error to one flush only. With
// WORDGRIST_SHIM_FAIL_THREADS, no thread starts (EAGAIN, as under a limit on processes),
// and "thread refused" is noted instead. Each
// process that takes it in notes "loaded EXECUTABLE" first, so that a program that did
// not (a statically linked one) can be told from one that flushed nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void Note(const char* what, const char* first, const char* second) {
  const char* log = std::getenv("WORDGRIST_SHIM_LOG");
  if (log == nullptr) return;
  char line[3 * PATH_MAX];
  const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "",
                         second ? second : "");
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || n <= 0) return;
  (void)!write(fd, line, std::strlen(line));
  close(fd);
}

// The C library's own function of that name.
template <class Function>
Function Next(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  Function function;
  static_assert(sizeof function == sizeof found);
  std::memcpy(&function, &found, sizeof function);
  return function;
}

}  // namespace

__attribute__((constructor)) void Loaded() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n < 0 ? 0 : n] = '\0';
  Note("loaded", exe, nullptr);
}

namespace {

// What the descriptor leads to.
void PathOf(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n < 0 ? 0 : n] = '\0';
}

}  // namespace

extern "C" int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  const int saved = errno;
  char path[PATH_MAX], range[64];
  PathOf(fd, path);
  snprintf(range, sizeof range, "%lld %lld", static_cast<long long>(offset),
           static_cast<long long>(length));
  Note("writeback", path, range);
  errno = saved;
  static const auto real = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return real(fd, offset, length, flags);
}

namespace {

// A flush of fd noted as what; it fails with EIO on a regular file while the variable
// failing is set, and is otherwise the C library's function real.
int NotedFlush(int fd, const char* what, const char* failing, int (*real)(int)) {
  const int saved = errno;
  char path[PATH_MAX];
  PathOf(fd, path);
  Note(what, path, nullptr);
  struct stat st;
  if (std::getenv(failing) != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  errno = saved;
  return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  return NotedFlush(fd, "fsync", "WORDGRIST_SHIM_FAIL", real);
}

extern "C" int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  return NotedFlush(fd, "datasync", "WORDGRIST_SHIM_FAIL_DATASYNC", real);
}

extern "C" int renameat(int from, const char* oldName, int to, const char* newName) {
  Note("rename", oldName, newName);
  static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return real(from, oldName, to, newName);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  if (std::getenv("WORDGRIST_SHIM_FAIL_THREADS") != nullptr) {
    Note("thread", "refused", nullptr);
    return EAGAIN;
  }
  Note("thread", "started", nullptr);
  static const auto real =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return real(thread, attr, start, arg);
}
