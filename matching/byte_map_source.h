// The byte map engine: keys that are all single bytes, converted through a translation
// table (byte_map.h) without the greedy walk, since no match can touch another.
//
// ByteMapSource is the same keys as a source of the longest key at a position, for what
// needs the key at every position (the seams of a conversion on several threads): each
// byte's key, one lookup.
//
//   ByteMapSource source(engine.byteKey);
#ifndef WORDGRIST_MATCHING_BYTE_MAP_SOURCE_H_
#define WORDGRIST_MATCHING_BYTE_MAP_SOURCE_H_

#include <array>
#include <cstddef>
#include <vector>

#include "matching/byte_map.h"
#include "matching/greedy_walk.h"

namespace wordgrist {

struct ByteMapEngine {
  explicit ByteMapEngine(const KeySet& keys, bool foldAscii, bool keepCase)
      : map(keys, foldAscii, keepCase) {
    byteKey.fill(kNoKey);
    for (KeyId id = 0; id < keys.size(); ++id) {
      const auto b = static_cast<unsigned char>(keys.key(id)[0]);
      byteKey[b] = id;
      if (foldAscii && b >= 'a' && b <= 'z') byteKey[static_cast<unsigned char>(b - 32)] = id;
    }
  }
  ByteMap map;
  std::array<KeyId, 256> byteKey;  // the key of each byte, or kNoKey

  template <bool kFold>
  auto Source(size_t filled) const;
  std::vector<KeyId> NumberKeys(size_t count) const { return KeysInOrder(count); }
};

class ByteMapSource {
 public:
  explicit ByteMapSource(const std::array<KeyId, 256>& byteKey) : byteKey_(byteKey) {}

  size_t Next(const unsigned char* text, size_t p, size_t limit) const {
    while (p < limit && byteKey_[text[p]] == kNoKey) ++p;
    return p;
  }
  KeyAt LongestAt(const unsigned char* text, size_t p) const { return {byteKey_[text[p]], 1}; }
  void PassOver() {}
  bool GiveUp(size_t) const { return false; }

 private:
  const std::array<KeyId, 256>& byteKey_;
};

template <bool kFold>
auto ByteMapEngine::Source(size_t) const {
  return ByteMapSource(byteKey);
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_BYTE_MAP_SOURCE_H_
