#include "conversion/output/run_files.h"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "conversion/output/path_walk.h"

namespace wordgrist {

size_t RunFiles::KeyHash::operator()(const FileKey& k) const {
  return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 0x9e3779b97f4a7c15u ^
                               static_cast<uint64_t>(k.dev));
}

size_t RunFiles::KeyHash::operator()(const NameKey& k) const {
  return (*this)(FileKey{k.dev, k.ino}) ^ std::hash<std::string>()(k.name);
}

namespace {

// Paths looked at together, at most: their lstats are held until they are noted.
constexpr size_t kLookedAtOnce = 16384;
// Paths a thread is started for, at least, and the threads at most: a lstat takes a
// microsecond or two, a thread's start some tens.
constexpr size_t kPathsPerThread = 1024;
constexpr unsigned kLookingThreads = 8;

// The lstat of each of paths[from, from + count) that is a regular file and no
// descriptor's name, into st[0, count), with regular[i] saying whether it is; on up to
// threads threads.
void LookAt(const std::vector<std::string>& paths, size_t from, size_t count, unsigned threads,
            std::vector<struct stat>& st, std::vector<char>& regular) {
  auto look = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const std::string& path = paths[from + i];
      regular[i] =
          NamedDescriptor(path) < 0 && lstat(path.c_str(), &st[i]) == 0 && S_ISREG(st[i].st_mode);
    }
  };
  const size_t parts = std::clamp<size_t>(count / kPathsPerThread, 1,
                                          std::min(std::max(threads, 1u), kLookingThreads));
  std::vector<std::thread> started;
  size_t begin = 0;
  {
    // Signals are for the calling thread, whose handler knows what the others are doing.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      for (size_t part = 1; part < parts; ++part) {
        const size_t end = count * part / parts;
        started.emplace_back(look, begin, end);
        begin = end;
      }
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the calling thread looks at the rest.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  look(begin, count);
  for (std::thread& thread : started) thread.join();
}

}  // namespace

void RunFiles::Guard(const std::vector<std::string>& paths, size_t inputsFrom, unsigned threads) {
  files_.clear();
  names_.clear();
  found_.assign(paths.size(), std::nullopt);
  inputsFrom_ = inputsFrom;
  std::unordered_map<std::string, FileKey> directories;
  const size_t looked = std::min(paths.size(), kLookedAtOnce);
  std::vector<struct stat> lstats(looked);
  std::vector<char> regular(looked);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i % kLookedAtOnce == 0) {
      LookAt(paths, i, std::min(looked, paths.size() - i), threads, lstats, regular);
    }
    const size_t at = i % kLookedAtOnce;
    if (regular[at] && GuardRegular(paths[i], lstats[at], i, directories)) continue;
    OutputPlace place;
    // The run opens its inputs as the system does, whatever the sticky rule would say.
    if (!place.Walk(paths[i], /*protect=*/false)) continue;
    struct stat st;
    if (place.descriptor >= 0) {
      if (fstat(place.descriptor, &st) == 0 && S_ISREG(st.st_mode)) Note(st, i);
      continue;
    }
    if (place.exists && !S_ISREG(place.st.st_mode)) continue;
    if (place.exists) Note(place.st, i);
    names_.try_emplace(NameKey{place.directoryStat.st_dev, place.directoryStat.st_ino, place.name},
                       i);
  }
}

bool RunFiles::GuardRegular(const std::string& path, const struct stat& st, size_t index,
                            std::unordered_map<std::string, FileKey>& directories) {
  // Links on the way to the directory are followed by stat as a walk follows them; the
  // file's own name is no link.
  const size_t slash = path.rfind('/');
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string directory = nameAt == 0 ? "." : slash == 0 ? "/" : path.substr(0, slash);
  auto known = directories.find(directory);
  if (known == directories.end()) {
    struct stat dir;
    if (stat(directory.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
    known = directories.emplace(directory, FileKey{dir.st_dev, dir.st_ino}).first;
  }
  Note(st, index);
  names_.try_emplace(NameKey{known->second.dev, known->second.ino, path.substr(nameAt)}, index);
  return true;
}

void RunFiles::Note(const struct stat& st, size_t index) {
  files_.try_emplace(FileKey{st.st_dev, st.st_ino}, index);
  found_[index] = Found{st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)};
}

const RunFiles::Found* RunFiles::FoundInput(size_t input) const {
  if (inputsFrom_ > found_.size() || input >= found_.size() - inputsFrom_) return nullptr;
  const std::optional<Found>& found = found_[inputsFrom_ + input];
  return found ? &*found : nullptr;
}

std::optional<size_t> RunFiles::GuardedFile(const struct stat& st) const {
  auto it = files_.find(FileKey{st.st_dev, st.st_ino});
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::optional<size_t> RunFiles::GuardedName(const struct stat& directory,
                                            const std::string& name) const {
  auto it = names_.find(NameKey{directory.st_dev, directory.st_ino, name});
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

void RunFiles::NoteInherited(std::vector<int> open) {
  std::sort(open.begin(), open.end());
  inherited_ = std::move(open);
  inheritedKnown_ = true;
}

bool RunFiles::WasInherited(int fd) const {
  if (!inheritedKnown_) return fcntl(fd, F_GETFD) != -1;
  return std::binary_search(inherited_.begin(), inherited_.end(), fd);
}

}  // namespace wordgrist
