#include "driver/repeated_work.h"

#include <sys/stat.h>

#include "driver/command_line.h"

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

void RepeatedWork::NoteInputs(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    FileKey key;
    if (!InputMask.Contains(i) || !RegularFile(InputPath(argv[i]), key)) continue;
    firstInput_.try_emplace(key, i);
    inputFile_.emplace(i, key);
  }
}

int RepeatedWork::EarlierInput(int position) const {
  auto file = inputFile_.find(position);
  if (file == inputFile_.end()) return 0;
  const int first = firstInput_.at(file->second);
  return first < position ? first : 0;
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
