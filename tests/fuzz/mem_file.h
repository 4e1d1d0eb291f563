// MemFile: an anonymous in-memory file with a path, so that the fuzz targets hand the real
// code file names (as the program does) without touching the disk.
//
//   MemFile keys("keys");
//   keys.Set(bytes);
//   k.CreateDCT(keys.path(), ...);
//
// The path is /dev/fd/N: opened by name it gives a fresh description of the same file,
// and an output of that name writes into this descriptor at its offset.
#ifndef WORDGRIST_TESTS_FUZZ_MEM_FILE_H_
#define WORDGRIST_TESTS_FUZZ_MEM_FILE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace wordgrist {

class MemFile {
 public:
  explicit MemFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) Die("memfd_create");
    path_ = "/dev/fd/" + std::to_string(fd_);
  }
  ~MemFile() { close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  const char* path() const { return path_.c_str(); }

  // Makes the file hold exactly bytes, with the offset at its start.
  void Set(const std::string& bytes) {
    Clear();
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) Die("write");
      done += static_cast<size_t>(n);
    }
    if (lseek(fd_, 0, SEEK_SET) != 0) Die("lseek");
  }

  // Empties the file, with the offset at its start.
  void Clear() {
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) Die("ftruncate");
  }

  // The whole content.
  std::string Read() const {
    std::string bytes;
    char chunk[65536];
    for (off_t at = 0;;) {
      ssize_t n = pread(fd_, chunk, sizeof chunk, at);
      if (n < 0) Die("pread");
      if (n == 0) return bytes;
      bytes.append(chunk, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  [[noreturn]] static void Die(const char* what) {
    std::perror(what);
    std::abort();
  }

  int fd_;
  std::string path_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_FUZZ_MEM_FILE_H_
