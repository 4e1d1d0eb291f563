#include "conversion/output/directory_syncs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "conversion/output/disk_flush.h"

namespace wordgrist {

void DirectorySyncs::Add(int directory) {
  struct stat st;
  if (fstat(directory, &st) != 0) return;
  for (const Entry& entry : entries_) {
    if (entry.dev == st.st_dev && entry.ino == st.st_ino) return;
  }
  // Kept open until the flush, which opens it again for reading.
  const int fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) entries_.push_back({st.st_dev, st.st_ino, fd});
}

void DirectorySyncs::Take(DirectorySyncs& other) {
  for (const Entry& entry : other.entries_) {
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.dev == entry.dev && e.ino == entry.ino;
    });
    if (known) {
      close(entry.fd);
    } else {
      entries_.push_back(entry);
    }
  }
  other.entries_.clear();
}

void DirectorySyncs::SyncAll() {
  // Nothing to flush is the common case, checked after every file of many.
  if (entries_.empty()) return;
  // A rename already done is as durable as the file system makes it even when its
  // directory cannot be flushed, which is no reason to call the output unwritten.
  std::atomic<size_t> next{0};
  auto sync = [this, &next] {
    for (size_t i; (i = next.fetch_add(1)) < entries_.size();) FlushDirectoryToDisk(entries_[i].fd);
  };
  std::vector<std::thread> helpers;
  {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (size_t i = 1; i < std::min<size_t>(entries_.size(), 16); ++i) helpers.emplace_back(sync);
    } catch (const std::system_error&) {
      // Fewer helpers: the rest is flushed here.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  sync();
  for (std::thread& helper : helpers) helper.join();
  for (const Entry& entry : entries_) close(entry.fd);
  entries_.clear();
}

DirectorySyncs::~DirectorySyncs() {
  SyncAll();
}

}  // namespace wordgrist
