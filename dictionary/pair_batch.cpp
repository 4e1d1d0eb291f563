#include "dictionary/pair_batch.h"

#include <algorithm>
#include <cstring>

#include "dictionary/pool.h"

namespace wordgrist {

namespace {

// Measured on the million-key dictionary (bench/micro/load_bench.cpp): with the
// warm-up walks, larger batches load it little faster while their memory, on top of
// the tree's, keeps growing.
constexpr BatchLimits kDefaultLimits = {49152, 3 << 19};
BatchLimits limits = kDefaultLimits;

constexpr size_t kHeader = 4;  // key length, text length, outcome, chain depth
constexpr size_t kMaxKey = 255;

// The warm-up (PairBatch::Warm): so many read-only walks interleaved, over so many keys
// in sort order at a time; enough walks to keep several cache misses in flight, and few
// enough keys that the nodes they bring in are still in the cache when inserted.
constexpr size_t kWalks = 8;
constexpr size_t kWarmKeys = 512;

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

PairBatch::PairBatch(BatchLimits batchLimits) : limits_(batchLimits) {
  // Reserved for the default limits, so that growing neither copies the batch nor leaves
  // it room for twice as much; pages not written to cost nothing. The entries' 32-bit
  // offsets bound the bytes.
  limits_.bytes = std::min(limits_.bytes, size_t{1} << 30);
  records_.reserve(std::min(limits_.bytes, kDefaultLimits.bytes));
  sorted_.reserve(std::min(limits_.pairs, kDefaultLimits.pairs));
}

bool PairBatch::Fits(size_t keyLength, size_t textLength) const {
  if (pairs_ == 0) return true;
  return pairs_ < limits_.pairs &&
         records_.size() + kHeader + keyLength + textLength + 2 <= limits_.bytes;
}

void PairBatch::Add(const char* key, size_t keyLength, const char* text, size_t textLength) {
  const size_t at = records_.size();
  lastRecord_ = at;
  ++pairs_;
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
    const uint64_t head = Head(r + kHeader, keyLength);
    sorted_.push_back({static_cast<uint32_t>(head >> 32), static_cast<uint32_t>(head),
                       static_cast<uint32_t>(at)});
  }
}

bool PairBatch::NextPair(size_t& at, const char*& key, const char*& text) const {
  if (at >= records_.size()) return false;
  const unsigned char* r = records_.data() + at;
  key = reinterpret_cast<const char*>(r + kHeader);
  text = key + r[0] + 1;
  at += kHeader + r[0] + r[1] + 2;
  return true;
}

void PairBatch::Clear() {
  records_.clear();
  sorted_.clear();
  pairs_ = 0;
}

void PairBatch::Sort() {
  const unsigned char* records = records_.data();
  std::sort(sorted_.begin(), sorted_.end(), [records](const Entry& a, const Entry& b) {
    if (a.headHigh != b.headHigh) return a.headHigh < b.headHigh;
    if (a.headLow != b.headLow) return a.headLow < b.headLow;
    // Equal heads with a last byte of 0 are equal keys shorter than 8 bytes.
    if ((a.headLow & 0xff) != 0) {
      const unsigned char* ra = records + a.record;
      const unsigned char* rb = records + b.record;
      const size_t la = ra[0], lb = rb[0];
      const int c = std::memcmp(ra + kHeader + 8, rb + kHeader + 8, std::min(la, lb) - 8);
      if (c != 0) return c < 0;
      if (la != lb) return la < lb;
    }
    return a.record < b.record;
  });
}

// One of Warm's read-only walks: a run of keys in sort order, each walk resuming on the
// previous key's path as the insertion does, and going only as far as the tree has the
// key's path.
struct PairBatch::Walk {
  const unsigned char* records = nullptr;
  const uint32_t* next = nullptr;  // records of the keys still to walk
  const uint32_t* end = nullptr;
  const unsigned char* key = nullptr;
  size_t length = 0;
  size_t depth = 0;
  const Lista* cur = nullptr;  // the node to look at next; null between keys
  const unsigned char* prev = nullptr;
  size_t prevLength = 0;
  size_t reached = 0;  // nodes of prev's path found in the tree, in path
  const Lista* path[kMaxKey];

