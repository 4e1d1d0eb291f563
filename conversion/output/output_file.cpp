#include "conversion/output/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "conversion/output/disk_flush.h"
#include "conversion/output/in_place.h"
#include "conversion/output/path_walk.h"
#include "conversion/output/replacement.h"
#include "conversion/pipe_capacity.h"

namespace wordgrist {

namespace {

// What a converter with no run's files knows: nothing guarded, no descriptor noted.
const RunFiles kNoRunFiles;

}  // namespace

OutputFile::OutputFile(char* buffer, const RunFiles* files)
    : ByteSink(buffer, kBufferSize), files_(files != nullptr ? *files : kNoRunFiles) {}

OutputFile::~OutputFile() {
  Abort();
}

void OutputFile::Reset() {
  Abort();
  details_ = OutputDetails{};
  error_ = 0;
  written_ = 0;
  used_ = 0;
  ahead_ = Preallocation{};
  writeback_.Settle();
  writeNanos_ = 0;
  replacing_ = false;
  openFailed_ = false;
  settled_ = false;
  backupName_.clear();
}

ConversionIssue OutputFile::Failed(int error) {
  error_ = error;
  return ConversionIssue::kOpenOutput;
}

ConversionIssue OutputFile::Unsafe(UnsafeOutput why) {
  details_.unsafe = why;
  return ConversionIssue::kUnsafeOutput;
}

ConversionIssue OutputFile::WalkTo(const char* path, OutputPlace& place, bool makeFolders) {
  if (place.Walk(path, /*protect=*/true, makeFolders)) return ConversionIssue::kNone;
  if (place.refusedLink.empty()) return Failed(place.error);
  details_.link = place.refusedLink;
  return Unsafe(UnsafeOutput::kOthersLink);
}

ConversionIssue OutputFile::Open(const char* path, const struct stat* input, bool makeFolders) {
  Reset();
  auto isInput = [input](const struct stat& st) {
    return input != nullptr && S_ISREG(input->st_mode) && S_ISREG(st.st_mode) &&
           SameFile(st, *input);
  };
  auto guarded = [this](std::optional<size_t> index) {
    if (!index) return false;
    details_.guarded = *index;
    return true;
  };

  OutputPlace place;
  if (const ConversionIssue walked = WalkTo(path, place, makeFolders);
      walked != ConversionIssue::kNone) {
    return walked;
  }

  // An inherited descriptor is written at its position, whatever it leads to, unless it
  // leads to a file the run reads (`-o /dev/stdout in >> in` would never end).
  if (const int inherited = place.descriptor; inherited >= 0) {
    struct stat st;
    if (!files_.WasInherited(inherited) || fstat(inherited, &st) != 0) {
      details_.descriptor = inherited;
      return ConversionIssue::kClosedDescriptor;
    }
    if (isInput(st)) return ConversionIssue::kSameFile;
    if (S_ISREG(st.st_mode) && guarded(files_.GuardedFile(st))) return ConversionIssue::kReadByRun;
    fd_ = fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) return Failed(errno);
    WidenPipe(fd_);
    return ConversionIssue::kNone;
  }

