#include "dictionary/pool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace wordgrist {

namespace {

constexpr size_t kGranule = 8;
// Blocks start this far before a granule boundary so that the 4 bytes of a vec header
// leave the caller's bytes granule-aligned (8 bytes: enough for the tree's pointers).
constexpr size_t kVecHeader = 4;
constexpr size_t kFreeLists = 128;  // small blocks up to kFreeLists * kGranule bytes

struct Puddle {
  Puddle* next;
};

// Once the pool holds kRegionsFrom bytes, small blocks are cut from regions mapped from
// the system instead of from puddles taken with malloc: a large dictionary then loses
// no malloc header and no puddle tail every 4 KiB, about 1.3% of its memory. Regions
// are aligned to their size, so that from kHugeFrom on the kernel can back each with
// one huge page: one TLB entry instead of 512 and one page fault instead of 512 for the
// tree's walks, at the cost of at most one partly used huge page.
struct Region {
  Region* next;
  size_t bytes;
};
constexpr size_t kRegionBytes = size_t{2} << 20;
constexpr uint64_t kRegionsFrom = uint64_t{1} << 20;
constexpr uint64_t kHugeFrom = uint64_t{64} << 20;

// A block above the threshold: allocated alone and linked so that DeletePool finds it.
struct LargeBlock {
  LargeBlock* prev;
  LargeBlock* next;
  size_t bytes;  // what was taken from malloc
};
constexpr size_t kLargeHeader = 32;  // sizeof(LargeBlock) rounded up to a granule pair
static_assert(sizeof(LargeBlock) <= kLargeHeader - kVecHeader);

// A free small block keeps the link to the next free block of its size in its first
// bytes. Blocks are not pointer-aligned (see kVecHeader), so the link is copied.
void* NextFree(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}
void SetNextFree(void* block, void* next) {
  std::memcpy(block, &next, sizeof next);
}

size_t RoundUp(size_t n) {
  return (n + kGranule - 1) / kGranule * kGranule;
}

}  // namespace

struct PoolHeader {
  uint32_t puddleSize;
  uint32_t threshold;
  Puddle* puddles = nullptr;
  Region* regions = nullptr;
  char* cursor = nullptr;  // next free byte of the current puddle or region
  char* end = nullptr;     // end of the current puddle or region
  LargeBlock* large = nullptr;
  void* freeLists[kFreeLists] = {};
  uint64_t inUse = 0;
  uint64_t reserved = 0;
  uint64_t limit = 0;
  uint64_t reserveLimit = 0;
};

// Whether the pool may take bytes more from the system under its reservation cap.
static bool MayReserve(const PoolHeader* pool, uint64_t bytes) {
  return pool->reserveLimit == 0 ||
         (bytes <= pool->reserveLimit && pool->reserved <= pool->reserveLimit - bytes);
}

PoolHeader* CreatePool(uint32_t /*memFlags*/, uint32_t puddleSize, uint32_t threshold) {
  auto* pool = new (std::nothrow) PoolHeader;
  if (pool == nullptr) return nullptr;
  if (puddleSize < 256) puddleSize = 256;
  if (threshold > puddleSize) threshold = puddleSize;
  if (threshold > kFreeLists * kGranule - kGranule) threshold = kFreeLists * kGranule - kGranule;
  pool->puddleSize = puddleSize;
  pool->threshold = threshold;
  return pool;
}

static void* AllocLarge(PoolHeader* pool, size_t size) {
  if (size > SIZE_MAX - kLargeHeader - kGranule) return nullptr;
  size_t bytes = kLargeHeader + size;
  if (!MayReserve(pool, bytes)) return nullptr;
  char* raw = static_cast<char*>(std::malloc(bytes));
  if (raw == nullptr) return nullptr;
  auto* block = reinterpret_cast<LargeBlock*>(raw);
  block->prev = nullptr;
  block->next = pool->large;
  block->bytes = bytes;
  if (pool->large != nullptr) pool->large->prev = block;
  pool->large = block;
  pool->reserved += bytes;
  return raw + kLargeHeader - kVecHeader;
}

// A new region, linked into the pool and made current; false when the system has no
// mapping to give.
static bool MapRegion(PoolHeader* pool) {
  if (!MayReserve(pool, kRegionBytes)) return false;
  // Twice the size is mapped so that an aligned region lies inside; the rest goes back.
  void* map =
      mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return false;
  char* raw = static_cast<char*>(map);
  const size_t head =
      (kRegionBytes - reinterpret_cast<uintptr_t>(raw) % kRegionBytes) % kRegionBytes;
  if (head != 0) munmap(raw, head);
  munmap(raw + head + kRegionBytes, kRegionBytes - head);
  raw += head;
  if (pool->reserved >= kHugeFrom) madvise(raw, kRegionBytes, MADV_HUGEPAGE);
  auto* region = reinterpret_cast<Region*>(raw);
  region->next = pool->regions;
  region->bytes = kRegionBytes;
  pool->regions = region;
  pool->reserved += kRegionBytes;
  pool->cursor = raw + RoundUp(sizeof(Region) + kVecHeader) - kVecHeader;
  pool->end = raw + kRegionBytes;
  return true;
}

