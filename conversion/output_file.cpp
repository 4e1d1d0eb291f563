#include "conversion/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "conversion/disk_flush.h"
#include "conversion/pipe_capacity.h"

namespace wordgrist {

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows in one lookup
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kTemporaryTag[] = ".wordgrist-";
constexpr size_t kRandomLetters = 6;

// The temporaries being written, for a signal handler: each one's directory and its
// name there. Several are pending at once when many files are converted together.
constexpr size_t kPendingSlots = 1024;
struct PendingSlot {
  std::atomic<bool> taken{false};
  std::atomic<int> directory{-1};
  std::atomic<const char*> name{nullptr};
  std::atomic<const char*> path{nullptr};
};
PendingSlot pendingSlots[kPendingSlots];
// Threads in the middle of making, renaming or removing a temporary; a handler waits
// for them, and once it has said the process is dying none starts again.
std::atomic<int> pendingBusy{0};
std::atomic<bool> pendingDying{false};

// Every signal waits while a temporary is made, renamed or removed, so that a handler
// that removes it never misses one that exists, nor removes a name already published.
// Another thread's handler cannot be held off that way: it waits for this one instead.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
    pendingBusy.fetch_add(1);
    // The handler is removing what is pending and the process about to end: wait for
    // the end with every signal held.
    if (pendingDying.load()) {
      pendingBusy.fetch_sub(1);
      for (;;) pause();
    }
  }
  ~SignalsHeld() {
    pendingBusy.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Slot handling, with signals held by the caller. -1 when all are taken; the temporary
// is then made all the same, and a signal could leave it behind.
int TakePendingSlot(int directory, const char* name, const char* path) {
  for (size_t i = 0; i < kPendingSlots; ++i) {
    PendingSlot& slot = pendingSlots[i];
    bool expected = false;
    if (!slot.taken.compare_exchange_strong(expected, true)) continue;
    slot.directory.store(directory);
    slot.path.store(path);
    slot.name.store(name);
    return static_cast<int>(i);
  }
  return -1;
}

void GiveBackPendingSlot(int& index) {
  if (index < 0) return;
  PendingSlot& slot = pendingSlots[index];
  slot.name.store(nullptr);
  slot.path.store(nullptr);
  slot.taken.store(false);
  index = -1;
}

// A descriptor closed when it goes out of scope.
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

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The kernel's rule for a sticky world-writable directory: what another user put there
// is not followed or written, unless that user also owns the directory.
bool OthersInSticky(const struct stat& directory, const struct stat& entry) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0 &&
         entry.st_uid != geteuid() && entry.st_uid != directory.st_uid;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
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

struct FileKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileKey&) const = default;
};
struct NameKey {
  dev_t dev;  // of the directory
  ino_t ino;
  std::string name;
  bool operator==(const NameKey&) const = default;
};
struct KeyHash {
  size_t operator()(const FileKey& k) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 0x9e3779b97f4a7c15u ^
                                 static_cast<uint64_t>(k.dev));
  }
  size_t operator()(const NameKey& k) const {
    return (*this)(FileKey{k.dev, k.ino}) ^ std::hash<std::string>()(k.name);
  }
};

// The files the run reads, by identity and by the name their paths lead to.
struct Guards {
  std::unordered_map<FileKey, size_t, KeyHash> files;
  std::unordered_map<NameKey, size_t, KeyHash> names;
  size_t inputsFrom = SIZE_MAX;  // the index of the first input among the paths
};
Guards& TheGuards() {
  static Guards guards;
  return guards;
}

struct Inherited {
  bool known = false;
  std::vector<int> open;  // sorted
};
Inherited& TheInherited() {
  static Inherited inherited;
  return inherited;
}

