// OutputFile: where a conversion writes, so that no output looks complete when it is not,
// no file the run reads is written, and no output lands where its user could not have
// written it.
//
// Finding the output. The path is walked one name at a time, from one open directory to
// the next, symbolic links included (at most 40). In a sticky world-writable directory
// (such as /tmp) a link is followed, and a FIFO or a regular file written, only when it
// belongs to the process's effective user or to the directory's owner: the kernel's
// protected_symlinks, protected_fifos and protected_regular rules, applied whatever the
// system's settings, so that another user's link or file planted there cannot make the
// program write where it was not meant to. /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N, also reached through links, name a descriptor the process was
// started with: it is written at its position, and one that was not open is refused.
//
// Writing a regular file. A new or existing regular file is written to a temporary
// `.NAME.wordgrist-XXXXXX` in the directory found, and renamed over NAME in that same
// directory (renameat) only by Commit(), after every write, flush and close succeeded;
// otherwise the temporary is removed and an existing file stays as it was, as does a
// hard link to it. A symbolic link keeps pointing where it did: the file it leads to is
// replaced. An existing file is replaced only when the process may write it (as `>>`
// would be refused, a read-only file is). The replacement keeps the file's owner and
// group where the process may set them (details() says what was lost), its permission
// bits but set-user-ID and set-group-ID, which are always cleared, and its POSIX access
// ACL, copied before any byte is written; where the ACL cannot be copied, group and
// others get no access. A new file gets the permissions of any new file in that
// directory. New or replacing, the temporary's data reach the disk before the rename,
// and the directory after it (disk_flush.h), so that after a power loss the name holds
// what it held before or the whole new file.
// An output that turns out to be the file it would replace, byte for byte, replaces
// nothing: the temporary is removed and the file keeps its inode and times
// (details().unchanged), with no backup made. While the output is still the same as
// the file's beginning, nothing is written to the temporary.
//
// Anything else that exists (a device such as /dev/null, a FIFO) is opened without
// following a link, checked to be what was found, and written directly.
//
// Refused, with nothing touched: an output that is the input itself (kSameFile), one of
// the files the run reads (GuardFiles, kReadByRun), a descriptor not open at start
// (kClosedDescriptor), and what the sticky-directory rules forbid (kUnsafeOutput).
//
// Converting in place (OpenInPlace), the output is the input itself, found as any output
// is found and replaced as any regular file is; only a guarded file that is no input
// (the dictionary) refuses it. Commit replaces it only while NAME is still the file that
// was opened, unchanged (device and inode, size and modification time): one that another
// run replaced, an editor saved over or a program wrote to meanwhile is left as it now
// is, the conversion discarded (kChangedMeanwhile in details().unsafe). A backup
// NAME+SUFFIX is made, if asked for, right before the rename: a hard link to the file
// opened (not to whatever NAME leads to by then) under a temporary name, renamed over
// NAME+SUFFIX, so that NAME exists throughout and the backup is the original file
// itself, with its owner, mode and times. The backup is refused as an output would be:
// if it would replace a file the run reads, another user's file in a sticky directory,
// or a directory.
//
//   OutputFile out(buffer);                      // buffer: kBufferSize bytes
//   if (out.Open(path, &inputStat) != ConversionIssue::kNone) { /* out.error(), details() */ }
//   out.Write(bytes, n) && ... && out.Commit();   // or out.Abort()
//   out.OpenInPlace(path, inputStat, ".bak");    // or converting path into itself
//
// Output is gathered in a fixed buffer and handed to the system in large writes; as a
// ByteSink, it is what the engines write to.
#ifndef WORDGRIST_CONVERSION_OUTPUT_FILE_H_
#define WORDGRIST_CONVERSION_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conversion/conversion_report.h"
#include "conversion/preallocation.h"
#include "conversion/unchanged_check.h"
#include "matching/byte_sink.h"

namespace wordgrist {

// Directories to flush once, after the renames of many outputs made in them.
class DirectorySyncs {
 public:
  DirectorySyncs() = default;
  ~DirectorySyncs();  // flushes what is left
  DirectorySyncs(const DirectorySyncs&) = delete;
  DirectorySyncs& operator=(const DirectorySyncs&) = delete;

  // Notes the directory open at fd (any kind of descriptor), once however often added.
  void Add(int directory);
  size_t size() const { return entries_.size(); }
  // Takes over the directories of other, which is left empty.
  void Take(DirectorySyncs& other);
  // Flushes them all, several at a time: the file system commits flushes that wait
  // together at once.
  void SyncAll();

 private:
  struct Entry {
    dev_t dev;
    ino_t ino;
    int fd;
  };
  std::vector<Entry> entries_;
};

class OutputFile : public ByteSink {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;

  // buffer: kBufferSize bytes that the output is gathered in, owned by the caller so
  // that a conversion allocates nothing and keeps it off the stack.
  explicit OutputFile(char* buffer) : ByteSink(buffer, kBufferSize) {}
  ~OutputFile() override;  // an output neither committed nor aborted is aborted

  // Prepares the output. input, when it describes a regular file, is compared with the
  // output's target: an output that is the input itself gives kSameFile and nothing is
  // touched. Returns kNone, or the issue (errno in error(), the rest in details()).
  // With makeFolders, each folder missing on the way is made (with the permissions of
  // any new folder there) and walked as any folder found.
  ConversionIssue Open(const char* path, const struct stat* input, bool makeFolders = false);

