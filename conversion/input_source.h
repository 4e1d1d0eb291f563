// InputSource: reading an input for a conversion, the way its kind asks for.
//
// A regular file is read in full fills: nothing is gained by converting part of one
// early. A pipe, a terminal or a socket is read as its data arrives: a read stops early
// when nothing more has come within kGather of its first bytes, so that a conversion can
// write what has come (tail -f | wordgrist) instead of waiting for a full fill, while a
// stream that flows as fast as it is read still fills the buffer. A second descriptor can wake
// a read that waits, so that a conversion that must stop is not held by a silent pipe.
//
//   InputSource in(fd, S_ISREG(st.st_mode));
//   InputSource::Got got;
//   if (!in.Read(buffer, room, got)) { /* in.error() */ }
//   if (got.end) ...; if (got.paused) ...;
#ifndef WORDGRIST_CONVERSION_INPUT_SOURCE_H_
#define WORDGRIST_CONVERSION_INPUT_SOURCE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "conversion/input_tee.h"

namespace wordgrist {

class InputSource {
 public:
  struct Got {
    size_t bytes = 0;
    bool end = false;     // the input has ended
    bool paused = false;  // more may come, but not without waiting
  };

  // How long after a read's first bytes more that comes is taken into the same read.
  static constexpr std::chrono::milliseconds kGather{2};

  InputSource(int fd, bool regular) : fd_(fd), regular_(regular) {}

  // Reads into to[0, room) until room is full or the input ends, or, for an input that
  // is not a regular file, until at least one byte came and nothing more has come within
  // kGather of the first; without waitForFirst, also when nothing has come yet. False on a read
  // error (errno in error()) or when woken (woken()).
  bool Read(unsigned char* to, size_t room, Got& got, bool waitForFirst = true);

  // A descriptor whose becoming readable interrupts a read that waits.
  void SetWake(int fd) { wake_ = fd; }

  // Every byte read is also handed to tee, in order, for a reader of the input beside
  // the conversion (a preview, which sets the output against the input).
  void SetTee(InputTee* tee) { tee_ = tee; }
  // With timing on, the time the tee took is added up (teeNanos), for the thread choice.
  void TimeTee(bool on) { timeTee_ = on; }
  uint64_t teeNanos() const { return teeNanos_; }

  bool regular() const { return regular_; }
  int error() const { return error_; }
  bool woken() const { return woken_; }
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  // Waits until the input (or the wake descriptor) is readable; false when woken or
  // on an error.
  bool WaitReadable();
  // Whether the input (or the wake descriptor) has something within timeoutMs.
  bool MoreWaiting(int timeoutMs);

  int fd_;
  bool regular_;
  int wake_ = -1;
  InputTee* tee_ = nullptr;
  bool timeTee_ = false;
  uint64_t teeNanos_ = 0;
  int error_ = 0;
  bool woken_ = false;
  uint64_t bytesRead_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_INPUT_SOURCE_H_
