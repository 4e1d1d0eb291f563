// The limit of open descriptors a run over many files asks for.
//
// Many files are converted at a time only as far as the soft limit of open descriptors
// lets them wait for their renames (conversion/many_files.h), and the soft limit most
// sessions start with (1024) holds the window to a third of its size. The hard limit is
// the one the system sets; the soft one is the process's own to raise, as long-running
// programs do:
//
//   if (inputs.size() > 1) WidenDescriptorLimit(kGroupDescriptors);
//
// Only the program does this, never the library: a process that calls the library
// keeps the limits it set itself. The program starts no other program, so no child
// inherits the raised limit.
#ifndef WORDGRIST_DRIVER_DESCRIPTOR_LIMIT_H_
#define WORDGRIST_DRIVER_DESCRIPTOR_LIMIT_H_

#include <cstddef>

namespace wordgrist {

// Raises the soft limit of open descriptors to wanted, or to the hard limit when that
// is lower; a soft limit already as high is kept. Nothing is said when it cannot be
// raised: the window then narrows to what the limit allows.
void WidenDescriptorLimit(size_t wanted);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_DESCRIPTOR_LIMIT_H_
