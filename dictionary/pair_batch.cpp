#include "dictionary/pair_batch.h"

#include <algorithm>
#include <cstring>

#include "dictionary/pool.h"

namespace wordgrist {

namespace {

// Measured on the million-key dictionary (bench/micro/load_bench.cpp): past this the
// load gets little faster while the batch's memory keeps growing.
constexpr BatchLimits kDefaultLimits = {65536, 2 << 20};
BatchLimits limits = kDefaultLimits;

constexpr size_t kHeader = 4;  // key length, text length, outcome, chain depth
constexpr size_t kMaxKey = 255;

// What adding a pair did, kept in its record so that a batch that runs out of memory
// can be taken back out of the tree.
enum Outcome : unsigned char {
  kNotAdded,   // refused (a duplicate), empty, or not reached
  kChain,      // a new chain hangs at the depth in the record's fourth byte
  kTextAdded,  // the key's last node was there and received the text
};

// Whether every node of key's path is in the tree.
bool PathExists(const Lista* level, const unsigned char* key, size_t length) {
  for (size_t d = 0; d < length; ++d) {
    while (level != nullptr && level->Char < key[d]) level = level->Next;
    if (level == nullptr || level->Char != key[d]) return false;
    if (d + 1 < length) level = level->Child;
  }
  return true;
}

uint64_t Head(const unsigned char* key, size_t length) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key, std::min<size_t>(length, 8));
  uint64_t head = 0;
  for (unsigned char b : bytes) head = head << 8 | b;
  return head;
}

}  // namespace

BatchLimits LoadBatchLimits() {
  return limits;
}

void SetLoadBatchLimits(BatchLimits l) {
  limits = l.pairs == 0 || l.bytes == 0 ? kDefaultLimits : l;
}

PairBatch::PairBatch(BatchLimits batchLimits) : limits_(batchLimits) {}

bool PairBatch::Fits(size_t keyLength, size_t textLength) const {
  if (offsets_.empty()) return true;
  return offsets_.size() < limits_.pairs &&
         records_.size() + kHeader + keyLength + textLength + 2 <= limits_.bytes;
}

void PairBatch::Add(const char* key, size_t keyLength, const char* text, size_t textLength) {
  const size_t at = records_.size();
  offsets_.push_back(static_cast<uint32_t>(at));
  records_.resize(at + kHeader + keyLength + textLength + 2);
  unsigned char* r = records_.data() + at;
  r[0] = static_cast<unsigned char>(keyLength);
  r[1] = static_cast<unsigned char>(textLength);
  r[2] = kNotAdded;
  r[3] = 0;
  std::memcpy(r + kHeader, key, keyLength);
  r[kHeader + keyLength] = 0;
  std::memcpy(r + kHeader + keyLength + 1, text, textLength);
  r[kHeader + keyLength + 1 + textLength] = 0;
  if (keyLength > 0) {
    sorted_.push_back({Head(r + kHeader, keyLength), static_cast<uint32_t>(at),
                       static_cast<uint32_t>(offsets_.size() - 1)});
  }
}

const char* PairBatch::Key(size_t i) const {
  return reinterpret_cast<const char*>(records_.data() + offsets_[i] + kHeader);
}

const char* PairBatch::Text(size_t i) const {
  const unsigned char* r = records_.data() + offsets_[i];
  return reinterpret_cast<const char*>(r + kHeader + r[0] + 1);
}

void PairBatch::Clear() {
  records_.clear();
  offsets_.clear();
  sorted_.clear();
}

void PairBatch::Sort() {
  const unsigned char* records = records_.data();
  std::sort(sorted_.begin(), sorted_.end(), [records](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    // Equal heads with a last byte of 0 are equal keys shorter than 8 bytes.
    if ((a.head & 0xff) != 0) {
      const unsigned char* ra = records + a.record;
      const unsigned char* rb = records + b.record;
      const size_t la = ra[0], lb = rb[0];
      const int c = std::memcmp(ra + kHeader + 8, rb + kHeader + 8, std::min(la, lb) - 8);
      if (c != 0) return c < 0;
      if (la != lb) return la < lb;
    }
    return a.order < b.order;
  });
}

