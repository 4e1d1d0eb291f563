#include "driver/progress_display.h"

#include <cstdio>

#include "driver/diagnostics.h"
#include "driver/figures.h"

namespace wordgrist {

namespace {

double Seconds(ProgressDisplay::Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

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
  std::string line = "wordgrist: " + name_ + ": " + Size(done);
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
  const size_t width = line.size();
  if (width < shownWidth_) line.append(shownWidth_ - width, ' ');
  line.insert(0, 1, '\r');
  if (last) line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  shown_ = true;
  shownWidth_ = width;
}

}  // namespace wordgrist
