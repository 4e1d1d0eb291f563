/*
 * Gathers the run's inputs: names from the command line first, then those from a list file, with
 * folders replaced by the regular files below them when the run is recursive. A list that fails
 * ends the collecting before any input is added. A folder that fails is reported and remembered,
 * and the walk goes on with the rest. Path filters are applied as names are added to inputs.
 */
#include "driver/input_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "driver/command_line.h"
#include "driver/diagnostics.h"
#include "driver/path_filter.h"

namespace wordgrist {

namespace {

std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // Avoids a doubled slash: "a/" and "b" give "a/b", as "a" and "b" do.
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

struct Entry {
  std::string name;
  unsigned char type;  // DT_DIR, DT_REG, ...; DT_UNKNOWN until looked at
};

// Walks folders depth first, appending to the caller's vector; failed() stays true once any folder
// could not be read.
class FolderWalk {
 public:
  explicit FolderWalk(std::vector<std::string>& inputs) : inputs_(inputs) {}

  bool failed() const { return failed_; }

  // Walks a folder named as an input, followed even when the name is a link.
  void Enter(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Failed(name, errno);
      return;
    }
    Walk(fd, name, "");
  }

  // Walks the folder open at fd (taken over), shown as shown, whose path under the
  // named folder is relative.
  void Walk(int fd, const std::string& shown, const std::string& relative) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      Failed(shown, errno);
      // fdopendir takes the descriptor over only when it succeeds.
      close(fd);
      return;
    }
    std::vector<Entry> entries;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is zeroed before each call.
    errno = 0;
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name != "." && name != "..") entries.push_back({name, d->d_type});
      errno = 0;
    }
    if (errno != 0) Failed(shown, errno);
    // Makes the order of the inputs independent of how the file system lists them.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (Entry& entry : entries) {
      if (entry.type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd(dir), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // DT_LNK stands here for whatever is neither folder nor regular file; such entries are
        // passed over below.
        entry.type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      const std::string path = Joined(shown, entry.name);
      // For a/b.c below the named folder src, path is "src/a/b.c", the input's name, and under is
      // "a/b.c", which the filters see.
      const std::string under = Joined(relative, entry.name);
      if (entry.type == DT_REG) {
        // Filters are asked about files only; a folder is entered whatever its name.
        if (PassesFilters(Options.pathFilters, under)) inputs_.push_back(path);
      } else if (entry.type == DT_DIR) {
        // O_NOFOLLOW: a link put in the folder's place since readdir is not entered.
        const int sub =
            openat(dirfd(dir), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          Failed(path, errno);
          continue;
        }
        // dir stays open meanwhile, as later entries are opened relative to it, so each level of
        // nesting holds a descriptor.
        Walk(sub, path, under);
      }
    }
    // Closes fd as well.
    closedir(dir);
  }

 private:
  void Failed(const std::string& folder, int error) {
    ReportProblem(FileSubject(folder),
                  SystemReason(error, "cannot be read") + "; the files in it are not converted");
    failed_ = true;
  }

  std::vector<std::string>& inputs_;
  bool failed_ = false;
};

// A list's names, each closed by separator (the last one perhaps not). False when it
// cannot be opened or read, which has been said.
bool ReadList(const std::string& list, char separator, std::vector<std::string>& names) {
  const std::string path = InputPath(list);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ReportProblem(FileSubject(list), SystemReason(errno, "cannot be opened") +
                                         "; the list of inputs is not read, nothing converted");
    return false;
  }
  char* line = nullptr;
  size_t room = 0;
  ssize_t n;
  errno = 0;
  // getdelim enlarges and reuses line, counts the separator in n, and returns -1 both at the end
  // and on an error.
  while ((n = getdelim(&line, &room, separator, file)) >= 0) {
    std::string name(line, static_cast<size_t>(n));
    if (!name.empty() && name.back() == separator) name.pop_back();
    // Empty names, as from blank lines, are dropped.
    if (!name.empty()) names.push_back(std::move(name));
    errno = 0;
  }
  // Saved before free and fclose, which may change errno.
  const int error = std::ferror(file) ? errno : 0;
  std::free(line);
  std::fclose(file);
  if (error != 0) {
    ReportProblem(FileSubject(list), SystemReason(error, "cannot be read") +
                                         "; the list of inputs is not read, nothing converted");
    return false;
  }
  return true;
}

}  // namespace

InputsRead CollectInputs(int argc, const char* const argv[], std::vector<std::string>& inputs) {
  std::vector<std::string> named;
  // GetFirstNr gives the argument index of the next input, and 0 ends them.
  for (int n; (n = GetFirstNr()) != 0;) {
    if (n < argc) named.emplace_back(argv[n]);
  }
  if (Options.filesFrom &&
      !ReadList(*Options.filesFrom, Options.filesFromNul ? '\0' : '\n', named)) {
    return InputsRead::kListFailed;
  }
  FolderWalk walk(inputs);
  for (const std::string& name : named) {
    struct stat st;
    // stat follows links, so a named link to a folder is walked, unlike links met inside one. A
    // name that stat fails on is kept as an ordinary input.
    if (Options.recursive && name != "-" && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      walk.Enter(name);
      continue;
    }
    // Here the filters see the name as it was given, not a path relative to a folder.
    if (PassesFilters(Options.pathFilters, name)) inputs.push_back(name);
  }
  return walk.failed() ? InputsRead::kFolderFailed : InputsRead::kAll;
}

}  // namespace wordgrist
