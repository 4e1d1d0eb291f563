// Matcher: the conversion engine compiled from a dictionary tree.
//
// It gives the same matches as the tree's own search (leftmost first, longest at one
// position, resuming after each match), much faster:
//  - a prefilter finds the positions where a key can begin (SIMD where it pays);
//  - at such a position a flat trie (ForwardTrie) finds the longest key;
//  - a dictionary of single-byte keys becomes a byte map, translated branch-free;
//  - a buffer whose walks grow long (text dense with keys, or long near misses) is
//    decided instead by an automaton of the reversed keys run backwards
//    (ReverseAutomaton), which finds the longest key at every position in time linear
//    in the buffer, whatever the keys.
// See docs/DESIGN.md for the reasons and the figures.
//
//   auto m = Matcher::Compile(root);
//   size_t done = m->Convert(buffer, filled, atEnd, out, state);
//
// Compiling allocates; converting does not.
#ifndef WORDGRIST_CONVERSION_MATCHER_H_
#define WORDGRIST_CONVERSION_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/byte_map.h"
#include "conversion/forward_trie.h"
#include "conversion/key_table.h"
#include "conversion/prefilter.h"
#include "conversion/reverse_automaton.h"

namespace wordgrist {

class Lista;
class OutputFile;

// What one conversion carries from buffer to buffer.
struct ConvertState {
  uint64_t replacements = 0;
  bool writeFailed = false;
  unsigned reverseBuffers = 0;  // buffers still to decide backwards before trying forwards
};

class Matcher {
 public:
  // Null for an empty tree.
  static std::unique_ptr<Matcher> Compile(const Lista* root);

  // Converts buffer[0, filled), which must be followed by a NUL and kPrefilterSlack more
  // readable bytes (the vector scans and short copies read ahead), and writes the result
  // to out. Returns the first position not yet decided: everything before it has been
  // written, the bytes from it on must be carried in front of the next fill. When atEnd
  // the whole buffer is decided; otherwise fewer than MaxKeyLength() bytes remain.
  size_t Convert(const unsigned char* buffer, size_t filled, bool atEnd, OutputFile& out,
                 ConvertState& state) const;

  size_t MaxKeyLength() const { return maxKeyLength_; }
  const KeyTable& keys() const { return keys_; }

 private:
  explicit Matcher(const Lista* root);

  size_t ConvertForward(const unsigned char* buffer, size_t begin, size_t limit, OutputFile& out,
                        ConvertState& state, bool& switchToReverse) const;
  size_t ConvertReverse(const unsigned char* buffer, size_t begin, size_t limit, size_t filled,
                        OutputFile& out, ConvertState& state) const;

  KeyTable keys_;
  std::vector<char> replacements_;  // every replacement, keys_ point into it
  ForwardTrie trie_;
  size_t maxKeyLength_ = 0;
  Prefilter prefilter_;
  std::unique_ptr<ByteMap> byteMap_;           // all keys one byte long
  std::unique_ptr<ReverseAutomaton> reverse_;  // when cheap enough, or keys long enough
  uint64_t stepsPerByte_ = 0;                  // walk steps per byte before going backwards
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_MATCHER_H_
