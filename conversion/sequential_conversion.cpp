#include "conversion/sequential_conversion.h"

#include <cstring>

namespace wordgrist {

SequentialRun ConvertSequentially(const Matcher& matcher, InputSource& in, unsigned char* buffer,
                                  size_t fill, size_t kept, OutputFile& out, ConvertState& state,
                                  uint64_t handOverAfter, const ProgressFn& progress) {
  SequentialRun run;
  uint64_t unpaused = 0;  // bytes read since the input last paused
  for (;;) {
    InputSource::Got got;
    if (!in.Read(buffer + kept, fill - kept, got)) {
      run.end = SequentialRun::End::kReadFailed;
      return run;
    }
    const size_t filled = kept + got.bytes;
    buffer[filled] = '\0';
    size_t done = matcher.Convert(buffer, filled, got.end, out, state);
    if (got.paused && !state.writeFailed) {
      done = matcher.ConvertArrived(buffer, done, filled, out, state);
      if (!state.writeFailed && !out.FlushNow()) state.writeFailed = true;
    }
    if (state.writeFailed) {
      run.end = SequentialRun::End::kWriteFailed;
      return run;
    }
    if (progress) progress(in.bytesRead() - (filled - done));
    if (got.end) return run;
    kept = filled - done;
    std::memmove(buffer, buffer + done, kept);
    unpaused = got.paused ? 0 : unpaused + got.bytes;
    if (handOverAfter != 0 && unpaused >= handOverAfter) {
      run.end = SequentialRun::End::kHandedOver;
      run.kept = kept;
      return run;
    }
  }
}

}  // namespace wordgrist
