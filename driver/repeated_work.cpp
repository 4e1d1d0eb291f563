/*
 * Recognises regular files by device and inode, so that two paths to one file count as the same.
 * NoteInputs must run before the first conversion; EarlierInput then answers from its tables,
 * while Claim, and OutputClaimedBy for an unknown path, look at the disk when called.
 */
#include "driver/repeated_work.h"

#include <sys/stat.h>

namespace wordgrist {

namespace {

// The regular file a path leads to, links followed.
bool RegularFile(const std::string& path, std::pair<dev_t, ino_t>& key) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace

void RepeatedWork::NoteInputs(const std::vector<std::string>& inputs, const RunFiles& files) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    const RunFiles::Found* found = files.FoundInput(i);
    if (found == nullptr) continue;
    const FileKey key{found->dev, found->ino};
    // try_emplace keeps the index already there, so a third name for the file still leads to the
    // first.
    firstInput_.try_emplace(key, i);
    inputFile_.emplace(i, key);
  }
}

size_t RepeatedWork::EarlierInput(size_t index) const {
  auto file = inputFile_.find(index);
  if (file == inputFile_.end()) return 0;
  const size_t first = firstInput_.at(file->second);
  // If inputs 0 and 2 are one file, index 2 gives 1 and index 0 gives 0.
  return first < index ? first + 1 : 0;
}

const std::string* RepeatedWork::OutputClaimedBy(const std::string& output) const {
  if (auto it = outputByPath_.find(output); it != outputByPath_.end()) return &it->second;
  FileKey key;
  if (!RegularFile(output, key)) return nullptr;
  auto it = outputByFile_.find(key);
  return it == outputByFile_.end() ? nullptr : &it->second;
}

void RepeatedWork::Claim(const std::string& output, const std::string& input) {
  outputByPath_.try_emplace(output, input);
  FileKey key;
  if (RegularFile(output, key)) outputByFile_.try_emplace(key, input);
}

}  // namespace wordgrist
