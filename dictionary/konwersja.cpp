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

}  // namespace wordgrist
