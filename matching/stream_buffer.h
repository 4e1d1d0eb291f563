// StreamBuffer: an input converted a fill at a time through one buffer.
//
// After each fill, every position whose longest key is sure to lie inside the buffer is
// decided by the matcher; only the bytes that might still begin a key reaching into the
// next fill (fewer than the longest key) are held back and carried to the front. So keys
// spanning fills are always found and the output does not depend on where fills fall.
// When the input pauses (a pipe with nothing more for now, a piece pushed by a caller),
// what has arrived is also decided as far as later input cannot change it. The file
// conversion, Replacer::Stream and ReplaceStream all convert through it.
//
//   StreamBuffer buffer(data, fill);          // data: fill + kBufferSlack bytes, zeroed
//   size_t got = read(buffer.space(), buffer.room());
//   if (!buffer.Convert(matcher, got, atEnd, paused, sink, state)) { /* sink failed */ }
#ifndef WORDGRIST_MATCHING_STREAM_BUFFER_H_
#define WORDGRIST_MATCHING_STREAM_BUFFER_H_

#include <cstddef>

#include "matching/byte_sink.h"
#include "matching/matcher.h"

namespace wordgrist {

class StreamBuffer {
 public:
  // data: fill bytes and kBufferSlack more, zeroed once, fill greater than the matcher's
  // HoldBack(); its first kept bytes are input already read and not yet decided.
  StreamBuffer(unsigned char* data, size_t fill, size_t kept = 0)
      : data_(data), fill_(fill), kept_(kept) {}

  // Where the next input bytes go, and how many fit there (never none).
  unsigned char* space() const { return data_ + kept_; }
  size_t room() const { return fill_ - kept_; }
  // The undecided bytes, at the front of the buffer.
  size_t kept() const { return kept_; }

  // Converts the kept bytes and the added ones just put at space(), writes what is
  // decided to out and carries the rest to the front. atEnd: the input ends with them,
  // and all is decided. False when writing failed (state.writeFailed).
  bool Convert(const Matcher& matcher, size_t added, bool atEnd, bool paused, ByteSink& out,
               ConvertState& state);

 private:
  unsigned char* data_;
  size_t fill_;
  size_t kept_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_STREAM_BUFFER_H_
