#include "conversion/sequential_conversion.h"

#include "matching/stream_buffer.h"

namespace wordgrist {

SequentialRun ConvertSequentially(const Matcher& matcher, InputSource& in, unsigned char* buffer,
                                  size_t fill, size_t kept, OutputFile& out, ConvertState& state,
                                  uint64_t handOverAfter, const ProgressFn& progress) {
  SequentialRun run;
  StreamBuffer stream(buffer, fill, kept);
  uint64_t unpaused = 0;  // bytes read since the input last paused
  for (;;) {
    InputSource::Got got;
    if (!in.Read(stream.space(), stream.room(), got)) {
      run.end = SequentialRun::End::kReadFailed;
      return run;
    }
    if (!stream.Convert(matcher, got.bytes, got.end, got.paused, out, state) ||
        (got.paused && !out.FlushNow())) {
      state.writeFailed = true;
      run.end = SequentialRun::End::kWriteFailed;
      return run;
    }
    if (progress) progress(in.bytesRead() - stream.kept());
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
