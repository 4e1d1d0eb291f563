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
  inputsFrom_ = inputsFrom;
  for (size_t i = 0; i < paths.size(); ++i) {
    OutputPlace place;
    // The run opens its inputs as the system does, whatever the sticky rule would say.
    if (!place.Walk(paths[i], /*protect=*/false)) continue;
    struct stat st;
    if (place.descriptor >= 0) {
      if (fstat(place.descriptor, &st) == 0 && S_ISREG(st.st_mode)) {
        files_.try_emplace(FileKey{st.st_dev, st.st_ino}, i);
      }
      continue;
    }
    if (place.exists && !S_ISREG(place.st.st_mode)) continue;
    if (place.exists) files_.try_emplace(FileKey{place.st.st_dev, place.st.st_ino}, i);
    names_.try_emplace(NameKey{place.directoryStat.st_dev, place.directoryStat.st_ino, place.name},
                       i);
  }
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