  const int directory = place.directory.get();
  if (!place.exists) {
    if (guarded(files_.GuardedName(place.directoryStat, place.name))) {
      return ConversionIssue::kReadByRun;
    }
    return StartTemporary(place, nullptr);
  }
  const struct stat& st = place.st;
  if (isInput(st)) return ConversionIssue::kSameFile;
  if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
  if (S_ISREG(st.st_mode)) {
    if (guarded(files_.GuardedFile(st))) return ConversionIssue::kReadByRun;
    if (OthersInSticky(place.directoryStat, st)) return Unsafe(UnsafeOutput::kOthersFile);
    // Refused as opening it for writing would be, although the rename would not ask.
    if (faccessat(directory, place.name.c_str(), W_OK, AT_EACCESS) != 0) return Failed(errno);
    return StartTemporary(place, &st);
  }
  if (S_ISFIFO(st.st_mode) && OthersInSticky(place.directoryStat, st)) {
    return Unsafe(UnsafeOutput::kOthersFifo);
  }
  // Never truncated: what is opened may no longer be what was checked, until fstat says so.
  fd_ = openat(directory, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return Failed(errno);
  struct stat opened;
  if (fstat(fd_, &opened) != 0 || !SameFile(opened, st) ||
      (opened.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
    Close();
    return Unsafe(UnsafeOutput::kChanged);
  }
  WidenPipe(fd_);
  return ConversionIssue::kNone;
}

ConversionIssue OutputFile::OpenInPlace(const char* path, const struct stat& input,
                                        const std::string& backupSuffix) {
  Reset();

  OutputPlace place;
  if (const ConversionIssue walked = WalkTo(path, place, false); walked != ConversionIssue::kNone) {
    return walked;
  }
  // A descriptor has no name beside which its replacement could be made.
  if (place.descriptor >= 0) {
    details_.descriptor = place.descriptor;
    return ConversionIssue::kNotRegular;
  }
  if (!place.exists) return Failed(ENOENT);
  const struct stat& st = place.st;
  if (!S_ISREG(st.st_mode) || !SameFile(st, input)) return Unsafe(UnsafeOutput::kChanged);
  if (const std::optional<size_t> guarded = files_.GuardedFile(st);
      guarded && !files_.IsInput(*guarded)) {
    details_.guarded = *guarded;
    return ConversionIssue::kReadByRun;
  }
  if (OthersInSticky(place.directoryStat, st)) return Unsafe(UnsafeOutput::kOthersFile);
  if (faccessat(place.directory.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failed(errno);
  }
  if (!backupSuffix.empty()) {
    backupName_ = place.name + backupSuffix;
    details_.backup = Joined(place.directoryText, backupName_);
    if (ConversionIssue issue = CheckBackup(place, backupName_, files_, details_, error_);
        issue != ConversionIssue::kNone) {
      details_.inBackup = true;
      backupName_.clear();
      return issue;
    }
  }
  original_ = input;
  originalFd_ = place.object.Release();
  return StartTemporary(place, &st);
}

ConversionIssue OutputFile::StartTemporary(OutputPlace& place, const struct stat* replaced) {
  directory_ = place.directory.Release();
  name_ = place.name;
  replacing_ = replaced != nullptr;
  if (replacing_) {
    replaced_ = *replaced;
    if (originalFd_ < 0) replacedFd_ = place.object.Release();
    // While the output may still turn out to be the file, nothing is made in its
    // directory: most files of a tree converted in place do not change, and every
    // temporary made there takes the directory's lock twice, beside the other threads'.
    CompareWith(*replaced);
    if (unchanged_.active()) return ConversionIssue::kNone;
  }
  if (!MakeTemporary()) {
    Abort();
    return ConversionIssue::kOpenOutput;
  }
  return ConversionIssue::kNone;
}

bool OutputFile::MakeTemporary() {
  // A replacement starts private and gets its permissions before any byte is written; a
  // new file gets what the directory and the umask give any new file.
  fd_ = temporary_.Create(directory_, name_, replacing_ ? 0600 : 0666);
  if (fd_ < 0) {
    details_.temporaryFailed = true;
    openFailed_ = true;
    error_ = errno;
    return false;
  }
  if (replacing_ &&
      !TakeOver(fd_, replaced_, originalFd_ >= 0 ? originalFd_ : replacedFd_, details_)) {
    openFailed_ = true;
    error_ = errno;
    return false;
  }
  CloseReplaced();
  return true;
}

// A file this process may not read is replaced without a comparison.
void OutputFile::CompareWith(const struct stat& replaced) {
  const int fd = openat(directory_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SameFile(st, replaced)) {
    close(fd);
    return;
  }
  unchanged_.Start(fd, static_cast<uint64_t>(st.st_size));
}

void OutputFile::OpenConsumer(std::function<bool(const char*, size_t)> consume) {
  Reset();
  consumer_ = std::move(consume);
}

bool OutputFile::WriteAll(const char* data, size_t size) {
  if (!consumer_ && unchanged_.active()) {
    if (unchanged_.Same(data, size)) return true;
    if (!TakeUpPrefix()) return false;
  }
  // A consumer's work (a preview setting the output against the input) is timed as the
  // writes are: it stays with the thread that writes, as the writes do.
  const auto start =
      timeWrites_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  bool ok = true;
  if (consumer_) {
    ok = consumer_(data, size);
    if (ok) written_ += size;
  } else {
    ok = WriteToFile(data, size);
  }
  if (timeWrites_) {
    writeNanos_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
  }
  return ok;
}

bool OutputFile::TakeUpPrefix() {
  if (!MakeTemporary()) return false;
  if (!unchanged_.CopyPrefix([this](const char* d, size_t n) { return WriteAll(d, n); })) {
    if (error_ == 0) error_ = errno;
    return false;
  }
  return true;
}

bool OutputFile::WriteToFile(const char* data, size_t size) {
  // Only a temporary is known to be a new regular file that this run alone appends to.
  if (temporary_.pending()) ahead_.Before(fd_, written_, size);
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
  if (temporary_.pending()) writeback_.After(fd_, written_);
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
  // A flush ahead still under way must not find its descriptor closed, or reused.
  writeback_.Settle();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (originalFd_ >= 0) close(originalFd_);
  originalFd_ = -1;
  CloseReplaced();
}

void OutputFile::CloseReplaced() {
  if (replacedFd_ >= 0) close(replacedFd_);
  replacedFd_ = -1;
}

void OutputFile::CloseDirectory() {
  if (directory_ >= 0) close(directory_);
  directory_ = -1;
}

bool OutputFile::Commit() {
  return Finish() && Publish(nullptr);
}

bool OutputFile::Finish() {
  return Complete() && FlushToDisk();
}

bool OutputFile::Complete() {
  if (consumer_) {
    const bool flushed = Flush();
    consumer_ = nullptr;
    settled_ = true;
    return flushed;
  }
  if (fd_ < 0 && !unchanged_.active()) return false;
  bool ok = Flush();
  if (ok && unchanged_.Complete()) {
    details_.unchanged = true;
    Abort();
    settled_ = true;
    return true;
  }
  // The output stopped short of the file it replaces: what it held back is written now.
  if (ok && unchanged_.active() && !TakeUpPrefix()) ok = false;
  if (!ok) {
    Abort();
    return false;
  }
  if (temporary_.pending()) {
    writeback_.Stop();
    ahead_.Trim(fd_, written_);
  }
  return true;
}

bool OutputFile::FlushToDisk() {
  if (settled_) return true;
  if (fd_ < 0) return false;
  bool ok = true;
  // A name is given only to content that is on the disk, whether it replaces old content
  // or is new: after a crash the name holds what it held before or the whole output.
  if (temporary_.pending() && !(writeback_.Settle() && FlushFileToDisk(fd_))) {
    error_ = errno;
    ok = false;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  if (!ok) Abort();
  finished_ = ok;
  return ok;
}

bool OutputFile::Publish(DirectorySyncs* later) {
  // Nothing to name: a consumer took the output, or the file it would replace is the same.
  if (std::exchange(settled_, false)) return true;
  if (!finished_) return false;
  finished_ = false;
  bool ok = true;
  if (temporary_.pending()) {
    // One step for a signal handler: the original checked, its backup made and the
    // temporary renamed, or the temporary still there to be removed.
    SignalsHeld held;
    int backupError = 0;
    if (originalFd_ >= 0 && !OriginalUnchanged(directory_, name_, original_)) {
      details_.unsafe = UnsafeOutput::kChangedMeanwhile;
      ok = false;
    } else if (!backupName_.empty() &&
               (backupError = MakeBackup(originalFd_, directory_, backupName_)) != 0) {
      error_ = backupError;
      details_.inBackup = true;
      ok = false;
    } else if (!temporary_.RenameOver(directory_, name_)) {
      error_ = errno;
      ok = false;
    } else {
      details_.renamed = true;
    }
  }
  if (!ok) {
    Abort();
    return false;
  }
  if (directory_ >= 0) {
    if (later != nullptr) {
      later->Add(directory_);
    } else {
      FlushDirectoryToDisk(directory_);
    }
  }
  Close();
  CloseDirectory();
  return true;
}

void OutputFile::Abort() {
  Close();
  consumer_ = nullptr;
  used_ = 0;
  unchanged_.Stop();
  finished_ = false;
  temporary_.Remove(directory_);
  CloseDirectory();
}

}  // namespace wordgrist
