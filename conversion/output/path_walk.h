// OutputPlace: where a path leads, found one name at a time, from one open directory to
// the next, symbolic links included (at most 40), so that what is checked is what is
// then written and no name is looked up twice.
//
// In a sticky world-writable directory (such as /tmp) a link is followed only when it
// belongs to the process's effective user or to the directory's owner (OthersInSticky):
// the kernel's protected_symlinks rule, applied whatever the system's settings, so that
// another user's link planted there cannot make the program write where it was not meant
// to. The same rule for FIFOs and regular files is the caller's, which knows what it
// will do with what was found. /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N,
// also reached through links, name a descriptor (NamedDescriptor), not a file.
// The folders before the last name are entered in one lookup that refuses any link,
// where the system has it; a path with a link is walked one name at a time.
//
//   OutputPlace place;
//   if (!place.Walk(path, /*protect=*/true)) { /* place.error, or place.refusedLink */ }
//   if (place.descriptor >= 0) ...            // a descriptor's name
//   else if (!place.exists) ...               // place.name is free in place.directory
//   else ...                                  // place.object, place.st: what is there
#ifndef WORDGRIST_CONVERSION_OUTPUT_PATH_WALK_H_
#define WORDGRIST_CONVERSION_OUTPUT_PATH_WALK_H_

#include <sys/stat.h>

#include <string>

#include "conversion/output/descriptor.h"

namespace wordgrist {

struct OutputPlace {
  int descriptor = -1;   // the path names this descriptor
  Descriptor directory;  // O_PATH, where name is
  struct stat directoryStat {};
  std::string directoryText;  // the directory as the path spelt it, for messages
  std::string name;
  bool exists = false;
  Descriptor object;  // O_PATH on what exists under the name
  struct stat st {};
  std::string refusedLink;  // a link the sticky-directory rule did not let through
  int error = 0;

  // Walks path; false with error (or refusedLink) set when it leads nowhere usable.
  // protect applies the sticky-directory rule to links; makeFolders makes each missing
  // folder on the way, which the walk then enters as any folder it finds.
  bool Walk(const std::string& path, bool protect, bool makeFolders = false);

 private:
  bool Fail(int e);
  bool OpenRoot(bool absolute);
};

// The kernel's rule for a sticky world-writable directory: what another user put there
// is not followed or written, unless that user also owns the directory.
bool OthersInSticky(const struct stat& directory, const struct stat& entry);

bool SameFile(const struct stat& a, const struct stat& b);

// name in directory, as a path for messages.
std::string Joined(const std::string& directory, const std::string& name);

// The descriptor a name such as /dev/stdout, /dev/fd/N or /proc/self/fd/N stands for,
// or -1 for any other path.
int NamedDescriptor(const std::string& path);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_PATH_WALK_H_
