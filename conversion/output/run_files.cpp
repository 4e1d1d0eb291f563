#include "conversion/output/run_files.h"

#include <fcntl.h>

#include <algorithm>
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

void RunFiles::Guard(const std::vector<std::string>& paths, size_t inputsFrom) {
  files_.clear();
  names_.clear();
  found_.assign(paths.size(), std::nullopt);
  inputsFrom_ = inputsFrom;
  std::unordered_map<std::string, FileKey> directories;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (GuardRegular(paths[i], i, directories)) continue;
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

bool RunFiles::GuardRegular(const std::string& path, size_t index,
                            std::unordered_map<std::string, FileKey>& directories) {
  // A descriptor's name, a link, or anything but a regular file: walked.
  if (NamedDescriptor(path) >= 0) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
