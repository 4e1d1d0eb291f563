/*
 * Repeats read, convert and write on the calling thread until the input ends, a step fails or
 * enough bytes have come without a pause. The StreamBuffer carries undecided bytes from one fill
 * to the next, and the returned run tells how the loop ended. With a probe, the cost of each fill
 * is split by stage.
 */
#include "conversion/sequential_conversion.h"

#include <chrono>

#include "matching/stream_buffer.h"

namespace wordgrist {

namespace {

uint64_t NanosSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace

SequentialRun ConvertSequentially(const Matcher& matcher, InputSource& in, unsigned char* buffer,
                                  size_t fill, size_t kept, OutputFile& out, ConvertState& state,
                                  uint64_t handOverAfter, const ProgressFn& progress,
                                  ProbeFigures* probe) {
  SequentialRun run;
  StreamBuffer stream(buffer, fill, kept);
  uint64_t unpaused = 0;  // bytes read since the input last paused
  // The tee is timed for the probe only, and left untimed for whatever reads on.
  in.TimeTee(probe != nullptr);
  // The destructor covers every return below, early ones included.
  struct Untime {
    InputSource& in;
    ~Untime() { in.TimeTee(false); }
  } untime{in};
  for (;;) {
    InputSource::Got got;
    const uint64_t teeing = in.teeNanos();
    auto start = std::chrono::steady_clock::now();
    if (!in.Read(stream.space(), stream.room(), got)) {
      run.end = SequentialRun::End::kReadFailed;
      return run;
    }
    uint64_t readNanos = 0;
    if (probe != nullptr) {
      readNanos = NanosSince(start);
      start = std::chrono::steady_clock::now();
    }
    const uint64_t writing = out.writeNanos();
    const bool converted = stream.Convert(matcher, got.bytes, got.end, got.paused, out, state) &&
                           (!got.paused || out.FlushNow());
    if (probe != nullptr) {
      const uint64_t wrote = out.writeNanos() - writing;
      const uint64_t spent = NanosSince(start);
      // Writes happen inside the timed stretch, so they are taken off: 900 ns spent with 300 ns
      // writing leaves 600 ns of converting. The test keeps the unsigned difference from wrapping.
      probe->Add(
          {got.bytes, readNanos, spent > wrote ? spent - wrote : 0, wrote, in.teeNanos() - teeing});
    }
    if (!converted) {
      state.writeFailed = true;
      run.end = SequentialRun::End::kWriteFailed;
      return run;
    }
    // Kept bytes are read but undecided, so they do not count as done.
    if (progress) progress(in.bytesRead() - stream.kept());
    // Tested before the hand-over, so an input that has ended is reported as done.
    if (got.end) return run;
    unpaused = got.paused ? 0 : unpaused + got.bytes;
    if (handOverAfter != 0 && unpaused >= handOverAfter) {
      run.end = SequentialRun::End::kHandedOver;
      run.kept = stream.kept();
      return run;
    }
  }
}

}  // namespace wordgrist
