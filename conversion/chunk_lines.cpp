/*
 * Reads marked output back against its input and builds a line of text for each match. LineSink
 * passes the engine's output, buffered or direct, in order to LineMaker, whose position in the
 * input moves forward with it. Lines gather in the maker until the sink hands them to a LineTaker
 * or leaves them there.
 */
#include "conversion/chunk_lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "conversion/match_decoder.h"
#include "conversion/newline_count.h"

namespace wordgrist {

LinePlace Advance(LinePlace place, uint64_t at, const unsigned char* bytes, size_t size) {
  if (size == 0) return place;
  const uint64_t newlines = CountNewlines(bytes, size);
  if (newlines == 0) return place;
  const auto* last = static_cast<const unsigned char*>(memrchr(bytes, '\n', size));
  place.line += newlines;
  // With at 100 and the bytes "ab\ncd", last - bytes is 2, so the new line starts at 103.
  place.lineStart = at + static_cast<uint64_t>(last - bytes) + 1;
  return place;
}

void LineMaker::Begin(const unsigned char* text, size_t size, uint64_t at, LinePlace place) {
  input_ = text;
  size_ = size;
  pos_ = 0;
  newline_ = NewlineFrom(0);
  at_ = at;
  place_ = place;
  mark_.have = 0;
  lastChange_ = kNoChange;
  text_.clear();
  // Begin drops an earlier request to note lines, so NoteLines must be called after it.
  where_ = nullptr;
}

void LineMaker::NextLines() {
  // Text far from any match is counted by a vector scan; a line or two between matches
  // (dense text) costs a search for the next newline each, which is where the next
  // line's matches must stop looking.
  if (pos_ - newline_ > kFar) {
    place_ = Advance(place_, at_ + newline_, input_ + newline_, pos_ - newline_);
    newline_ = NewlineFrom(pos_);
    return;
  }
  // A match that starts on a newline belongs to the line it ends, so the loop stops once newline_
  // equals pos_.
  do {
    ++place_.line;
    place_.lineStart = at_ + newline_ + 1;
    newline_ = NewlineFrom(newline_ + 1);
  } while (newline_ < pos_);
}

void LineMaker::Note(uint64_t at) {
  where_->emplace_back(at, text_.size());
  if (at >= noteUntil_) where_ = nullptr;
}

bool LineMaker::Consume(const char* data, size_t size) {
  return ReadMarksBack(reinterpret_cast<const unsigned char*>(data), size, input_, size_, pos_,
                       mark_, [this](const unsigned char* mark) { return Matched(mark); });
}

namespace {

constexpr size_t kSinkBuffer = size_t{1} << 16;

}  // namespace

LineSink::LineSink(LineMaker& maker, LineTaker* to, size_t handOn)
    : ByteSink(nullptr, 0, 0), maker_(maker), to_(to), handOn_(handOn) {
  takesPlaces_ = true;
}

LineSink::~LineSink() {
  delete[] memory_;
}

bool LineSink::Pass(bool last) {
  const size_t n = used_;
  used_ = 0;
  if (n > 0 && !maker_.Consume(buffer_, n)) return false;
  if (to_ == nullptr) return true;
  // Noted positions index the maker's text; clearing it while noting goes on would make later ones
  // count from a new start.
  if (!last && (maker_.lines().size() < handOn_ || !maker_.noted())) return true;
  if (!maker_.lines().empty() && !to_->Take(maker_.lines().view(), maker_.changed())) return false;
  maker_.lines().clear();
  return true;
}

// Only an engine that writes into the buffer itself asks for room (ByteSink::Reserve);
// every other piece comes to WriteDirect.
bool LineSink::MakeRoom(size_t need) {
  // Emptying the buffer first means the old memory can be freed below without losing output.
  if (!Pass(false)) return false;
  if (capacity_ < need) {
    const size_t capacity = std::max(need, kSinkBuffer);
    char* memory = new (std::nothrow) char[capacity];
    if (memory == nullptr) return false;
    delete[] memory_;
    memory_ = memory;
    SetBuffer(memory_, capacity);
  }
  return true;
}

bool LineSink::WriteDirect(const void* data, size_t size) {
  // Buffered bytes precede these in the output, so they are read back first.
  return Pass(false) && maker_.Consume(static_cast<const unsigned char*>(data), size);
}

bool LineSink::Finish(bool handRest) {
  if (!handRest) {
    LineTaker* const to = to_;
    // Without a taker, Pass reads back the rest but leaves the lines in the maker.
    to_ = nullptr;
    const bool ok = Pass(true);
    to_ = to;
    return ok && maker_.Complete();
  }
  return Pass(true) && maker_.Complete();
}

}  // namespace wordgrist
