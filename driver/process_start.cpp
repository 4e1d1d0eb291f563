/*
 * Checks that memory can be had, then that descriptors 0, 1 and 2 are occupied, before the run
 * goes on to open files. The order inside PrepareProcess matters: what was closed and what was
 * inherited is recorded before /dev/null fills the gaps, so the fillers are not counted as
 * inherited. A failure ends in one line and kExitFailed.
 */
#include "driver/process_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "conversion/output/run_files.h"
#include "driver/command_line.h"
#include "driver/diagnostics.h"

namespace wordgrist {

namespace {

// What a conversion allocates (its buffers, a small dictionary's matcher) and then some.
constexpr size_t kMemoryNeeded = size_t{1} << 20;

// Where /proc cannot be read, descriptors up to this one are asked one by one.
constexpr int kDescriptorsProbed = 1024;

bool IsOpen(int fd) {
  // Only EBADF means closed; a failure for another reason counts as open.
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  if (DIR* listing = opendir("/proc/self/fd")) {
    // The listing has a descriptor of its own, closed again below, so it must not be returned as
    // an open one.
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      // The entries "." and ".." hold no digits to parse and fail the first test.
      if (end != entry->d_name && *end == '\0' && fd != own) open.push_back(static_cast<int>(fd));
    }
    closedir(listing);
    return open;
  }
  for (int fd = 0; fd < kDescriptorsProbed; ++fd) {
    if (IsOpen(fd)) open.push_back(fd);
  }
  return open;
}

}  // namespace

void ReportOutOfMemory() {
  static constexpr char kLine[] = "wordgrist: out of memory\n";
  // The size less one leaves out the terminating NUL.
  ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
}

int PrepareProcess(RunFiles& files) {
  void* probe = std::malloc(kMemoryNeeded);
  if (probe == nullptr) {
    ReportOutOfMemory();
    return kExitFailed;
  }
  std::free(probe);

  bool closed[3];
  for (int fd = 0; fd < 3; ++fd) closed[fd] = !IsOpen(fd);
  std::vector<int> inherited = OpenDescriptors();
  for (int fd = 0; fd < 3; ++fd) {
    if (!closed[fd]) continue;
    // The lowest free descriptor: this one, since those below it are taken by now.
    int null = open("/dev/null", O_RDWR);
    // Covers a failed open (-1) as well as a wrong number; errno is saved before close can change
    // it.
    if (null != fd) {
      int error = errno;
      if (null >= 0) close(null);
      ReportProblem("/dev/null", "cannot be opened on a closed standard descriptor: " +
                                     SystemReason(error, "another descriptor was given"));
      return kExitFailed;
    }
  }
  files.NoteInherited(std::move(inherited));
  return 0;
}

std::string NotOpenReason(int fd) {
  switch (fd) {
    case STDIN_FILENO:
      return "standard input is closed";
    case STDOUT_FILENO:
      return "standard output is closed";
    case STDERR_FILENO:
      return "standard error is closed";
    default:
      return "descriptor " + std::to_string(fd) + " is not open";
  }
}

}  // namespace wordgrist
