// PairBatch: dictionary pairs gathered in file order and added to the tree together, in
// key order. CreateDCT loads through it; DodajDoListy stays the way to add one pair.
//
// Added one at a time, every key walks each level of its path from the level's first
// node, and in a large tree nearly every node it passes is a cache miss. Added in sorted
// order, a key shares its path with the key before it down to where the two differ, and
// at that level the walk resumes at the previous key's node, so each level is walked
// forward once per batch instead of once per key, and the nodes it touches are the ones
// the previous keys just touched. The nodes below where a key leaves the previous key's
// path are still cold; a read-only warm-up walks several runs of keys at once ahead of
// the insertion, so that those misses overlap instead of following one another.
//
// The tree built is the one DodajDoListy builds from the same pairs in file order, node
// for node: keys sort stably, so of equal keys the first in file order is added and the
// others are refused as duplicates; Lista::Maxlength grows the same way, and Lista::Len
// is left as the last pair in file order leaves it.
//
//   PairBatch batch(LoadBatchLimits());
//   if (!batch.Fits(keyLength, textLength)) { /* insert the batch, then Clear() */ }
//   batch.Add(key, keyLength, text, textLength);
//   bool added = false;
//   if (batch.InsertInto(root, added) == PairBatch::Insertion::kOutOfMemory) {
//     // The tree is as it was before the call: add the pairs one by one in file order
//     // (NextPair) to find the one that does not fit.
//   }
//   batch.Clear();
//
// Single-threaded, like the tree and the pool it allocates from.
#ifndef WORDGRIST_DICTIONARY_PAIR_BATCH_H_
#define WORDGRIST_DICTIONARY_PAIR_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dictionary/lista.h"

namespace wordgrist {

// How many pairs, and how many bytes of keys and texts, CreateDCT gathers before adding
// them to the tree. A larger batch walks the tree fewer times; its memory comes on top
// of the tree's while the dictionary loads.
struct BatchLimits {
  size_t pairs;
  size_t bytes;
};
BatchLimits LoadBatchLimits();
// Lets tests make batches of a few pairs, so that small files cross many batch
// boundaries. {0, 0} restores the defaults.
void SetLoadBatchLimits(BatchLimits limits);

class PairBatch {
 public:
  enum class Insertion { kDone, kOutOfMemory };

  explicit PairBatch(BatchLimits limits);

  // Whether one more pair of these lengths stays within the limits; an empty batch takes
  // any pair.
  bool Fits(size_t keyLength, size_t textLength) const;

  // Appends a pair; key and text hold no NUL and at most 255 bytes each. An empty key is
  // kept for its place in file order and adds nothing.
  void Add(const char* key, size_t keyLength, const char* text, size_t textLength);

  // Adds the pairs to the tree whose top level starts at root; added tells whether any
  // pair was new. On kOutOfMemory the tree, the pool's bytes in use and Lista::Maxlength
  // are as they were before the call and the batch is kept, for the caller to add its
  // pairs one by one.
  Insertion InsertInto(Lista*& root, bool& added);

  size_t size() const { return pairs_; }
  bool empty() const { return pairs_ == 0; }
  // The pairs in file order, NUL-terminated: from at = 0 on, each call gives the pair at
  // at and moves at to the next one; false after the last.
  bool NextPair(size_t& at, const char*& key, const char*& text) const;

  void Clear();

 private:
  // In sort order: the key's first 8 bytes big-endian, zero-padded, so that most
  // comparisons need not reach the records; then the record's offset, which grows in
  // file order. 32-bit halves keep it at 12 bytes.
  struct Entry {
    uint32_t headHigh;
    uint32_t headLow;
    uint32_t record;  // offset of the pair's record in records_
  };

  struct Walk;

  void Sort();
  void Warm(const Lista* root, size_t from, size_t to);
  void Undo(Lista*& root, size_t sortedCount);

  BatchLimits limits_;
  // One record per pair, in file order: key length, text length, the pair's outcome and
  // the depth where its chain was hung (both set by InsertInto), then the key and the
  // text, each with its NUL.
  std::vector<unsigned char> records_;
  size_t pairs_ = 0;
  size_t lastRecord_ = 0;       // offset of the last pair's record
  std::vector<Entry> sorted_;   // the non-empty keys
  std::vector<uint32_t> warm_;  // records of the keys Warm walks
};

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_PAIR_BATCH_H_