PairBatch::Insertion PairBatch::InsertInto(Lista*& root, bool& added) {
  added = false;
  if (offsets_.empty()) return Insertion::kDone;
  const unsigned long maxlength = Lista::Maxlength;
  // DodajDoListy leaves Len at the key's length where the key's whole path was there
  // before the pair, and at 0 where it hung a chain (or the key was empty). For the last
  // pair in file order that depends on the pairs before it in file order, not on those
  // before it in key order.
  const size_t lastOffset = offsets_.back();
  const size_t lastLength = records_[lastOffset];
  bool lastPathThere = PathExists(root, records_.data() + lastOffset + kHeader, lastLength);
  Sort();
  // path[d]: the node at depth d of the key added before, where the walk of the next
  // key resumes.
  Lista* path[kMaxKey];
  const unsigned char* prev = nullptr;
  size_t prevLength = 0;
  for (size_t n = 0; n < sorted_.size(); ++n) {
    unsigned char* r = records_.data() + sorted_[n].record;
    const size_t length = r[0];
    const unsigned char* key = r + kHeader;
    const char* text = reinterpret_cast<const char*>(key + length + 1);

    size_t d = 0;  // depth where this key leaves the previous key's path
    Lista** slot = &root;
    if (prev != nullptr) {
      const size_t common = std::min(length, prevLength);
      while (d < common && key[d] == prev[d]) ++d;
      if (d == length) {  // sorted after an equal key: a duplicate
        prev = key;
        continue;
      }
      // The key sorts after the previous one: either that key is its prefix, and the
      // walk goes on below the prefix's last node, or the two differ at depth d, where
      // every node up to the previous key's is smaller than this key's byte.
      slot = d == prevLength ? &path[d - 1]->Child : &path[d]->Next;
    }
    for (;;) {
      const unsigned char b = key[d];
      Lista* cur = *slot;
      while (cur != nullptr && cur->Char < b) {
        slot = &cur->Next;
        cur = *slot;
      }
      if (cur != nullptr && cur->Char == b) {
        path[d] = cur;
        if (d + 1 < length) {
          slot = &cur->Child;
          ++d;
          continue;
        }
        if (cur->Text == nullptr) {
          cur->Text = CopyTextToPool(text);
          if (cur->Text == nullptr) {
            Undo(root, n);
            Lista::Maxlength = maxlength;
            return Insertion::kOutOfMemory;
          }
          cur->Length = length;
          r[2] = kTextAdded;
        }
        break;
      }
      Lista::Len = d;
      Lista* chain = NewChain(text, reinterpret_cast<const char*>(key + d));
      if (chain == nullptr) {
        Undo(root, n);
        Lista::Maxlength = maxlength;
        return Insertion::kOutOfMemory;
      }
      chain->Next = cur;
      *slot = chain;
      r[2] = kChain;
      r[3] = static_cast<unsigned char>(d);
      for (Lista* node = chain;; node = node->Child) {
        path[d] = node;
        if (++d == length) break;
      }
      break;
    }
    if (r[2] != kNotAdded) added = true;
    prev = key;
    prevLength = length;
  }

  const unsigned char* last = records_.data() + lastOffset + kHeader;
  for (size_t i = 0; i + 1 < offsets_.size() && !lastPathThere && lastLength > 0; ++i) {
    const unsigned char* r = records_.data() + offsets_[i];
    lastPathThere = r[0] >= lastLength && std::memcmp(r + kHeader, last, lastLength) == 0;
  }
  Lista::Len = lastPathThere ? lastLength : 0;
  return Insertion::kDone;
}

// Takes the first sortedCount pairs in sort order back out of the tree, the last added
// first: each pair's chain is then again the plain chain it was when it was hung, and
// unlinking it restores the level it was hung in.
void PairBatch::Undo(Lista*& root, size_t sortedCount) {
  for (size_t n = sortedCount; n-- > 0;) {
    unsigned char* r = records_.data() + sorted_[n].record;
    if (r[2] == kNotAdded) continue;
    const size_t length = r[0];
    const unsigned char* key = r + kHeader;
    Lista** slot = &root;
    for (size_t d = 0;; ++d) {
      Lista* cur = *slot;
      while (cur->Char != key[d]) {
        slot = &cur->Next;
        cur = *slot;
      }
      if (r[2] == kChain && d == r[3]) {
        *slot = cur->Next;
        cur->Next = nullptr;
        delete cur;
        break;
      }
      if (d + 1 == length) {
        XFreeVecPooled(Lista::poolHeader, cur->Text);
        cur->Text = nullptr;
        cur->Length = 0;
        break;
      }
      slot = &cur->Child;
    }
    r[2] = kNotAdded;
  }
}

}  // namespace wordgrist
