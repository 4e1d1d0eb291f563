/*
 * Vets a backup name before conversion, then at commit compares the original's name with its
 * earlier stat and links the open file to the backup name. The functions share no state; each
 * resolves names relative to a directory descriptor the caller holds. Failures come back as
 * values, an issue with its details, false, or an errno number.
 */
#include "conversion/output/in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "conversion/output/temporary.h"

namespace wordgrist {

ConversionIssue CheckBackup(const OutputPlace& place, const std::string& backupName,
                            const RunFiles& files, OutputDetails& details, int& error) {
  const int directory = place.directory.get();
  // Tests the optional, not the number, so index 0 still counts as a match.
  auto guarded = [&details](std::optional<size_t> index) {
    if (!index) return false;
    details.guarded = *index;
    return true;
  };
  if (backupName.size() > NAME_MAX) {
    error = ENAMETOOLONG;
    return ConversionIssue::kOpenOutput;
  }
  if (guarded(files.GuardedName(place.directoryStat, backupName))) {
    return ConversionIssue::kReadByRun;
  }
  struct stat st;
  // A symlink is judged itself, since a rename replaces the link and not its target.
  if (fstatat(directory, backupName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return ConversionIssue::kNone;
    error = errno;
    return ConversionIssue::kOpenOutput;
  }
  // Renaming a file onto a directory would fail with EISDIR anyway; this reports it sooner.
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return ConversionIssue::kOpenOutput;
  }
  // Compares the file itself, which a hard link may give another name.
  if (S_ISREG(st.st_mode) && guarded(files.GuardedFile(st))) return ConversionIssue::kReadByRun;
  if (OthersInSticky(place.directoryStat, st)) {
    details.unsafe = UnsafeOutput::kOthersFile;
    return ConversionIssue::kUnsafeOutput;
  }
  return ConversionIssue::kNone;
}

// A failed stat, such as for a removed name, counts as changed.
bool OriginalUnchanged(int directory, const std::string& name, const struct stat& original) {
  struct stat now;
  return fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(now, original) && now.st_size == original.st_size &&
         now.st_mtim.tv_sec == original.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == original.st_mtim.tv_nsec;
}

int MakeBackup(int originalFd, int directory, const std::string& backupName) {
  std::string temp = TemporaryName(backupName);
  const std::string opened = "/proc/self/fd/" + std::to_string(originalFd);
  int linked = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Redraws only the trailing letters; EEXIST alone leads to another attempt.
    RandomLetters(temp.data() + temp.size() - kRandomLetters, kRandomLetters);
    linked = linkat(AT_FDCWD, opened.c_str(), directory, temp.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc only the descriptor itself can be linked, which needs privilege.
    if (linked != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      linked = linkat(originalFd, "", directory, temp.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0 || errno != EEXIST) break;
  }
  if (linked != 0 || renameat(directory, temp.c_str(), directory, backupName.c_str()) != 0) {
    // Saved first because unlinkat may overwrite errno.
    const int error = errno;
    if (linked == 0) unlinkat(directory, temp.c_str(), 0);
    return error;
  }
  // Still there when NAME+SUFFIX already was a link to the original: rename leaves both.
  unlinkat(directory, temp.c_str(), 0);
  return 0;
}

}  // namespace wordgrist
