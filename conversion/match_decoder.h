// MatchDecoder: where the matches of a conversion fell, read back from its output.
//
// The matches are the engines' own: a preview converts, on as many threads as any
// conversion, with a key set whose replacements are marks (MarkedKeys), and reads the
// output back against the input. Outside matches the output is the input byte for byte;
// a mark begins with a byte that differs from the first byte of its key, so the first
// byte where output and input part is where a match begins, and the mark names the key.
// Only the output's current piece and a window of the input are held.
//
//   KeySet keys = ...;                      // normalized
//   auto matcher = Matcher::Compile(MarkedKeys(keys), options, &error);
//   MatchDecoder decoder(keys, tee, receiver);
//   ... decoder.Consume(output, n) for every piece of the output, in order ...
//   decoder.Finish();                       // every input byte was accounted for
#ifndef WORDGRIST_CONVERSION_MATCH_DECODER_H_
#define WORDGRIST_CONVERSION_MATCH_DECODER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "conversion/input_tee.h"
#include "conversion/match_receiver.h"

#include <wordgrist/key_set.h>

namespace wordgrist {

// keys, normalized, with each replacement a mark naming the key's number: a byte other
// than the key's first, then the number, 4 bytes, low first.
KeySet MarkedKeys(const KeySet& keys);
inline constexpr size_t kMarkSize = 5;
// The key number a whole mark names; inline, being read once for every match shown.
inline KeyId MarkedKey(const unsigned char* mark) {
  static_assert(sizeof(KeyId) == 4);
  if constexpr (std::endian::native == std::endian::little) {
    // One load: compilers keep the byte loop below as four.
    KeyId id;
    std::memcpy(&id, mark + 1, sizeof id);
    return id;
  } else {
    KeyId id = 0;
    for (size_t b = 0; b < 4; ++b) id |= KeyId{mark[1 + b]} << (8 * b);
    return id;
  }
}

// A mark read from pieces of output that may cut it.
struct MarkBytes {
  unsigned char bytes[kMarkSize] = {};
  size_t have = 0;  // 0: none begun
  // Takes what the mark still needs from out[i, size), moving i on; true once it is
  // whole (have is then 0 again, for the next).
  bool Take(const unsigned char* out, size_t size, size_t& i) {
    const size_t n = kMarkSize - have < size - i ? kMarkSize - have : size - i;
    for (size_t k = 0; k < n; ++k) bytes[have + k] = out[i + k];
    have += n;
    i += n;
    if (have < kMarkSize) return false;
    have = 0;
    return true;
  }
};

// How many of the first n bytes of a and b are equal.
size_t CommonPrefix(const unsigned char* a, const unsigned char* b, size_t n);

// Reads out[0, size), the next piece of marked output, back against input[pos, end):
// bytes equal to the input's pass, moving pos on, and each whole mark goes to
// matched(mark), which moves pos past its key; a mark cut by the piece's end waits in
// mark for the next. False when matched refused a mark, or output is left where the
// input has ended.
template <class Matched>
bool ReadMarksBack(const unsigned char* out, size_t size, const unsigned char* input, size_t end,
                   size_t& pos, MarkBytes& mark, Matched&& matched) {
  size_t i = 0;
  while (i < size) {
    if (mark.have > 0) {
      if (!mark.Take(out, size, i)) break;
      if (!matched(mark.bytes)) return false;
      continue;
    }
    const size_t n = size - i < end - pos ? size - i : end - pos;
    const size_t same = CommonPrefix(out + i, input + pos, n);
    pos += same;
    i += same;
    if (i < size) {  // a match begins here, where output and input part
      if (pos == end) return false;
      mark.bytes[0] = out[i++];
      mark.have = 1;
    }
  }
  return true;
}

class MatchDecoder {
 public:
  // keys: the normalized key set MarkedKeys was made from; tee: the input.
  MatchDecoder(const KeySet& keys, InputTee& tee, MatchReceiver& receiver);

  // The next piece of the output. False when the receiver stopped, or when the output
  // does not fit the input (broken() then).
  bool Consume(const char* data, size_t size);

  // After the whole output: false when it left input bytes or a mark unaccounted for.
  bool Finish();

  bool broken() const { return broken_; }

 private:
  bool Refill();
  bool Skip(size_t size);
  bool Broken() {
    broken_ = true;
    return false;
  }

  const KeySet& keys_;
  InputTee& tee_;
  MatchReceiver& receiver_;
  std::unique_ptr<unsigned char[]> window_;  // input bytes taken from the tee
  size_t at_ = 0, end_ = 0;                  // window_[at_, end_) not yet accounted for
  MarkBytes mark_;
  bool broken_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCH_DECODER_H_
