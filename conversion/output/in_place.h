// Converting a file into itself: the file still being the one converted when its
// replacement takes the name, and the backup of the original.
//
// The replacement takes the name only while NAME is still the file that was opened,
// unchanged (device and inode, size and modification time): one that another run
// replaced, an editor saved over or a program wrote to meanwhile is left as it now is,
// and the conversion of content that is no longer there discarded.
//
// A backup NAME+SUFFIX is made right before the rename: a hard link to the file opened
// (not to whatever NAME leads to by then) under a temporary name, renamed over
// NAME+SUFFIX, so that NAME exists throughout and the backup is the original file
// itself, with its owner, mode and times. The backup is refused as an output would be:
// if it would replace a file the run reads, another user's file in a sticky directory,
// or a directory.
//
//   if (CheckBackup(place, "a.txt.bak", files, details, error) != kNone) ...   // at open
//   ...
//   if (OriginalUnchanged(directory, "a.txt", opened) &&
//       MakeBackup(originalFd, directory, "a.txt.bak") == 0) rename ...        // at commit
#ifndef WORDGRIST_CONVERSION_OUTPUT_IN_PLACE_H_
#define WORDGRIST_CONVERSION_OUTPUT_IN_PLACE_H_

#include <sys/stat.h>

#include <string>

#include "conversion/conversion_report.h"
#include "conversion/output/path_walk.h"
#include "conversion/output/run_files.h"

namespace wordgrist {

// Whether backupName, beside the file place found, may be replaced by the original:
// kNone, or the issue (with error or the details' guarded index and unsafe reason).
ConversionIssue CheckBackup(const OutputPlace& place, const std::string& backupName,
                            const RunFiles& files, OutputDetails& details, int& error);

// Whether name in directory still holds the file original describes, as it was then.
bool OriginalUnchanged(int directory, const std::string& name, const struct stat& original);

// Links the file open (O_PATH) at originalFd as backupName in directory, replacing what
// is there. 0, or the errno of what failed (nothing left behind). Signals are held by
// the caller, as the link is a temporary of its own.
int MakeBackup(int originalFd, int directory, const std::string& backupName);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_IN_PLACE_H_