  // Prepares to replace the input at path, whose fstat is input, by its conversion; with
  // a backupSuffix the original is kept as NAME+SUFFIX. kUnsafeOutput (kChanged) when
  // the path no longer leads to that file, kNotRegular when it names a descriptor.
  ConversionIssue OpenInPlace(const char* path, const struct stat& input,
                              const std::string& backupSuffix);

  // Prepares an output that is no file: every piece of it goes to consume, in order (a
  // preview reads the output back). consume returning false fails the write.
  void OpenConsumer(std::function<bool(const char*, size_t)> consume);

  // Hands what is gathered to the system now, so that a reader of a pipe or a terminal
  // sees it. False on failure (errno in error()).
  bool FlushNow() { return Flush(); }

  // Flushes, closes and, for a temporary, renames it over the target. False on failure
  // (errno in error(), or details().unsafe kChangedMeanwhile); the temporary is then
  // removed. The same as Finish, then Publish.
  bool Commit();

  // Commit in two steps, so that many outputs can be finished on several threads and
  // take their names afterwards. Finish hands the rest to the system, flushes what must
  // reach the disk before the rename, and closes; Publish makes the backup and renames.
  // Each is false on failure (as Commit), the temporary removed.
  // Publish flushes the directory after a replacement, or leaves that to later, which
  // flushes each directory once for all the outputs in it.
  bool Finish();
  bool Publish(DirectorySyncs* later);
  // Finish in two steps, so that a flush to the disk can wait on another thread: Complete
  // hands the rest to the system, FlushToDisk flushes what must reach the disk and closes.
  bool Complete();
  bool FlushToDisk();

  // Discards the output: a temporary is removed; a direct output is closed as it is.
  void Abort();

  int error() const { return error_; }
  // Whether Open failed creating the temporary beside the output (the directory, not
  // the output, refused).
  bool TemporaryFailed() const { return details_.temporaryFailed; }
  // Why Open refused, and after Commit what the replacement could not keep.
  const OutputDetails& details() const { return details_; }
  uint64_t written() const { return written_ + unchanged_.held() + used_; }

  // The temporary file being written at this moment, as a path for messages, or null.
  static const char* PendingTemporary();
  // Removes that temporary, relative to its directory's descriptor. Safe to call from a
  // signal handler: what a handler must do before the process dies.
  static void RemovePendingTemporary();

  // The files this run reads (inputs and dictionary files), by path, established before
  // the first conversion. Open refuses an output that would replace or write into one of
  // them: one that is the same file (device and inode, links followed), or that does not
  // exist yet but whose path leads to the same name in the same directory. kReadByRun
  // then, details().guarded the index into paths. An empty list guards nothing.
  // paths[inputsFrom] on are the inputs, which a conversion in place may replace (the
  // files before them, the dictionary's, come first, so that a dictionary file that is
  // also an input is guarded as the dictionary).
  static void GuardFiles(const std::vector<std::string>& paths, size_t inputsFrom = SIZE_MAX);

  // The descriptors the process was started with, noted before it opened any file.
  // Until this is called every open descriptor counts as one.
  static void SetInheritedDescriptors(std::vector<int> open);
  static bool WasInherited(int fd);

  // The descriptor a name such as /dev/stdout, /dev/fd/N or /proc/self/fd/N stands
  // for, or -1 for any other path.
  static int NamedDescriptor(const std::string& path);

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  struct Place;
  // Forgets the output before, for a new Open.
  void Reset();
  // The issue of an output refused for errno error, or as unsafe for why.
  ConversionIssue Failed(int error);
  ConversionIssue Unsafe(UnsafeOutput why);
  // Walks path to where the output would go: kNone, or why it may not go there.
  ConversionIssue WalkTo(const char* path, Place& place, bool makeFolders);
  ConversionIssue StartTemporary(Place& place, const struct stat* replaced);
  ConversionIssue CheckBackup(const Place& place);
  bool OriginalUnchanged() const;
  bool MakeBackup();
  bool TakeOver(const struct stat& replaced, int replacedFd);
  void CompareWith(const struct stat& replaced);
  bool Flush();
  bool WriteAll(const char* data, size_t size);
  void Close();
  void CloseDirectory();

  int fd_ = -1;
  std::function<bool(const char*, size_t)> consumer_;  // OpenConsumer: in place of fd_
  int directory_ = -1;      // where the output's name is, while a temporary is pending
  bool temporary_ = false;  // fd_ writes tempName_, to be renamed to name_
  bool finished_ = false;   // Finish succeeded; Publish is next
  bool settled_ = false;    // Complete found nothing to flush or name
  bool replacing_ = false;  // an existing file is being replaced
  std::string name_;
  std::string tempName_;
  std::string tempPath_;    // tempName_ with the directory as the path spelt it
  std::string backupName_;  // NAME+SUFFIX in the output's directory, or empty
  int originalFd_ = -1;     // in place: the file converted (O_PATH), as it was opened
  struct stat original_ {};
  OutputDetails details_;
  int error_ = 0;
  uint64_t written_ = 0;
  Preallocation ahead_;  // for a temporary: space reserved ahead of written_
  // For a temporary replacing a file: the output so far is that file's beginning, and
  // not written yet.
  UnchangedCheck unchanged_;
  // Where a signal handler finds the temporary (output_file.cpp), or -1.
  int slot_ = -1;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_FILE_H_
