// UnchangedCheck: whether an output turns out byte for byte the file it would replace.
//
// A file that a conversion would replace by the same bytes is left as it is, so that its
// inode and times, which rebuilds, backups and syncs go by, do not move. The output is
// compared with the file as it is produced, piece by piece at the same offsets, so that
// nothing but the current piece is held; while it stays the same, the caller writes
// nothing, and at the first difference it copies the equal prefix from the file instead.
//
//   UnchangedCheck check;
//   check.Start(fd, st.st_size);             // fd: the replaced file, open for reading
//   if (check.active() && check.Same(data, n)) { /* nothing to write yet */ }
//   ... check.CopyPrefix(write) ...           // at the first difference
//   if (check.Complete()) { /* the output is the file: keep the file */ }
#ifndef WORDGRIST_CONVERSION_OUTPUT_UNCHANGED_CHECK_H_
#define WORDGRIST_CONVERSION_OUTPUT_UNCHANGED_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace wordgrist {

class UnchangedCheck {
 public:
  UnchangedCheck() = default;
  ~UnchangedCheck() { Stop(); }
  UnchangedCheck(const UnchangedCheck&) = delete;
  UnchangedCheck& operator=(const UnchangedCheck&) = delete;

  // Compares the output to come with the file open for reading on fd, of size bytes; the
  // check owns fd from here on.
  void Start(int fd, uint64_t size);

  // Whether every piece so far was the same as the file's bytes at its offset.
  bool active() const { return fd_ >= 0; }
  // Bytes of output found the same so far.
  uint64_t held() const { return held_; }

  // Whether the next size bytes of the output are the file's at offset held(): true adds
  // them to held(); false (a difference, a file too short, a read error) leaves held()
  // and the check active, for CopyPrefix.
  bool Same(const char* data, size_t size);

  // Hands the file's first held() bytes to write, in order, and ends the check. False
  // when the file could not be read or write failed (errno set).
  bool CopyPrefix(const std::function<bool(const char*, size_t)>& write);

  // Whether the output, now complete, is the whole file, still of the size it had.
  bool Complete() const;

  // Ends the check and closes the file.
  void Stop();

 private:
  // Reads size bytes at offset of fd into to; false on an error or a short file.
  static bool ReadAt(int fd, char* to, size_t size, uint64_t offset);

  int fd_ = -1;
  std::unique_ptr<char[]> piece_;  // what is read of the file
  uint64_t size_ = 0;
  uint64_t held_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_OUTPUT_UNCHANGED_CHECK_H_
