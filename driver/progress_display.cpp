#include "driver/progress_display.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "driver/diagnostics.h"
#include "driver/figures.h"

namespace wordgrist {

namespace {

double Seconds(ProgressDisplay::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Set by SIGWINCH (and at start, so that the width is read once at least).
volatile sig_atomic_t resized = 1;
// A line is on the screen without its newline.
volatile sig_atomic_t lineOpen = 0;

extern "C" void NoteResize(int) {
  resized = 1;
}

size_t TerminalColumns() {
  struct winsize size = {};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Where a cut may start text without splitting a UTF-8 sequence: not before a
// continuation byte.
size_t CharacterStart(std::string_view text, size_t at) {
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) ++at;
  return at;
}

}  // namespace

ProgressDisplay::ProgressDisplay(ProgressMode mode, bool terminal, Clock::time_point runStart)
    : mode_(mode), terminal_(terminal), runStart_(runStart) {
  if (!Wanted() || !terminal_) return;
  struct sigaction action = {};
  action.sa_handler = NoteResize;
  sigemptyset(&action.sa_mask);
  // Reads and writes under way go on; the few waits that do not restart retry on EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

std::string ProgressDisplay::Fitted(std::string_view name, std::string_view figures,
                                    size_t columns) {
  static constexpr std::string_view kPrefix = "wordgrist: ", kSeparator = ": ", kCut = "...";
  std::string line;
  const size_t fixed = kPrefix.size() + kSeparator.size() + figures.size();
  const size_t room = columns == 0 ? SIZE_MAX : columns - 1;
  line.append(kPrefix);
  if (fixed + name.size() <= room) {
    line.append(name);
  } else if (fixed + kCut.size() < room) {
    line.append(kCut).append(
        name.substr(CharacterStart(name, name.size() - (room - fixed - kCut.size()))));
  } else {
    line.append(kCut);
  }
  line.append(kSeparator).append(figures);
  // Cut here, the line holds no name but "...": every byte is one column.
  if (line.size() > room) line.resize(room);
  return line;
}

void ProgressDisplay::Start(const std::string& name, uint64_t size, bool sizeKnown) {
  name_ = QuoteName(name);
  size_ = size;
  sizeKnown_ = sizeKnown;
  start_ = Clock::now();
  next_ = start_ + kInterval;
  shown_ = false;
  shownWidth_ = 0;
}

bool ProgressDisplay::Showing(Clock::time_point now) const {
  if (mode_ == ProgressMode::kOn) return true;
  return mode_ == ProgressMode::kAuto && terminal_ && now - runStart_ >= kQuietFor;
}

void ProgressDisplay::Update(uint64_t done) {
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  next_ = now + kInterval;
  if (Showing(now)) Show(done, now, false);
}

void ProgressDisplay::Finish(uint64_t done) {
  const Clock::time_point now = Clock::now();
  if (shown_ || Showing(now)) Show(done, now, true);
  shown_ = false;
}

void ProgressDisplay::Show(uint64_t done, Clock::time_point now, bool last) {
  const double elapsed = Seconds(now - start_);
  if (terminal_ && resized) {
    resized = 0;
    columns_ = TerminalColumns();
  }
  std::string line = Size(done);
  if (sizeKnown_) {
    const uint64_t percent = size_ == 0 ? 100 : (done >= size_ ? 100 : done * 100 / size_);
    if (!last) line += " of " + Size(size_);
    line += " (" + std::to_string(percent) + "%)";
  }
  if (last) line += " in " + Duration(elapsed);
  if (const std::string rate = Rate(done, elapsed); !rate.empty()) line += ", " + rate;
  if (!last && sizeKnown_ && done > 0 && done < size_) {
    const double left = elapsed * static_cast<double>(size_ - done) / static_cast<double>(done);
    line += ", " + Duration(left) + " left";
  }
  line = Fitted(name_, line, columns_);
  const size_t width = line.size();
  // Blanks what a longer line left, but never past the row of a narrowed terminal.
  const size_t blanked = columns_ == 0 ? shownWidth_ : std::min(shownWidth_, columns_ - 1);
  if (width < blanked) line.append(blanked - width, ' ');
  line.insert(0, 1, '\r');
  if (last) line += '\n';
  // Open while it is written, too: a signal then finds part of it on the screen.
  lineOpen = 1;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  lineOpen = last ? 0 : 1;
  shown_ = true;
  shownWidth_ = width;
}

void EndProgressLine() {
  if (lineOpen == 0) return;
  lineOpen = 0;
  ssize_t ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}

}  // namespace wordgrist
