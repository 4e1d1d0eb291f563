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
  if (n <= count_) return;
  n = std::max(n, 2 * count_);
  auto slots = std::make_unique<Slot[]>(n);
  auto longTexts = std::make_unique<std::string[]>(n);
  for (size_t i = 0; i < count_; ++i) {
    if (slots_[i].made.load(std::memory_order_relaxed) != 2) continue;
    Slot& to = slots[i];
    to.shown = slots_[i].shown;
    std::memcpy(to.bytes, slots_[i].bytes, sizeof to.bytes);
    longTexts[i] = std::move(long_[i]);
    // A text kept in its slot moves with it; a long one stays where it is.
    if (to.shown.size <= Slot::kInline) to.shown.text = to.bytes;
    to.made.store(2, std::memory_order_relaxed);
  }
  slots_ = std::move(slots);
  long_ = std::move(longTexts);
  count_ = n;
}

void LineForm::Start(std::string_view prefix) {
  prefix_ = prefix;
  prefixSize_ = prefix_.size();
  prefix_.append(kMove, '\0');
}

const LineForm::Shown& LineForm::Made(KeyId id, std::string_view key,
                                      std::string_view replacement) const {
  Slot& slot = slots_[id];
  if (slot.made.load(std::memory_order_acquire) == 2) return slot.shown;
  // Kept off the path of every match: a string there costs its making and unmaking.
  thread_local Shown local;
  thread_local std::string localText;
  uint8_t none = 0;
  const bool own = slot.made.compare_exchange_strong(none, 1, std::memory_order_acq_rel);
  std::string& text = own ? long_[id] : localText;
  text = Show(key, replacement);
  const size_t size = text.size();
  text.append(kMove, '\0');
  Shown& to = own ? slot.shown : local;
  to.size = size;
  to.keySize = static_cast<uint32_t>(key.size());
  to.changes = key != replacement;
  to.text = text.data();
  if (!own) return to;
  if (size <= Slot::kInline) {
    std::memcpy(slot.bytes, text.data(), size);
    to.text = slot.bytes;
    std::string().swap(text);
  }
  slot.made.store(2, std::memory_order_release);
  return to;
}

void LineForm::AppendOnNewLine(LineText& to, uint64_t line, uint64_t column,
                               const Shown& shown) const {
  const size_t shownSize = shown.size;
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
  CopyShort(at, shown.text, shownSize);
  to.Grow(static_cast<size_t>(at - begin) + shownSize);
}

}  // namespace wordgrist
