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
  place.lineStart = at + static_cast<uint64_t>(last - bytes) + 1;
  return place;
}

void LineMaker::Begin(const unsigned char* text, size_t size, uint64_t at, LinePlace place) {
  input_ = text;
  size_ = size;
  pos_ = placed_ = newline_ = 0;
  at_ = at;
  place_ = place;
  mark_.have = 0;
  lastChange_ = kNoChange;
  text_.clear();
  where_ = nullptr;
}

bool LineMaker::Matched(const unsigned char* mark) {
  const KeyId id = MarkedKey(mark);
  if (id >= keys_.size()) return false;
  const LineForm::Shown& shown = form_.Find(id, keys_);
  if (shown.keySize > size_ - pos_) return false;
  // Dense text has several matches a line: most find no newline since the last, known
  // by where the next one lies. In dense text the bytes since the last match are few,
  // and a few steps of eight beat the calls of a vector scan, which sparse text wants.
  if (pos_ > newline_) {
    if (pos_ - placed_ > 64) {
      place_ = Advance(place_, at_ + placed_, input_ + placed_, pos_ - placed_);
    } else {
      size_t last = 0;
      const uint64_t newlines = CountShortNewlines(input_ + placed_, pos_ - placed_, last);
      if (newlines != 0) {
        place_.line += newlines;
        place_.lineStart = at_ + placed_ + last + 1;
      }
    }
    const void* next = std::memchr(input_ + pos_, '\n', size_ - pos_);
    newline_ = next == nullptr
                   ? size_
                   : static_cast<size_t>(static_cast<const unsigned char*>(next) - input_);
  }
  placed_ = pos_;
  const uint64_t at = at_ + pos_;
  if (where_ != nullptr) {
    where_->emplace_back(at, text_.size());
    if (at >= noteUntil_) where_ = nullptr;
  }
  form_.Append(text_, place_.line, at - place_.lineStart + 1, shown);
  if (shown.changes) lastChange_ = at;
  pos_ += shown.keySize;
  return true;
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
  if (!last && (maker_.lines().size() < handOn_ || !maker_.noted())) return true;
  if (!maker_.lines().empty() && !to_->Take(maker_.lines().view(), maker_.changed())) return false;
  maker_.lines().clear();
  return true;
}

// Only an engine that writes into the buffer itself asks for room (ByteSink::Reserve);
// every other piece comes to WriteDirect.
bool LineSink::MakeRoom(size_t need) {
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
  return Pass(false) && maker_.Consume(static_cast<const unsigned char*>(data), size);
}

bool LineSink::Finish(bool handRest) {
  if (!handRest) {
    LineTaker* const to = to_;
    to_ = nullptr;
    const bool ok = Pass(true);
    to_ = to;
    return ok && maker_.Complete();
  }
  return Pass(true) && maker_.Complete();
}

}  // namespace wordgrist
