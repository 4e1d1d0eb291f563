/*
 * Makes the key set of marks and reads output converted with it back against the input. Consume
 * takes the output's pieces in order, compares them with a window refilled from the tee, and tells
 * the receiver equal stretches as text and marks as matches. Finish follows the last piece.
 */
#include "conversion/match_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace wordgrist {

namespace {

constexpr size_t kWindow = size_t{1} << 18;

}  // namespace

size_t CommonPrefix(const unsigned char* a, const unsigned char* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // The first differing byte is the lowest in memory: the lowest bits of a
    // little-endian load, the highest of a big-endian one.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if (x != y) return i + static_cast<size_t>(__builtin_clzll(x ^ y) / 8);
#else
    // If the words first differ in byte 2, the lowest set bit of x ^ y is one of 16 to 23, and
    // dividing by 8 gives 2.
    if (x != y) return i + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
#endif
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

KeySet MarkedKeys(const KeySet& keys) {
  KeySet marked;
  marked.Reserve(keys.size(), keys.ByteCount() + keys.size() * kMarkSize);
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view key = keys.key(id);
    char mark[kMarkSize];
    // Flipping the lowest bit always gives another byte: 0x61 becomes 0x60.
    mark[0] = static_cast<char>(key[0] ^ 1);
    // Key 258 is written as 2, 1, 0, 0.
    for (size_t i = 0; i < 4; ++i) mark[1 + i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    marked.Add(key, std::string_view(mark, kMarkSize));
  }
  marked.Normalize();
  return marked;
}

MatchDecoder::MatchDecoder(const KeySet& keys, InputTee& tee, MatchReceiver& receiver)
    : keys_(keys), tee_(tee), receiver_(receiver), window_(new unsigned char[kWindow]) {}

bool MatchDecoder::Refill() {
  at_ = 0;
  end_ = tee_.Take(window_.get(), kWindow);
  return end_ > 0;
}

bool MatchDecoder::Skip(size_t size) {
  while (size > 0) {
    // A key may run past the window's end, so it is passed over in parts; input that ends inside
    // it is broken.
    if (at_ == end_ && !Refill()) return Broken();
    const size_t n = std::min(size, end_ - at_);
    at_ += n;
    size -= n;
  }
  return true;
}

bool MatchDecoder::Consume(const char* data, size_t size) {
  const auto* out = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  while (i < size) {
    if (mark_.have > 0) {
      if (!mark_.Take(out, size, i)) break;
      const KeyId id = MarkedKey(mark_.bytes);
      if (id >= keys_.size()) return Broken();
      const std::string_view key = keys_.key(id);
      if (!Skip(key.size())) return false;
      // The key is told from keys_, as Skip may have refilled the window. A refusal here leaves
      // broken() false.
      if (!receiver_.Match(id, key, keys_.replacement(id))) return false;
      continue;
    }
    if (at_ == end_ && !Refill()) return Broken();
    const size_t same = CommonPrefix(out + i, window_.get() + at_, std::min(size - i, end_ - at_));
    if (same > 0 && !receiver_.Text(window_.get() + at_, same)) return false;
    at_ += same;
    i += same;
    // With at_ == end_ only the window ran out, which is no difference: the loop refills it and
    // compares on.
    if (i < size && at_ < end_) {  // a match begins here
      mark_.bytes[0] = out[i++];
      mark_.have = 1;
    }
  }
  return true;
}

bool MatchDecoder::Finish() {
  if (mark_.have != 0 || at_ != end_ || tee_.held() != 0) return Broken();
  return true;
}

}  // namespace wordgrist
