#include <wordgrist/key_set.h>

#include <algorithm>
#include <cassert>
#include <numeric>

namespace wordgrist {

namespace {

bool Less(std::string_view a, std::string_view b) {
  // std::string_view compares through char_traits<char>, which compares as unsigned.
  return a < b;
}

}  // namespace

bool KeySet::Add(std::string_view key, std::string_view replacement) {
  if (key.empty() || key.find('\0') != std::string_view::npos) return false;
  assert(view_ == nullptr);
  if (normalized_ && !entries_.empty() && !Less(this->key(static_cast<KeyId>(size() - 1)), key)) {
    normalized_ = false;
  }
  // The slack stays at the end: the new pair goes in front of it.
  if (!bytes_.empty()) bytes_.resize(bytes_.size() - kSlack);
  entries_.push_back({bytes_.size(), static_cast<uint32_t>(key.size()),
                      static_cast<uint32_t>(replacement.size())});
  bytes_.append(key);
  bytes_.append(replacement);
  bytes_.append(kSlack, '\0');
  maxKeyLength_ = std::max(maxKeyLength_, key.size());
  minKeyLength_ = minKeyLength_ == 0 ? key.size() : std::min(minKeyLength_, key.size());
  return true;
}

void KeySet::Reserve(size_t pairs, size_t bytes) {
  entries_.reserve(pairs);
  bytes_.reserve(bytes + kSlack);
}

KeyId KeySet::LowerBound(std::string_view bytes) const {
  KeyId lo = 0, hi = static_cast<KeyId>(size());
  while (lo < hi) {
    const KeyId mid = lo + (hi - lo) / 2;
    if (Less(key(mid), bytes))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void KeySet::Normalize() {
  if (normalized_) return;
  std::vector<KeyId> order(entries_.size());
  std::iota(order.begin(), order.end(), KeyId{0});
  // Stable: of equal keys the first added comes first and is the one kept.
  std::stable_sort(order.begin(), order.end(),
                   [this](KeyId a, KeyId b) { return Less(key(a), key(b)); });
  KeySet sorted;
  sorted.Reserve(entries_.size(), bytes_.size());
  for (KeyId id : order) {
    if (!sorted.empty() && sorted.key(static_cast<KeyId>(sorted.size() - 1)) == key(id)) continue;
    sorted.Add(key(id), replacement(id));
  }
  *this = std::move(sorted);
}

}  // namespace wordgrist
