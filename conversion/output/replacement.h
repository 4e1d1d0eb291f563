// What a file's replacement takes over from the file it replaces, before any byte of
// the new content is written: its owner and group where the process may set them, its
// permission bits but set-user-ID and set-group-ID, which are always cleared, and its
// POSIX access ACL; where the ACL cannot be copied, group and others get no access.
// What could not be kept is noted for a warning.
//
//   int fd = temp.Create(directory, name, 0600);          // private until it is taken over
//   if (!TakeOver(fd, replacedStat, replacedFd, details)) { /* errno */ }
#ifndef WORDGRIST_CONVERSION_OUTPUT_REPLACEMENT_H_
#define WORDGRIST_CONVERSION_OUTPUT_REPLACEMENT_H_

#include <sys/stat.h>

#include "conversion/conversion_report.h"

namespace wordgrist {

// fd: the replacement, open for writing; replaced: the replaced file's stat, and
// replacedFd a descriptor on it (O_PATH will do). Fills the owner, set-ID and ACL fields
// of details. False with errno set when the replacement's mode could not be set.
bool TakeOver(int fd, const struct stat& replaced, int replacedFd, OutputDetails& details);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_REPLACEMENT_H_
