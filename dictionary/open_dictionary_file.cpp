#include "dictionary/open_dictionary_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace wordgrist {

LoadIssue OpenDictionaryFile(const char* path, std::FILE*& file, int& error) {
  error = 0;
  // Read-only: a dictionary installed without write permission must load all the same.
  file = std::fopen(path, "rb");
  if (file == nullptr) {
    error = errno;
    return LoadIssue::kOpenFailed;
  }
  struct stat st;
  const int fd = fileno(file);
  if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && isatty(fd) != 1) {
    std::fclose(file);
    file = nullptr;
    return LoadIssue::kEndless;
  }
  return LoadIssue::kNone;
}

}  // namespace wordgrist
