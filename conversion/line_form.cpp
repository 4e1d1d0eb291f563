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

}  // namespace wordgrist
