// --include and --exclude: which inputs a run converts.
//
// A pattern matches a path when it matches the whole path, or a trailing part of it that
// starts right after a '/' (so `*.txt` and `a.txt` match `doc/a.txt`, and `doc/*` matches
// `doc/a.txt` and `src/doc/b/c.txt`). '*', '?' and '[...]' match any byte, '/' and a
// leading '.' too, and '\' quotes the byte after it (fnmatch without flags). Of all the
// patterns, in the order given, the last that matches decides; when none matches, a
// path is converted unless the first pattern is an --include.
#ifndef WORDGRIST_DRIVER_PATH_FILTER_H_
#define WORDGRIST_DRIVER_PATH_FILTER_H_

#include <string>
#include <vector>

#include "driver/run_options.h"

namespace wordgrist {

// Whether a path (under its folder, or an input's name as given) is to be converted.
bool PassesFilters(const std::vector<PathFilter>& filters, const std::string& path);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PATH_FILTER_H_
