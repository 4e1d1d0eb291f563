/*
 * Decides through fnmatch which input paths pass, running through every pattern because a later
 * match overrides an earlier one.
 */
#include "driver/path_filter.h"

#include <fnmatch.h>

namespace wordgrist {

namespace {

bool Matches(const std::string& glob, const std::string& path) {
  if (fnmatch(glob.c_str(), path.c_str(), 0) == 0) return true;
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const char* rest = path.c_str() + slash + 1;
    // Skips empty components: doc//a.txt is tried as a.txt but not as /a.txt, and a trailing '/'
    // adds nothing.
    if (*rest != '\0' && *rest != '/' && fnmatch(glob.c_str(), rest, 0) == 0) return true;
  }
  return false;
}

}  // namespace

bool PassesFilters(const std::vector<PathFilter>& filters, const std::string& path) {
  if (filters.empty()) return true;
  bool passes = !filters.front().include;
  for (const PathFilter& filter : filters) {
    if (Matches(filter.glob, path)) passes = filter.include;
  }
  return passes;
}

}  // namespace wordgrist
