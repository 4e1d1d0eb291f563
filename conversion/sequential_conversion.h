// ConvertSequentially: one input through one fixed buffer, on the calling thread.
//
// The buffer is a StreamBuffer (matching/stream_buffer.h): after each fill what is sure
// is decided and the bytes that may still begin a key are carried to the front, so the
// output does not depend on where fills fall. When the input pauses (a pipe or a
// terminal with nothing more to read for now), what has arrived is decided as far as
// later input cannot change it and handed to the output at once.
//
//   SequentialRun run = ConvertSequentially(matcher, in, buffer, fill, out, state, 0);
#ifndef WORDGRIST_CONVERSION_SEQUENTIAL_CONVERSION_H_
#define WORDGRIST_CONVERSION_SEQUENTIAL_CONVERSION_H_

#include <cstddef>
#include <cstdint>

#include "conversion/conversion_options.h"
#include "conversion/input_source.h"
#include "conversion/output/output_file.h"
#include "conversion/thread_choice.h"
#include "matching/matcher.h"

namespace wordgrist {

struct SequentialRun {
  enum class End { kDone, kReadFailed, kWriteFailed, kHandedOver } end = End::kDone;
  size_t kept = 0;  // kHandedOver: the undecided bytes, at the front of the buffer
};

// buffer: fill data bytes and kBufferSlack more, zeroed once; its first kept bytes are
// input already read and not yet decided. With handOverAfter nonzero, the run stops once
// that many bytes came without the input pausing (a fast stream, worth converting on
// several threads), leaving the undecided bytes in front.
// progress, when set, is told the input bytes done after each fill. probe, when set, gets
// what reading, converting and writing the fills took (out must time its writes).
SequentialRun ConvertSequentially(const Matcher& matcher, InputSource& in, unsigned char* buffer,
                                  size_t fill, size_t kept, OutputFile& out, ConvertState& state,
                                  uint64_t handOverAfter, const ProgressFn& progress,
                                  ProbeFigures* probe = nullptr);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_SEQUENTIAL_CONVERSION_H_
