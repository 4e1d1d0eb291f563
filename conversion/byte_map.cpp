/*
 * Translates input through a 256-entry table that Build fills once and Convert only reads. Build
 * starts from the identity, so a byte without a key passes unchanged, and then overwrites the
 * entries of the keys.
 */
#include "conversion/byte_map.h"

#include <cstring>

#include "conversion/output_file.h"
#include "dictionary/lista.h"

namespace wordgrist {

std::unique_ptr<ByteMap> ByteMap::Build(const KeyTable& keys) {
  for (const KeyEntry& k : keys) {
    if (k.keyLength != 1 || k.textLength > kMaxReplacement) return nullptr;
  }
  auto map = std::unique_ptr<ByteMap>(new ByteMap);
  for (int b = 0; b < 256; ++b) {
    std::memset(map->table_[b].bytes, 0, kMaxReplacement);
    map->table_[b].bytes[0] = static_cast<unsigned char>(b);
    map->table_[b].length = 1;
    map->isKey_[b] = 0;
  }
  for (const KeyEntry& k : keys) {
    Entry& e = map->table_[k.node->Char];
    std::memcpy(e.bytes, k.text, k.textLength);
    e.length = static_cast<uint8_t>(k.textLength);
    map->isKey_[k.node->Char] = 1;
  }
  return map;
}

bool ByteMap::Convert(const unsigned char* text, size_t n, OutputFile& out,
                      uint64_t& replacements) const {
  // Each step may write a whole entry, so the output needs 16 bytes of room per input
  // byte of the chunk even though most bytes produce one.
  constexpr size_t kChunk = OutputFile::kBufferSize / sizeof(Entry) / 2;
  uint64_t replaced = 0;
  while (n > 0) {
    size_t chunk = n < kChunk ? n : kChunk;
    char* to = out.Reserve(chunk * sizeof(Entry));
    if (to == nullptr) return false;
    char* start = to;
    for (size_t i = 0; i < chunk; ++i) {
      const Entry& e = table_[text[i]];
      // Copies all 16 bytes but moves on only by the entry's length, so the next copy overwrites
      // the surplus and Advance counts just the real output. An empty replacement has length 0 and
      // drops the byte.
      std::memcpy(to, &e, sizeof(Entry));
      to += e.length;
      replaced += isKey_[text[i]];
    }
    out.Advance(static_cast<size_t>(to - start));
    text += chunk;
    n -= chunk;
  }
  // Added only at the end, so a failed Reserve leaves the caller's count untouched.
  replacements += replaced;
  return true;
}

}  // namespace wordgrist