static void* AllocSmall(PoolHeader* pool, size_t size) {
  size_t rounded = RoundUp(size);
  size_t index = rounded / kGranule - 1;
  if (void* block = pool->freeLists[index]) {
    pool->freeLists[index] = NextFree(block);
    return block;
  }
  const bool full =
      pool->cursor == nullptr || static_cast<size_t>(pool->end - pool->cursor) < rounded;
  if (full && (pool->reserved < kRegionsFrom || !MapRegion(pool))) {
    size_t bytes = sizeof(Puddle) + kGranule + pool->puddleSize;
    if (!MayReserve(pool, bytes)) return nullptr;
    char* raw = static_cast<char*>(std::malloc(bytes));
    if (raw == nullptr) return nullptr;
    auto* puddle = reinterpret_cast<Puddle*>(raw);
    puddle->next = pool->puddles;
    pool->puddles = puddle;
    pool->reserved += bytes;
    // malloc's result is 16-aligned; the first block starts kVecHeader before the next
    // 8-byte boundary after the puddle's link.
    pool->cursor = raw + RoundUp(sizeof(Puddle) + kVecHeader) - kVecHeader;
    pool->end = pool->cursor + pool->puddleSize;
  }
  void* block = pool->cursor;
  pool->cursor += rounded;
  return block;
}

void* AllocPooled(PoolHeader* pool, size_t size) {
  if (pool == nullptr || size == 0) return nullptr;
  if (pool->limit != 0 && (size > pool->limit || pool->inUse > pool->limit - size)) return nullptr;
  void* block = size > pool->threshold ? AllocLarge(pool, size) : AllocSmall(pool, size);
  if (block != nullptr) pool->inUse += size;
  return block;
}

void FreePooled(PoolHeader* pool, void* block, size_t size) {
  if (pool == nullptr || block == nullptr || size == 0) return;
  pool->inUse -= size;
  if (size > pool->threshold) {
    auto* large =
        reinterpret_cast<LargeBlock*>(static_cast<char*>(block) + kVecHeader - kLargeHeader);
    if (large->prev != nullptr)
      large->prev->next = large->next;
    else
      pool->large = large->next;
    if (large->next != nullptr) large->next->prev = large->prev;
    pool->reserved -= large->bytes;
    std::free(large);
    return;
  }
  size_t index = RoundUp(size) / kGranule - 1;
  SetNextFree(block, pool->freeLists[index]);
  pool->freeLists[index] = block;
}

void DeletePool(PoolHeader* pool) {
  if (pool == nullptr) return;
  for (Puddle* p = pool->puddles; p != nullptr;) {
    Puddle* next = p->next;
    std::free(p);
    p = next;
  }
  for (Region* r = pool->regions; r != nullptr;) {
    Region* next = r->next;
    munmap(r, r->bytes);
    r = next;
  }
  for (LargeBlock* b = pool->large; b != nullptr;) {
    LargeBlock* next = b->next;
    std::free(b);
    b = next;
  }
  delete pool;
}

uint64_t PoolBytesInUse(const PoolHeader* pool) {
  return pool == nullptr ? 0 : pool->inUse;
}
uint64_t PoolBytesReserved(const PoolHeader* pool) {
  return pool == nullptr ? 0 : pool->reserved;
}
void SetPoolLimit(PoolHeader* pool, uint64_t maxBytesInUse) {
  if (pool != nullptr) pool->limit = maxBytesInUse;
}
uint64_t PoolLimit(const PoolHeader* pool) {
  return pool == nullptr ? 0 : pool->limit;
}
void SetPoolReserveLimit(PoolHeader* pool, uint64_t maxBytesReserved) {
  if (pool != nullptr) pool->reserveLimit = maxBytesReserved;
}
uint64_t PoolReserveLimit(const PoolHeader* pool) {
  return pool == nullptr ? 0 : pool->reserveLimit;
}

void* XAllocVecPooled(PoolHeader* pool, size_t size) {
  if (size == 0 || size > UINT32_MAX - kVecHeader) return nullptr;
  size_t total = size + kVecHeader;
  auto* block = static_cast<char*>(AllocPooled(pool, total));
  if (block == nullptr) return nullptr;
  uint32_t header = static_cast<uint32_t>(total);
  std::memcpy(block, &header, sizeof header);
  return block + kVecHeader;
}

uint32_t XVecBlockSize(const void* block) {
  uint32_t header;
  std::memcpy(&header, static_cast<const char*>(block) - kVecHeader, sizeof header);
  return header;
}

void XFreeVecPooled(PoolHeader* pool, void* block) {
  if (block == nullptr) return;
  FreePooled(pool, static_cast<char*>(block) - kVecHeader, XVecBlockSize(block));
}

}  // namespace wordgrist
