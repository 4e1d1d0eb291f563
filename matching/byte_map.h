// ByteMap: a key set whose keys are all single bytes, as a translation table.
//
// Transcoding tables (a byte of one code page to its bytes in another) have only one-byte
// keys; then no match can overlap another and every byte is decided alone. Each input
// byte copies a fixed 16-byte entry into the output and advances the output by the
// entry's length (1 for a byte that is no key), with no branch per byte.
//
//   if (ByteMap::Serves(keys)) ByteMap(keys).Convert(text, n, out, replacements);
#ifndef WORDGRIST_MATCHING_BYTE_MAP_H_
#define WORDGRIST_MATCHING_BYTE_MAP_H_

#include <cstddef>
#include <cstdint>

#include "matching/byte_sink.h"

#include <wordgrist/key_set.h>

namespace wordgrist {

class ByteMap {
 public:
  static constexpr size_t kMaxReplacement = 15;

  // Whether every key is one byte and every replacement at most kMaxReplacement bytes.
  static bool Serves(const KeySet& keys);

  // keys must be served. With foldAscii they hold no upper-case ASCII letter and A-Z
  // translate as a-z do; with keepCase too, an upper-case letter (a single capital)
  // translates to its key's replacement with the first letter made upper.
  explicit ByteMap(const KeySet& keys, bool foldAscii = false, bool keepCase = false);

  // Writes the translation of text[0, n) to out; adds the keys replaced to
  // replacements. False when the sink failed.
  bool Convert(const unsigned char* text, size_t n, ByteSink& out, uint64_t& replacements) const;

 private:
  struct alignas(16) Entry {
    unsigned char bytes[kMaxReplacement];
    uint8_t length;
  };
  Entry table_[256];
  uint8_t isKey_[256];
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_BYTE_MAP_H_
