// HeldBytes: bytes kept for a while, in memory while they are few and in an unnamed
// temporary file once they are many, so that a preview holds a long stretch of output
// (a hunk of a diff spanning much of a huge file) without taking memory for it.
//
//   HeldBytes held;
//   held.Append(data, n);                    // false: the temporary failed (errno)
//   held.ForEach([](const char* p, size_t n) { return Write(p, n); });
//   held.Clear();
#ifndef WORDGRIST_DRIVER_HELD_BYTES_H_
#define WORDGRIST_DRIVER_HELD_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace wordgrist {

class HeldBytes {
 public:
  // Bytes held in memory at most; more go to the temporary file.
  static constexpr size_t kInMemory = size_t{4} << 20;
  // Bytes gathered before they go to the temporary, once there is one.
  static constexpr size_t kTail = size_t{1} << 20;

  HeldBytes() = default;
  ~HeldBytes();
  HeldBytes(HeldBytes&& other) noexcept;
  HeldBytes& operator=(HeldBytes&& other) noexcept;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  bool Append(const char* data, size_t size);
  bool Append(const HeldBytes& other);
  void Clear();

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Lines held: every newline ends one, and bytes after the last newline make one more.
  // Counted when asked, by a look through the bytes.
  uint64_t lines() const;
  bool EndsInNewline() const { return size_ > 0 && last_ == '\n'; }
  // Whether some of the bytes went to the temporary file; the bytes held in memory.
  bool inFile() const { return fd_ >= 0; }
  size_t inMemory() const { return memory_.size(); }

  // Hands the bytes to f in order, in pieces; false when f or reading the temporary
  // failed.
  bool ForEach(const std::function<bool(const char*, size_t)>& f) const;

  // Whether both hold the same bytes (false for held bytes that went to a file, which
  // are not compared).
  bool SameAs(const HeldBytes& other) const;

 private:
  bool Spill();
  bool FlushTail();

  std::string memory_;   // all the bytes, or once there is a temporary the last ones
  int fd_ = -1;          // the temporary, once there is one
  uint64_t inFile_ = 0;  // bytes in the temporary
  uint64_t size_ = 0;
  char last_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_HELD_BYTES_H_
