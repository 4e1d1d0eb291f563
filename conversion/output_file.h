// OutputFile: where a conversion writes, so that no output looks complete when it is not.
//
// A regular file (new, or existing, also reached through symbolic links) is written to a
// fresh temporary file in the target's own directory and renamed over the target only by
// Commit(), after every write, flush and close succeeded; otherwise the temporary is
// removed and an existing target stays as it was. A replaced file keeps its owner,
// group and permission bits; a hard link to it keeps the old content. A symbolic link
// keeps pointing where it did: the file it leads to is replaced. Anything that is not a
// regular file (a device such as /dev/null, a FIFO) is written directly; /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N write into the descriptor the process
// already holds, at its position. An output that is the input itself is refused.
//
//   OutputFile out(buffer);                      // buffer: kBufferSize bytes
//   if (out.Open(path, &inputStat) != ConversionIssue::kNone) { /* out.error() */ }
//   out.Write(bytes, n) && ... && out.Commit();   // or out.Abort()
//
// Output is gathered in a fixed buffer and handed to the system in large writes; as a
// ByteSink, it is what the engines write to.
#ifndef WORDGRIST_CONVERSION_OUTPUT_FILE_H_
#define WORDGRIST_CONVERSION_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "conversion/conversion_report.h"
#include "matching/byte_sink.h"

namespace wordgrist {

class OutputFile : public ByteSink {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;

  // buffer: kBufferSize bytes that the output is gathered in, owned by the caller so
  // that a conversion allocates nothing and keeps it off the stack.
  explicit OutputFile(char* buffer) : ByteSink(buffer, kBufferSize) {}
  ~OutputFile() override;  // an output neither committed nor aborted is aborted

  // Prepares the output. input, when it describes a regular file, is compared with the
  // output's target: an output that is the input itself gives kSameFile and nothing is
  // touched. Returns kNone, kSameFile or kOpenOutput (errno in error()).
  ConversionIssue Open(const char* path, const struct stat* input);

  // Hands what is gathered to the system now, so that a reader of a pipe or a terminal
  // sees it. False on failure (errno in error()).
  bool FlushNow() { return Flush(); }

  // Flushes, closes and, for a temporary, renames it over the target. False on failure
  // (errno in error()); the temporary is then removed.
  bool Commit();

  // Discards the output: a temporary is removed; a direct output is closed as it is.
  void Abort();

  int error() const { return error_; }
  // Whether Open failed creating the temporary beside the output (the directory, not
  // the output, refused).
  bool TemporaryFailed() const { return temporaryFailed_; }
  uint64_t written() const { return written_ + used_; }

  // The temporary file being written at this moment, or null: what a signal handler
  // must remove before the process dies. Safe to read from a signal handler.
  static const char* PendingTemporary();

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  bool Flush();
  bool WriteAll(const char* data, size_t size);
  void Close();

  int fd_ = -1;
  bool temporary_ = false;  // fd_ writes tempPath_, to be renamed to target_
  std::string target_;
  std::string tempPath_;
  bool temporaryFailed_ = false;
  int error_ = 0;
  uint64_t written_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_FILE_H_
