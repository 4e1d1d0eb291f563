// StdoutWriter: a preview's lines on standard output, gathered into large writes.
//
//   StdoutWriter out;
//   out.Write("a.txt:1:5: colour -> color\n");   // false once a write failed
//   out.Flush();                                  // error() is the errno of a failure
#ifndef WORDGRIST_DRIVER_STDOUT_WRITER_H_
#define WORDGRIST_DRIVER_STDOUT_WRITER_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace wordgrist {

class StdoutWriter {
 public:
  static constexpr size_t kBuffer = size_t{1} << 20;

  StdoutWriter() { buffer_.reserve(kBuffer); }
  ~StdoutWriter() { Flush(); }
  StdoutWriter(const StdoutWriter&) = delete;
  StdoutWriter& operator=(const StdoutWriter&) = delete;

  // Bytes of this many or more are written as they lie, not copied: a diff's hunks,
  // which are hundreds of KB where every line changes, add up to several times the input.
  static constexpr size_t kWrittenAsTheyLie = kBuffer / 8;

  bool Write(std::string_view bytes) {
    if (error_ != 0) return false;
    const bool large = bytes.size() >= kWrittenAsTheyLie;
    if ((large || buffer_.size() + bytes.size() > kBuffer) && !Flush()) return false;
    if (large) return WriteOut(bytes.data(), bytes.size());
    buffer_.append(bytes);
    return true;
  }
  bool Write(const char* data, size_t size) { return Write(std::string_view(data, size)); }
  bool Flush();

  int error() const { return error_; }

 private:
  bool WriteOut(const char* data, size_t size);

  std::string buffer_;
  int error_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_STDOUT_WRITER_H_
