// OutputFile: where a conversion writes, so that no output looks complete when it is not,
// no file the run reads is written, and no output lands where its user could not have
// written it.
//
// Finding the output. The path is walked as path_walk.h tells. In a sticky
// world-writable directory (such as /tmp) a FIFO or a regular file is written only when
// it belongs to the process's effective user or to the directory's owner, as a link
// there is followed: the kernel's protected_fifos and protected_regular rules, applied
// whatever the system's settings. A name of a descriptor (/dev/stdout, /dev/fd/N, ...)
// is written at its position when the process was started with it (RunFiles), and
// refused when it was not.
//
// Writing a regular file. A new or existing regular file is written to a temporary
// (temporary.h) in the directory found, and renamed over NAME in that same directory
// only by Commit(), after every write, flush and close succeeded; otherwise the
// temporary is removed and an existing file stays as it was, as does a hard link to it.
// A symbolic link keeps pointing where it did: the file it leads to is replaced. An
// existing file is replaced only when the process may write it (as `>>` would be
// refused, a read-only file is), and its replacement takes over its owner, mode and ACL
// before any byte is written (replacement.h; details() says what was lost). A new file
// gets the permissions of any new file in that directory. New or replacing, the
// temporary's data reach the disk before the rename, and the directory after it
// (disk_flush.h), so that after a power loss the name holds what it held before or the
// whole new file.
// An output that turns out to be the file it would replace, byte for byte, replaces
// nothing: the temporary is removed and the file keeps its inode and times
// (details().unchanged), with no backup made. While the output is still the same as
// the file's beginning, the temporary is not even made (unchanged_check.h): it is made,
// and the equal beginning copied into it from the file, at the first byte that differs,
// so that an output that turns out the same never touches the directory. Where the
// temporary cannot be made then, the output fails as though Open had failed
// (OpenFailed()).
//
// Anything else that exists (a device such as /dev/null, a FIFO) is opened without
// following a link, checked to be what was found, and written directly.
//
// Refused, with nothing touched: an output that is the input itself (kSameFile), one of
// the files the run reads (RunFiles::Guard, kReadByRun), a descriptor not open at start
// (kClosedDescriptor), and what the sticky-directory rules forbid (kUnsafeOutput).
//
// Converting in place (OpenInPlace), the output is the input itself, found as any output
// is found and replaced as any regular file is; only a guarded file that is no input
// (the dictionary) refuses it. Commit replaces it only while NAME is still the file that
// was opened, and makes the backup NAME+SUFFIX if asked for (in_place.h); an input
// changed meanwhile is left as it now is (kChangedMeanwhile in details().unsafe).
//
//   OutputFile out(buffer, &files);               // buffer: kBufferSize bytes
//   if (out.Open(path, &inputStat) != ConversionIssue::kNone) { /* out.error(), details() */ }
//   out.Write(bytes, n) && ... && out.Commit();   // or out.Abort()
//   out.OpenInPlace(path, inputStat, ".bak");     // or converting path into itself
//
// Output is gathered in a fixed buffer and handed to the system in large writes; as a
// ByteSink, it is what the engines write to.
#ifndef WORDGRIST_CONVERSION_OUTPUT_OUTPUT_FILE_H_
#define WORDGRIST_CONVERSION_OUTPUT_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "conversion/conversion_report.h"
#include "conversion/output/directory_syncs.h"
#include "conversion/output/disk_flush.h"
#include "conversion/output/preallocation.h"
#include "conversion/output/run_files.h"
#include "conversion/output/temporary.h"
#include "conversion/output/unchanged_check.h"
#include "matching/byte_sink.h"

namespace wordgrist {

struct OutputPlace;  // conversion/output/path_walk.h

class OutputFile : public ByteSink {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;

  // buffer: kBufferSize bytes that the output is gathered in, owned by the caller so
  // that a conversion allocates nothing and keeps it off the stack. files: the run's
  // files, which outlive this; null guards nothing and takes every open descriptor for
  // one the process was started with.
  OutputFile(char* buffer, const RunFiles* files);
  ~OutputFile() override;  // an output neither committed nor aborted is aborted
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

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
  // After Complete: whether FlushToDisk has a temporary to flush, which waits for the
  // disk, rather than only a descriptor to close.
  bool WaitsForDisk() const { return temporary_.pending(); }

  // Discards the output: a temporary is removed; a direct output is closed as it is.
  void Abort();

  int error() const { return error_; }
  // Whether Open failed creating the temporary beside the output (the directory, not
  // the output, refused).
  bool TemporaryFailed() const { return details_.temporaryFailed; }
  // Whether the output failed making its temporary or handing it the replaced file's
  // owner and mode, at Open or, for a replacement put off until the output differed,
  // while writing: a failure to say as one to open the output, not to write it.
  bool OpenFailed() const { return openFailed_; }
  // Why Open refused, and after Commit what the replacement could not keep.
  const OutputDetails& details() const { return details_; }
  uint64_t written() const { return written_ + unchanged_.held() + used_; }

  // While on, the time spent handing the output to the system, or to the consumer, is
  // added up, for a conversion that weighs its engine against its writer
  // (thread_choice.h).
  void TimeWrites(bool on) { timeWrites_ = on; }
  uint64_t writeNanos() const { return writeNanos_; }

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  // Forgets the output before, for a new Open.
  void Reset();
  // The issue of an output refused for errno error, or as unsafe for why.
  ConversionIssue Failed(int error);
  ConversionIssue Unsafe(UnsafeOutput why);
  // Walks path to where the output would go: kNone, or why it may not go there.
  ConversionIssue WalkTo(const char* path, OutputPlace& place, bool makeFolders);
  ConversionIssue StartTemporary(OutputPlace& place, const struct stat* replaced);
  // Makes the temporary in directory_ and, for a replacement, gives it what it takes
  // over from the replaced file. False with error_ set.
  bool MakeTemporary();
  // The output first differs from the file it replaces: the temporary is made and what
  // was found equal copied into it.
  bool TakeUpPrefix();
  void CompareWith(const struct stat& replaced);
  bool Flush();
  bool WriteAll(const char* data, size_t size);
  bool WriteToFile(const char* data, size_t size);
  void Close();
  void CloseReplaced();
  void CloseDirectory();

  const RunFiles& files_;
  int fd_ = -1;
  std::function<bool(const char*, size_t)> consumer_;  // OpenConsumer: in place of fd_
  int directory_ = -1;       // where the output's name is, while a temporary is pending
  Temporary temporary_;      // pending: fd_ writes it, to be renamed to name_
  bool finished_ = false;    // Finish succeeded; Publish is next
  bool settled_ = false;     // Complete found nothing to flush or name
  bool replacing_ = false;   // an existing file is being replaced
  bool openFailed_ = false;  // OpenFailed()
  struct stat replaced_ {};  // the file being replaced, as found
  int replacedFd_ = -1;      // not in place: that file (O_PATH), until its temporary is made
  std::string name_;
  std::string backupName_;  // NAME+SUFFIX in the output's directory, or empty
  int originalFd_ = -1;     // in place: the file converted (O_PATH), as it was opened
  struct stat original_ {};
  OutputDetails details_;
  int error_ = 0;
  uint64_t written_ = 0;
  bool timeWrites_ = false;
  uint64_t writeNanos_ = 0;
  Preallocation ahead_;       // for a temporary: space reserved ahead of written_
  WritebackAhead writeback_;  // for a temporary: sent to the disk and flushed as it grows
  // For a temporary replacing a file: the output so far is that file's beginning, and
  // not written yet.
  UnchangedCheck unchanged_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_OUTPUT_FILE_H_
