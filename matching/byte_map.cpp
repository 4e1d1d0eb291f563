/*
 * Fills a table of 256 entries and translates text by copying one entry per input byte. The
 * constructor relies on Serves having accepted the keys, and Convert works through the text in
 * pieces sized to the sink.
 */
#include "matching/byte_map.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "matching/letter_case.h"

namespace wordgrist {

bool ByteMap::Serves(const KeySet& keys) {
  for (KeyId id = 0; id < keys.size(); ++id) {
    if (keys.key(id).size() != 1 || keys.replacement(id).size() > kMaxReplacement) return false;
  }
  return !keys.empty();
}

ByteMap::ByteMap(const KeySet& keys, bool foldAscii, bool keepCase) {
  for (size_t b = 0; b < 256; ++b) {
    std::memset(table_[b].bytes, 0, kMaxReplacement);
    // A byte that is no key translates to itself.
    table_[b].bytes[0] = static_cast<unsigned char>(b);
    table_[b].length = 1;
    isKey_[b] = 0;
  }
  auto set = [this](unsigned char b, std::string_view replacement) {
    // More than 15 bytes would run over the length field; an empty replacement gives length 0,
    // which drops the byte.
    std::memcpy(table_[b].bytes, replacement.data(), replacement.size());
    table_[b].length = static_cast<uint8_t>(replacement.size());
    isKey_[b] = 1;
  };
  for (KeyId id = 0; id < keys.size(); ++id) {
    const auto b = static_cast<unsigned char>(keys.key(id)[0]);
    const std::string_view replacement = keys.replacement(id);
    set(b, replacement);
    if (foldAscii && b >= 'a' && b <= 'z') {
      const auto upper = static_cast<unsigned char>(b - 32);
      set(upper, keepCase ? WithShape(replacement, CaseShape::kCapital) : std::string(replacement));
    }
  }
}

bool ByteMap::Convert(const unsigned char* text, size_t n, ByteSink& out,
                      uint64_t& replacements) const {
  // Each step may write a whole entry, so the output needs 16 bytes of room per input
  // byte of a piece even though most bytes produce one.
  const size_t piece = std::max<size_t>(out.capacity() / sizeof(Entry) / 2, 1);
  uint64_t replaced = 0;
  while (n > 0) {
    const size_t chunk = std::min(n, piece);
    char* to = out.Reserve(chunk * sizeof(Entry));
    // Pieces already advanced stay in the sink, but replacements is left unchanged.
    if (to == nullptr) return false;
    char* start = to;
    for (size_t i = 0; i < chunk; ++i) {
      const Entry& e = table_[text[i]];
      // The fixed 16 bytes include padding and the length; the next entry overwrites what lies
      // past e.length. A 3-byte replacement writes 16 bytes and moves to by 3.
      std::memcpy(to, &e, sizeof(Entry));
      to += e.length;
      replaced += isKey_[text[i]];
    }
    out.Advance(static_cast<size_t>(to - start));
    text += chunk;
    n -= chunk;
  }
  replacements += replaced;
  return true;
}

}  // namespace wordgrist
