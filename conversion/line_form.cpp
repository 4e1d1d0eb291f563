#include "conversion/line_form.h"

#include <algorithm>

namespace wordgrist {

void LineText::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  capacity = std::max(capacity, 2 * capacity_);
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void LineForm::Prepare(size_t n) {
  if (n <= shown_.size()) return;
  n = std::max(n, 2 * shown_.size());
  auto made = std::make_unique<std::atomic<uint8_t>[]>(n);
  for (size_t i = 0; i < n; ++i) {
    made[i].store(i < shown_.size() ? made_[i].load(std::memory_order_relaxed) : 0,
                  std::memory_order_relaxed);
  }
  shown_.resize(n);
  made_ = std::move(made);
}

void LineForm::Start(std::string_view prefix) {
  prefix_ = prefix;
  prefixSize_ = prefix_.size();
  prefix_.append(kMove, '\0');
}

const LineForm::Shown& LineForm::Made(KeyId id, std::string_view key,
                                      std::string_view replacement) const {
  std::atomic<uint8_t>& made = made_[id];
  if (made.load(std::memory_order_acquire) == 2) return shown_[id];
  // Kept off the path of every match: a string there costs its making and unmaking.
  thread_local Shown local;
  uint8_t none = 0;
  Shown& to = made.compare_exchange_strong(none, 1, std::memory_order_acq_rel) ? shown_[id] : local;
  to.text = Show(key, replacement);
  to.text.append(kMove, '\0');
  to.keySize = key.size();
  to.changes = key != replacement;
  if (&to == &shown_[id]) made.store(2, std::memory_order_release);
  return to;
}

void LineForm::AppendOnNewLine(LineText& to, uint64_t line, uint64_t column,
                               const Shown& shown) const {
  const size_t shownSize = shown.text.size() - kMove;
  // Two numbers of at most 20 digits and the colons after them (one more digit when a
  // line number carries), and room for a fixed move past the end.
  char* const begin = to.Room(prefixSize_ + 43 + shownSize + kMove);
  char* at = begin;
  LineText::Memo& memo = to.memo;
  // Lines counted on from the last shown (a line before it wraps to a large step).
  const uint64_t step = line - memo.of;
  if (step < kCountOn && memo.of != LineText::Memo{}.of) {
    // Dense text has several matches a line, and the lines between matches are few:
    // "NAME:LINE:" is copied from the last (the room asked for above lies within kMove
    // bytes after it, so it is readable) and its digits counted on.
    CopyShort(at, to.view().data() + memo.at, memo.size);
    at += memo.size;
    at = CountOn(begin + prefixSize_, at - 1, step);
  } else {
    CopyShort(at, prefix_.data(), prefixSize_);
    at += prefixSize_;
    at = Decimal(at, line);
  }
  *at++ = ':';
  memo = {line, to.size(), static_cast<size_t>(at - begin)};
  at = Decimal(at, column);
  CopyShort(at, shown.text.data(), shownSize);
  to.Grow(static_cast<size_t>(at - begin) + shownSize);
}

}  // namespace wordgrist
