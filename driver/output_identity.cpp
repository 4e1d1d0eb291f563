#include "driver/output_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "conversion/many_files.h"

namespace wordgrist {

OutputIdentity OutputIdentityOf(const std::string& path) {
  OutputIdentity place;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(path.c_str(), &target) != 0 ? errno == ENOENT : S_ISREG(target.st_mode)) {
      place.link = true;
    }
  }
  std::string normal = PathWithoutDots(path);
  if (normal.size() > 1) normal.pop_back();  // its last '/'
  // The deepest folder that exists, from the path's own folder upwards.
  std::string folder = normal, rest;
  while (true) {
    const size_t slash = folder.rfind('/');
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    rest = rest.empty() ? name : name + "/" + rest;
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    if (stat(folder.c_str(), &st) == 0) {
      place.key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + rest;
      return place;
    }
    if (errno != ENOENT || folder == "." || folder == "/") break;
  }
  place.key = "path " + normal;  // a folder that cannot be looked into: known by its path
  return place;
}

}  // namespace wordgrist