// Letters for a temporary's name that another run is unlikely to pick at the same time.
void RandomLetters(char* to, size_t count) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, count, GRND_NONBLOCK) != static_cast<ssize_t>(count)) {
    // No entropy yet: the process, the time and a counter differ between runs enough.
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                   (static_cast<uint64_t>(++counter) << 20);
    for (size_t i = 0; i < count; ++i, mix = mix * 6364136223846793005u + 1442695040888963407u) {
      bytes[i] = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (size_t i = 0; i < count; ++i) to[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

// A temporary's name for name: .NAME.wordgrist-XXXXXX, NAME cut short where the whole
// would pass the name limit; the X are for RandomLetters.
std::string TemporaryName(const std::string& name) {
  const size_t room = NAME_MAX - 1 - (sizeof kTemporaryTag - 1) - kRandomLetters;
  std::string temp(1, '.');
  temp.append(name, 0, room).append(kTemporaryTag).append(kRandomLetters, 'X');
  return temp;
}

// The POSIX access ACL of the file open (O_PATH) at from, copied onto to; where from has
// none, to loses any it took from its directory's default ACL. 0, or the errno of what
// failed.
int CopyAccessAcl(int from, int to) {
  std::vector<char> acl(512);
  const std::string source = "/proc/self/fd/" + std::to_string(from);
  ssize_t n;
  while ((n = getxattr(source.c_str(), kAccessAcl, acl.data(), acl.size())) < 0 &&
         errno == ERANGE) {
    acl.resize(acl.size() * 4);
  }
  if (n < 0 && errno != ENODATA && errno != ENOTSUP) return errno;
  if (n < 0) {
    if (fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  }
  return fsetxattr(to, kAccessAcl, acl.data(), static_cast<size_t>(n), 0) == 0 ? 0 : errno;
}

}  // namespace

// Where a path leads: an inherited descriptor, or a name in an open directory and what
// exists under it.
struct OutputFile::Place {
  int descriptor = -1;
  Descriptor directory;  // O_PATH
  struct stat directoryStat {};
  std::string directoryText;  // the directory as the path spelt it, for messages
  std::string name;
  bool exists = false;
  Descriptor object;  // O_PATH on what exists under the name
  struct stat st {};
  std::string refusedLink;  // a link the sticky-directory rule did not let through
  int error = 0;

  // Walks path; false with error (or refusedLink) set when it leads nowhere usable.
  // protect applies the sticky-directory rule to links; makeFolders makes each missing
  // folder on the way, which the walk then enters as any folder it finds.
  bool Walk(const std::string& path, bool protect, bool makeFolders = false) {
    if ((descriptor = NamedDescriptor(path)) >= 0) return true;
    if (path.empty()) return Fail(ENOENT);
    if (path.size() >= PATH_MAX) return Fail(ENAMETOOLONG);  // as the system refuses it
    if (!OpenRoot(path[0] == '/')) return Fail(errno);
    std::vector<std::string> pending;
    PushNames(path, pending);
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

 private:
  bool Fail(int e) {
    error = e;
    return false;
  }
  bool OpenRoot(bool absolute) {
    directory.Reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    directoryText.assign(absolute ? 1 : 0, '/');
    return directory.get() >= 0 && fstat(directory.get(), &directoryStat) == 0;
  }
};

const char* OutputFile::PendingTemporary() {
  for (const PendingSlot& slot : pendingSlots) {
    if (const char* path = slot.path.load()) return path;
  }
  return nullptr;
}

void OutputFile::RemovePendingTemporary() {
  pendingDying.store(true);
  const timespec wait{0, 100'000};
  while (pendingBusy.load() > 0) nanosleep(&wait, nullptr);
  for (const PendingSlot& slot : pendingSlots) {
    if (const char* name = slot.name.load()) unlinkat(slot.directory.load(), name, 0);
  }
}

void OutputFile::GuardFiles(const std::vector<std::string>& paths, size_t inputsFrom) {
  Guards& guards = TheGuards();
  guards.files.clear();
  guards.names.clear();
  guards.inputsFrom = inputsFrom;
  for (size_t i = 0; i < paths.size(); ++i) {
    Place place;
    // The run opens its inputs as the system does, whatever the sticky rule would say.
    if (!place.Walk(paths[i], /*protect=*/false)) continue;
    struct stat st;
    if (place.descriptor >= 0) {
      if (fstat(place.descriptor, &st) == 0 && S_ISREG(st.st_mode)) {
        guards.files.try_emplace(FileKey{st.st_dev, st.st_ino}, i);
      }
      continue;
    }
    if (place.exists && !S_ISREG(place.st.st_mode)) continue;
    if (place.exists) guards.files.try_emplace(FileKey{place.st.st_dev, place.st.st_ino}, i);
    guards.names.try_emplace(
        NameKey{place.directoryStat.st_dev, place.directoryStat.st_ino, place.name}, i);
  }
}

void OutputFile::SetInheritedDescriptors(std::vector<int> open) {
  std::sort(open.begin(), open.end());
  TheInherited() = Inherited{true, std::move(open)};
}

bool OutputFile::WasInherited(int fd) {
  const Inherited& inherited = TheInherited();
  if (!inherited.known) return fcntl(fd, F_GETFD) != -1;
  return std::binary_search(inherited.open.begin(), inherited.open.end(), fd);
}

int OutputFile::NamedDescriptor(const std::string& path) {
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
  replacing_ = false;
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

ConversionIssue OutputFile::WalkTo(const char* path, Place& place, bool makeFolders) {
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
  auto guarded = [this](const auto& key, const auto& map) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    details_.guarded = it->second;
    return true;
  };
  const Guards& guards = TheGuards();

  Place place;
  if (const ConversionIssue walked = WalkTo(path, place, makeFolders);
      walked != ConversionIssue::kNone) {
    return walked;
  }

  // An inherited descriptor is written at its position, whatever it leads to, unless it
  // leads to a file the run reads (`-o /dev/stdout in >> in` would never end).
  if (const int inherited = place.descriptor; inherited >= 0) {
    struct stat st;
    if (!WasInherited(inherited) || fstat(inherited, &st) != 0) {
      details_.descriptor = inherited;
      return ConversionIssue::kClosedDescriptor;
    }
    if (isInput(st)) return ConversionIssue::kSameFile;
    if (S_ISREG(st.st_mode) && guarded(FileKey{st.st_dev, st.st_ino}, guards.files)) {
      return ConversionIssue::kReadByRun;
    }
    fd_ = fcntl(inherited, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) return Failed(errno);
    WidenPipe(fd_);
    return ConversionIssue::kNone;
  }

  const int directory = place.directory.get();
  if (!place.exists) {
    NameKey key{place.directoryStat.st_dev, place.directoryStat.st_ino, place.name};
    if (guarded(key, guards.names)) return ConversionIssue::kReadByRun;
    return StartTemporary(place, nullptr);
  }
  const struct stat& st = place.st;
  if (isInput(st)) return ConversionIssue::kSameFile;
  if (S_ISDIR(st.st_mode)) return Failed(EISDIR);
  if (S_ISREG(st.st_mode)) {
    if (guarded(FileKey{st.st_dev, st.st_ino}, guards.files)) return ConversionIssue::kReadByRun;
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
  const Guards& guards = TheGuards();

  Place place;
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
  if (auto it = guards.files.find(FileKey{st.st_dev, st.st_ino});
      it != guards.files.end() && it->second < guards.inputsFrom) {
    details_.guarded = it->second;
    return ConversionIssue::kReadByRun;
  }
  if (OthersInSticky(place.directoryStat, st)) return Unsafe(UnsafeOutput::kOthersFile);
  if (faccessat(place.directory.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failed(errno);
  }
  if (!backupSuffix.empty()) {
    backupName_ = place.name + backupSuffix;
    details_.backup = Joined(place.directoryText, backupName_);
    if (ConversionIssue issue = CheckBackup(place); issue != ConversionIssue::kNone) {
      details_.inBackup = true;
      backupName_.clear();
      return issue;
    }
  }
  const ConversionIssue started = StartTemporary(place, &st);
  if (started == ConversionIssue::kNone) {
    original_ = input;
    originalFd_ = place.object.Release();
  }
  return started;
}

// Whether NAME+SUFFIX may be replaced by the original, as an output would be judged.
ConversionIssue OutputFile::CheckBackup(const Place& place) {
  const Guards& guards = TheGuards();
  const int directory = place.directory.get();
  auto guarded = [this](const auto& key, const auto& map) {
    auto it = map.find(key);
    if (it == map.end()) return false;
    details_.guarded = it->second;
    return true;
  };
  if (backupName_.size() > NAME_MAX) {
    error_ = ENAMETOOLONG;
    return ConversionIssue::kOpenOutput;
  }
  NameKey name{place.directoryStat.st_dev, place.directoryStat.st_ino, backupName_};
  if (guarded(name, guards.names)) return ConversionIssue::kReadByRun;
  struct stat st;
  if (fstatat(directory, backupName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return ConversionIssue::kNone;
    error_ = errno;
    return ConversionIssue::kOpenOutput;
  }
  if (S_ISDIR(st.st_mode)) {
    error_ = EISDIR;
    return ConversionIssue::kOpenOutput;
  }
  if (S_ISREG(st.st_mode) && guarded(FileKey{st.st_dev, st.st_ino}, guards.files)) {
    return ConversionIssue::kReadByRun;
  }
  if (OthersInSticky(place.directoryStat, st)) {
    details_.unsafe = UnsafeOutput::kOthersFile;
    return ConversionIssue::kUnsafeOutput;
  }
  return ConversionIssue::kNone;
}

// Whether name_ still holds the file being converted in place as it was when opened: not
// replaced (by another run, by an editor's save) nor written since. Otherwise the
// conversion is of content that is no longer there, and its backup would not be the
// original.
bool OutputFile::OriginalUnchanged() const {
  struct stat now;
  return fstatat(directory_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(now, original_) && now.st_size == original_.st_size &&
         now.st_mtim.tv_sec == original_.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == original_.st_mtim.tv_nsec;
}

// The original, the file opened rather than whatever its name leads to by now, linked
// under a temporary name and renamed over NAME+SUFFIX. Signals are held by the caller.
bool OutputFile::MakeBackup() {
  std::string temp = TemporaryName(backupName_);
  const std::string opened = "/proc/self/fd/" + std::to_string(originalFd_);
  int linked = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    RandomLetters(temp.data() + temp.size() - kRandomLetters, kRandomLetters);
    linked = linkat(AT_FDCWD, opened.c_str(), directory_, temp.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc only the descriptor itself can be linked, which needs privilege.
    if (linked != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      linked = linkat(originalFd_, "", directory_, temp.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0 || errno != EEXIST) break;
  }
  if (linked != 0 || renameat(directory_, temp.c_str(), directory_, backupName_.c_str()) != 0) {
    error_ = errno;
    if (linked == 0) unlinkat(directory_, temp.c_str(), 0);
    details_.inBackup = true;
    return false;
  }
  // Still there when NAME+SUFFIX already was a link to the original: rename leaves both.
  unlinkat(directory_, temp.c_str(), 0);
  return true;
}

ConversionIssue OutputFile::StartTemporary(Place& place, const struct stat* replaced) {
  // .NAME.wordgrist-XXXXXX, NAME cut short where the whole would pass the name limit.
  const size_t room = NAME_MAX - 1 - (sizeof kTemporaryTag - 1) - kRandomLetters;
  tempName_.assign(1, '.');
  tempName_.append(place.name, 0, room).append(kTemporaryTag).append(kRandomLetters, 'X');
  tempPath_ = Joined(place.directoryText, tempName_);
  const int directory = place.directory.get();
  // A replacement starts private and gets its permissions before any byte is written; a
  // new file gets what the directory and the umask give any new file.
  const mode_t mode = replaced != nullptr ? 0600 : 0666;
  int made = 0;
  {
    SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      RandomLetters(tempName_.data() + tempName_.size() - kRandomLetters, kRandomLetters);
      fd_ = openat(directory, tempName_.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    made = errno;
    if (fd_ >= 0) {
      std::copy(tempName_.end() - kRandomLetters, tempName_.end(),
                tempPath_.end() - kRandomLetters);
      slot_ = TakePendingSlot(directory, tempName_.c_str(), tempPath_.c_str());
    }
  }
  if (fd_ < 0) {
    details_.temporaryFailed = true;
    error_ = made;
    return ConversionIssue::kOpenOutput;
  }
  directory_ = place.directory.Release();
  name_ = place.name;
  temporary_ = true;
  replacing_ = replaced != nullptr;
  if (replacing_ && !TakeOver(*replaced, place.object.get())) {
    error_ = errno;
    Abort();
    return ConversionIssue::kOpenOutput;
  }
  if (replacing_) CompareWith(*replaced);
  return ConversionIssue::kNone;
}

bool OutputFile::TakeOver(const struct stat& replaced, int replacedFd) {
  struct stat now;
  if (fstat(fd_, &now) != 0) return false;
  if (now.st_uid != replaced.st_uid || now.st_gid != replaced.st_gid) {
    // Where the owner cannot be given away, the group may still be one of the process's.
    if (fchown(fd_, replaced.st_uid, replaced.st_gid) != 0) {
      (void)fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid);
    }
    if (fstat(fd_, &now) != 0) return false;
    details_.ownerLost = now.st_uid != replaced.st_uid;
    details_.groupLost = now.st_gid != replaced.st_gid;
    details_.uidWas = replaced.st_uid;
    details_.gidWas = replaced.st_gid;
    details_.uidNow = now.st_uid;
    details_.gidNow = now.st_gid;
  }
  // The bits would hand the new content the privileges the old one was trusted with.
  mode_t mode = replaced.st_mode & 07777;
  details_.setIdCleared = mode & (S_ISUID | S_ISGID);
  mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  // Without its ACL the mode's group bits would be the ACL's mask, giving the owning
  // group what only named users had: better no access than the wrong one.
  details_.aclError = CopyAccessAcl(replacedFd, fd_);
  if (details_.aclError != 0) mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
  return fchmod(fd_, mode) == 0;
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
  if (consumer_) {
    if (!consumer_(data, size)) return false;
    written_ += size;
    return true;
  }
  if (unchanged_.active()) {
    if (unchanged_.Same(data, size)) return true;
    if (!unchanged_.CopyPrefix([this](const char* d, size_t n) { return WriteAll(d, n); })) {
      if (error_ == 0) error_ = errno;
      return false;
    }
  }
  // Only a temporary is known to be a new regular file that this run alone appends to.
  if (temporary_) ahead_.Before(fd_, written_, size);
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
  if (originalFd_ >= 0) close(originalFd_);
  originalFd_ = -1;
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
  if (fd_ < 0) return false;
  bool ok = Flush();
  if (ok && unchanged_.Complete()) {
    details_.unchanged = true;
    Abort();
    settled_ = true;
    return true;
  }
  // The output stopped short of the file it replaces: what it held back is written now.
  if (ok && unchanged_.active() &&
      !unchanged_.CopyPrefix([this](const char* d, size_t n) { return WriteAll(d, n); })) {
    if (error_ == 0) error_ = errno;
    ok = false;
  }
  if (!ok) {
    Abort();
    return false;
  }
  if (temporary_) ahead_.Trim(fd_, written_);
  return true;
}

bool OutputFile::FlushToDisk() {
  if (settled_) return true;
  if (fd_ < 0) return false;
  bool ok = true;
  // A name is given only to content that is on the disk, whether it replaces old content
  // or is new: after a crash the name holds what it held before or the whole output.
  if (temporary_ && !FlushFileToDisk(fd_)) {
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
  if (temporary_) {
    SignalsHeld held;
    if (originalFd_ >= 0 && !OriginalUnchanged()) {
      details_.unsafe = UnsafeOutput::kChangedMeanwhile;
      ok = false;
    } else if (!backupName_.empty() && !MakeBackup()) {
      ok = false;
    } else if (renameat(directory_, tempName_.c_str(), directory_, name_.c_str()) != 0) {
      error_ = errno;
      ok = false;
    } else {
      GiveBackPendingSlot(slot_);
      temporary_ = false;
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
  tempName_.clear();
  tempPath_.clear();
  return true;
}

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

void OutputFile::Abort() {
  Close();
  consumer_ = nullptr;
  used_ = 0;
  unchanged_.Stop();
  finished_ = false;
  if (temporary_) {
    SignalsHeld held;
    GiveBackPendingSlot(slot_);
    unlinkat(directory_, tempName_.c_str(), 0);
    temporary_ = false;
  }
  CloseDirectory();
  tempName_.clear();
  tempPath_.clear();
}

}  // namespace wordgrist
