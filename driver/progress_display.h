// ProgressDisplay: the line --progress keeps up to date on standard error while an input
// is converted: bytes done, the percentage and the time left when the size is known (a
// regular file), and the throughput; rewritten in place with '\r' a few times a second,
// and once more, ended by a newline, when the input is done.
//
// Without --progress or --no-progress it shows only on a terminal, and only once the
// run has taken two seconds: a quick run stays quiet, a long one says how far it is.
// Updates come from the conversion's progress callback (after every fill or chunk); all
// an update costs between two shown lines is a look at the clock.
//
//   ProgressDisplay progress(PROGRESS, isatty(STDERR_FILENO), start);
//   if (progress.Wanted()) options.progress = [&](uint64_t done) { progress.Update(done); };
//   progress.Start("in.txt", size, true);
//   ... Konwertuj ...
//   progress.Finish(report.bytesRead);
#ifndef WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_
#define WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "driver/command_line.h"

namespace wordgrist {

class ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;

  // How often the line is rewritten at most, and how long a run goes before it shows
  // unasked.
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);
  static constexpr Clock::duration kQuietFor = std::chrono::seconds(2);

  ProgressDisplay(ProgressMode mode, bool terminal, Clock::time_point runStart)
      : mode_(mode), terminal_(terminal), runStart_(runStart) {}

  // Whether anything may ever be shown: otherwise there is no need to call the rest.
  bool Wanted() const {
    return mode_ == ProgressMode::kOn || (mode_ == ProgressMode::kAuto && terminal_);
  }

  // An input begins; size counts when sizeKnown.
  void Start(const std::string& name, uint64_t size, bool sizeKnown);
  // done input bytes so far.
  void Update(uint64_t done);
  // The input is done (or failed) after done bytes: the last update, if the line shows.
  void Finish(uint64_t done);

 private:
  bool Showing(Clock::time_point now) const;
  void Show(uint64_t done, Clock::time_point now, bool last);

  ProgressMode mode_;
  bool terminal_;
  Clock::time_point runStart_;
  std::string name_;
  uint64_t size_ = 0;
  bool sizeKnown_ = false;
  Clock::time_point start_{};
  Clock::time_point next_{};
  bool shown_ = false;     // the current input's line is on the screen
  size_t shownWidth_ = 0;  // of that line, to blank what a shorter one leaves
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_
