// Converting many files at once: what a small file costs is mostly not its bytes but
// opening, flushing and renaming, so several are converted at a time, one to a thread,
// and their outputs flushed side by side rather than one after another.
//
//   std::vector<FileJob> jobs = {{"a.txt", "out/a.txt"}, {"b.txt", "out/b.txt"}};
//   std::vector<FileOutcome> outcomes(jobs.size());
//   converter.KonwertujMany(jobs.data(), jobs.size(), outcomes.data());
//
// The files and their outputs end as they would one Konwertuj after another, and each
// outcome is what LastConversion() would have said of it, told to the caller in the
// order of the jobs: every output is written to its temporary on a conversion thread,
// then flushed to the disk (where Konwertuj flushes) and renamed over its name on a
// thread that waits for it beside many others; each directory is flushed once for the
// renames in it. A job whose output is that of an earlier job (the same file in place,
// or one output named twice) starts once the earlier one has taken its name. An output
// that fails for want of room on the disk while others are being written beside it is
// converted again alone, once they have ended and before any other starts, so that it
// meets the disk as one conversion after another would have left it (its input is read
// again, which only a file's can be). At most
// kGroupFiles files are between their start and the report of their end, so that memory
// and open descriptors stay bounded; a run stopped by a signal may thus have converted
// some files after the last one it reported, never half of one.
#ifndef WORDGRIST_CONVERSION_MANY_FILES_H_
#define WORDGRIST_CONVERSION_MANY_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "conversion/conversion_report.h"

namespace wordgrist {

struct FileJob {
  std::string input;   // as Konwertuj opens it
  std::string output;  // the same as input when converting in place
  // The file output names, where the caller has just looked (in place: the input as the
  // run guarded it): spares looking at every output again before the first job starts,
  // which is the one thread's work while the others wait. Unset: looked at here.
  struct File {
    dev_t dev;
    ino_t ino;
  };
  std::optional<File> outputFile{};
};

struct FileOutcome {
  bool converted = false;
  ConversionReport report;
  double seconds = 0;  // the time its conversion took on its thread
};

// Files whose outputs wait together for their renames, at most. The files after the
// oldest unreported one wait for it, and a replaced file's flush to the disk takes
// milliseconds: a window of a few hundred files kept the threads of a tree converted
// in place idle half the time, one of 1024 a third of it; most files of a tree hold no
// descriptor once converted.
inline constexpr size_t kGroupFiles = 2048;

// Descriptors the window leaves to the rest of the process, and those counted for each
// file in it: a temporary holds its own and its directory's until its rename, and a
// third is kept to spare.
inline constexpr size_t kDescriptorsBesideGroup = 64;
inline constexpr size_t kDescriptorsPerGroupFile = 3;

// The limit of open descriptors under which the window holds kGroupFiles files; under
// a lower one it holds fewer, down to one.
inline constexpr size_t kGroupDescriptors =
    kDescriptorsBesideGroup + kDescriptorsPerGroupFile * kGroupFiles;

// path without its "." components and repeated '/', each name followed by one '/'
// ("./a//b" gives "a/b/", "/a/./b" gives "/a/b/"): how two jobs' outputs named alike are
// known to be one.
std::string PathWithoutDots(const std::string& path);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MANY_FILES_H_
