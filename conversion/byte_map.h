// ByteMap: a dictionary whose keys are all single bytes, as a translation table.
//
// Transcoding tables (a byte of one code page to its bytes in another) have only
// one-byte keys; then no match can overlap another and every byte is decided alone. Each
// input byte copies a fixed 16-byte entry into the output and advances the output by
// the entry's length (1 for a byte that is no key), with no branch per byte.
//
//   if (auto map = ByteMap::Build(keys)) map->Convert(text, n, out, replacements);
#ifndef WORDGRIST_CONVERSION_BYTE_MAP_H_
#define WORDGRIST_CONVERSION_BYTE_MAP_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "conversion/key_table.h"

namespace wordgrist {

class OutputFile;

class ByteMap {
 public:
  static constexpr size_t kMaxReplacement = 15;

  // Null unless every key is one byte and every replacement at most kMaxReplacement.
  static std::unique_ptr<ByteMap> Build(const KeyTable& keys);

  // Writes the translation of text[0, n) to out; adds the keys replaced to
  // replacements. False when a write failed.
  bool Convert(const unsigned char* text, size_t n, OutputFile& out, uint64_t& replacements) const;

 private:
  struct alignas(16) Entry {
    unsigned char bytes[kMaxReplacement];
    uint8_t length;
  };
  Entry table_[256];
  uint8_t isKey_[256];
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_BYTE_MAP_H_