  void EndKey(size_t found) {
    reached = found;
    prev = key;
    prevLength = length;
    cur = nullptr;
  }

  // Starts on the next key; false when none is left.
  bool Start(const Lista* root) {
    if (next == end) return false;
    const unsigned char* r = records + *next++;
    key = r + kHeader;
    length = r[0];
    size_t l = 0;
    if (prev != nullptr) {
      const size_t common = std::min(length, prevLength);
      while (l < common && key[l] == prev[l]) ++l;
    }
    if (prev == nullptr) {
      cur = root;
    } else if (l > reached || l == length) {
      // The key leaves the tree where the previous key left it, or is that key.
      EndKey(reached);
      return true;
    } else if (l < reached) {
      cur = path[l]->Next;  // path[l] holds the previous key's byte, smaller than this one
    } else {
      cur = l == 0 ? root : path[l - 1]->Child;
    }
    depth = l;
    if (cur == nullptr) EndKey(l);
    return true;
  }

  // Looks at one node and asks for the next; false when the run is done.
  bool Step(const Lista* root) {
    if (cur == nullptr) return Start(root);
    const Lista* node = cur;
    const unsigned char b = key[depth];
    if (node->Char > b) {
      EndKey(depth);
      return true;
    }
    if (node->Char < b) {
      cur = node->Next;
    } else {
      path[depth] = node;
      if (++depth == length) {
        EndKey(depth);
        return true;
      }
      cur = node->Child;
    }
    if (cur == nullptr) {
      EndKey(depth);
    } else {
      __builtin_prefetch(cur);
    }
    return true;
  }
};

// Walks the paths of the keys sorted_[from, to) already in the tree, kWalks runs of
// them at once, one node of each in turn: the nodes one walk asks for arrive while the
// others go on, instead of each cache miss waiting for the one before. The insertion
// that follows then finds these nodes in the cache.
void PairBatch::Warm(const Lista* root, size_t from, size_t to) {
  // The walks read the records' offsets from a copy of their own: reading them from the
  // sort entries, or from a copy on the stack, left the warm-up without effect, measured
  // (the insertion's misses stayed what they were without it).
  warm_.resize(to - from);
  for (size_t i = from; i < to; ++i) warm_[i - from] = sorted_[i].record;
  const size_t count = to - from;
  Walk walks[kWalks];
  size_t active = 0;
  for (size_t w = 0; w < kWalks; ++w) {
    const size_t first = count * w / kWalks, last = count * (w + 1) / kWalks;
    if (first == last) continue;
    Walk& walk = walks[active++];
    walk.records = records_.data();
    walk.next = warm_.data() + first;
    walk.end = warm_.data() + last;
  }
  while (active > 0) {
    for (size_t w = 0; w < active;) {
      if (walks[w].Step(root)) {
        ++w;
      } else {
        walks[w] = walks[--active];
      }
    }
  }
}

PairBatch::Insertion PairBatch::InsertInto(Lista*& root, bool& added) {
  added = false;
  if (pairs_ == 0) return Insertion::kDone;
  const unsigned long maxlength = Lista::Maxlength;
  // DodajDoListy leaves Len at the key's length where the key's whole path was there
  // before the pair, and at 0 where it hung a chain (or the key was empty). For the last
  // pair in file order that depends on the pairs before it in file order, not on those
  // before it in key order.
  const size_t lastOffset = lastRecord_;
  const size_t lastLength = records_[lastOffset];
  bool lastPathThere = PathExists(root, records_.data() + lastOffset + kHeader, lastLength);
  Sort();
  // path[d]: the node at depth d of the key added before, where the walk of the next
  // key resumes.
  Lista* path[kMaxKey];
  const unsigned char* prev = nullptr;
  size_t prevLength = 0;
  for (size_t n = 0; n < sorted_.size(); ++n) {
    if (n % kWarmKeys == 0) Warm(root, n, std::min(sorted_.size(), n + kWarmKeys));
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
  for (size_t at = 0; at < lastOffset && !lastPathThere && lastLength > 0;) {
    const unsigned char* r = records_.data() + at;
    at += kHeader + r[0] + r[1] + 2;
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
