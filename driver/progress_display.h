// ProgressDisplay: the line --progress keeps up to date on standard error while an input
// is converted: bytes done, the percentage and the time left when the size is known (a
// regular file), and the throughput; rewritten in place with '\r' a few times a second,
// and once more, ended by a newline, when the input is done.
//
// Without --progress or --no-progress it shows only on a terminal, and only once the
// run has taken two seconds: a quick run stays quiet, a long one says how far it is.
// On a terminal the line fits its width, read again after every SIGWINCH, so that an
// update never wraps onto a new row; a run ended by a signal ends the line first.
// Updates come from the conversion's progress callback (after every fill or chunk); all
// an update costs between two shown lines is a look at the clock.
//
//   ProgressDisplay progress(Options.progress, isatty(STDERR_FILENO), start);
//   if (progress.Wanted()) options.progress = [&](uint64_t done) { progress.Update(done); };
//   progress.Start("in.txt", size, true);
//   ... Konwertuj ...
//   progress.Finish(report.bytesRead);
#ifndef WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_
#define WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run_options.h"

namespace wordgrist {

class ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;

  // How often the line is rewritten at most, and how long a run goes before it shows
  // unasked.
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);
  static constexpr Clock::duration kQuietFor = std::chrono::seconds(2);

  // On a terminal, when the line may show, takes SIGWINCH to learn of a new width.
  ProgressDisplay(ProgressMode mode, bool terminal, Clock::time_point runStart);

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

  // "wordgrist: NAME: FIGURES" within columns (0: any length), the last column left
  // empty, as some terminals wrap a line that fills the row: a long name loses its
  // start first ("...dir/name"), and a line still too long its end.
  static std::string Fitted(std::string_view name, std::string_view figures, size_t columns);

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
  size_t columns_ = 0;     // of the terminal; 0 when it is none or does not say
};

// Ends a progress line left on the screen with a newline, so that the shell's prompt
// and later lines start on a row of their own. Async-signal-safe: for a signal handler
// that ends the run.
void EndProgressLine();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PROGRESS_DISPLAY_H_
