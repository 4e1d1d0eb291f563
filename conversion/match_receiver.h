// MatchReceiver: a conversion told as a sequence of the input's bytes and its matches,
// instead of written out, for a preview of what it would change.
//
// Every input byte is told once, in order: outside matches by Text, and the bytes of
// each match as the key of Match, with the replacement it would get. A receiver that
// returns false stops the conversion.
#ifndef WORDGRIST_CONVERSION_MATCH_RECEIVER_H_
#define WORDGRIST_CONVERSION_MATCH_RECEIVER_H_

#include <cstddef>
#include <string_view>

#include <wordgrist/key_set.h>

namespace wordgrist {

class ChunkDiff;   // conversion/chunk_diff.h
class ChunkLines;  // conversion/chunk_lines.h

class MatchReceiver {
 public:
  virtual ~MatchReceiver() = default;
  // Input bytes that no key covers.
  virtual bool Text(const unsigned char* data, size_t size) = 0;
  // The next input bytes are key, which the conversion replaces by replacement; id is
  // the key's number in the dictionary's normalized key set, the same for every match of
  // that key.
  virtual bool Match(KeyId id, std::string_view key, std::string_view replacement) = 0;
  // A receiver whose lines the conversion threads can make themselves, chunk by chunk,
  // for a file converted on several (chunk_lines.h); null: every byte is told here.
  virtual ChunkLines* chunkLines() { return nullptr; }
  // A receiver whose diff the conversion threads can make in parts, chunk by chunk
  // (chunk_diff.h); null: every byte is told here.
  virtual ChunkDiff* chunkDiff() { return nullptr; }
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCH_RECEIVER_H_
