// KeySet: the pairs a matcher is compiled from, numbered.
//
// A key set holds keys (non-empty byte strings of any bytes but NUL) and the replacement
// of each (any bytes, NUL too). Numbers (KeyId) are given by Normalize():
// keys sorted by unsigned byte value, each key once. That is the order every engine is
// built in, and numbering by it lets a trie be laid out level by level from the keys
// alone, without building a tree first.
//
//   KeySet keys;
//   keys.Add("colour", "color");
//   keys.Add("centre", "center");
//   keys.Add("colour", "colr");   // a key given again: the first replacement stays
//   keys.Normalize();             // now keys.size() == 2 and keys.key(0) == "centre"
//
// All bytes live in one arena with slack after the last, so that engines may copy a short
// replacement with one fixed 16-byte move.
#ifndef WORDGRIST_KEY_SET_H_
#define WORDGRIST_KEY_SET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wordgrist {

// A key's number in a normalized key set; kNoKey stands for "no key".
using KeyId = uint32_t;
inline constexpr KeyId kNoKey = UINT32_MAX;

class KeySet {
 public:
  // Bytes readable after every replacement's last byte.
  static constexpr size_t kSlack = 16;

  // Adds a pair. An empty key, or one holding a NUL byte, is refused (false): the engines
  // read the NUL after a text as its end, so a key holding one could match past the end
  // of the text and read beyond it. Until Normalize() a key may be present more than
  // once; the pair added first wins.
  bool Add(std::string_view key, std::string_view replacement);

  // Sorts the keys by unsigned byte value and drops every pair but the first of each
  // key. Cheap when the pairs were added in that order already (as from the dictionary
  // tree). Numbers are valid from here on; adding a pair makes the set unnormalized again.
  void Normalize();

  size_t size() const { return view_ != nullptr ? viewCount_ : entries_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view key(KeyId id) const {
    const Entry& e = Entries()[id];
    return {Bytes() + e.offset, e.keyLength};
  }
  std::string_view replacement(KeyId id) const {
    const Entry& e = Entries()[id];
    return {Bytes() + e.offset + e.keyLength, e.replacementLength};
  }
  // With the set normalized: the first key not below bytes (size() when there is none).
  KeyId LowerBound(std::string_view bytes) const;

  size_t MaxKeyLength() const { return maxKeyLength_; }
  size_t MinKeyLength() const { return minKeyLength_; }
  // Bytes of every key and replacement together.
  size_t ByteCount() const { return view_ != nullptr ? viewByteCount_ : bytes_.size(); }

  // Room for the bytes and pairs to come, so that a large set is allocated once.
  void Reserve(size_t pairs, size_t bytes);
  // The memory Reserve(pairs, bytes) takes.
  static uint64_t ReservedBytes(size_t pairs, size_t bytes) {
    return uint64_t{pairs} * sizeof(Entry) + bytes + kSlack;
  }

 private:
  struct Entry {
    size_t offset;  // key bytes, then the replacement's
    uint32_t keyLength;
    uint32_t replacementLength;
  };
  const char* Bytes() const { return view_ != nullptr ? view_ : bytes_.data(); }
  const Entry* Entries() const { return view_ != nullptr ? viewEntries_ : entries_.data(); }

  std::string bytes_;
  std::vector<Entry> entries_;
  size_t maxKeyLength_ = 0;
  size_t minKeyLength_ = 0;
  bool normalized_ = true;
  // A normalized set read in place from a compiled dictionary file: its
  // bytes and entries there, never added to.
  const char* view_ = nullptr;
  const Entry* viewEntries_ = nullptr;
  size_t viewCount_ = 0;
  size_t viewByteCount_ = 0;

  friend struct ImageAccess;
};

}  // namespace wordgrist

#endif  // WORDGRIST_KEY_SET_H_
