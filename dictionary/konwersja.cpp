#include "dictionary/konwersja.h"

#include "dictionary/pool.h"

namespace wordgrist {

PoolHeader* Konwersja::poolHeader = nullptr;
unsigned long Konwersja::ulKonw = 0;

namespace {
constexpr uint32_t kPuddleSize = 4096;
constexpr uint32_t kThreshold = 256;
}  // namespace

Konwersja::Konwersja() {
  ++ulKonw;
  if (poolHeader == nullptr) poolHeader = CreatePool(MEMF_PUBLIC, kPuddleSize, kThreshold);
  if (Lista::poolHeader == nullptr) Lista::poolHeader = poolHeader;
}

Konwersja::~Konwersja() {
  --ulKonw;
  conversion_.reset();
  // The last converter deletes the pool, which reclaims every node and text at once;
  // walking a million-key tree to give them back one by one first would only cost time.
  if (ulKonw != 0) delete Root;
  Root = nullptr;
  if (ulKonw == 0) {
    PoolHeader* pool = poolHeader;
    DeletePool(pool);
    poolHeader = nullptr;
    if (Lista::poolHeader == pool) Lista::poolHeader = nullptr;
  }
}

void Konwersja::ReleaseTree() {
  if (Root == nullptr) return;
  // Alone, the converter's pool holds nothing but this tree: deleting the pool gives
  // its memory back to the system at once, which freeing the nodes one by one would not
  // (they would only go to the pool's free lists).
  if (ulKonw == 1 && Lista::poolHeader == poolHeader) {
    const uint64_t limit = PoolLimit(poolHeader), reserveLimit = PoolReserveLimit(poolHeader);
    DeletePool(poolHeader);
    poolHeader = CreatePool(MEMF_PUBLIC, kPuddleSize, kThreshold);
    SetPoolLimit(poolHeader, limit);
    SetPoolReserveLimit(poolHeader, reserveLimit);
    Lista::poolHeader = poolHeader;
  } else {
    delete Root;
  }
  Root = nullptr;
  Found = nullptr;
}

const char* Konwersja::KeyForTree(const char* key, size_t length) {
  if (keyFold_ == nullptr) return key;
  foldedKey_.assign(key, length);
  keyFold_(foldedKey_.data(), length);
  return foldedKey_.c_str();
}

}  // namespace wordgrist
