// Disk flushes: what makes an output that took its name survive a crash or a power loss.
//
// A temporary's data are flushed before it is renamed to the output's name, and the
// directory after the rename, so that after a crash the name holds either what it held
// before or the whole new output, never an empty or a partial one. Every flush an output
// makes goes through these two calls, so that they can be gathered (one directory flush
// for many outputs) in one place.
//
//   if (!FlushFileToDisk(fd)) { /* errno: the output must not take its name */ }
//   renameat(directory, temporary, directory, name);
//   FlushDirectoryToDisk(directory);
#ifndef WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
#define WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_

namespace wordgrist {

// The data and size of the file open at fd, on the disk; false with errno set.
bool FlushFileToDisk(int fd);

// The entries of the directory open (O_PATH or otherwise) at directory, on the disk. A
// directory that cannot be flushed leaves a rename done in it as durable as its file
// system makes it, which is no reason to fail the output: nothing is returned.
void FlushDirectoryToDisk(int directory);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_DISK_FLUSH_H_
