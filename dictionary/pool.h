// The converter's memory pool and the sized-block helpers on top of it.
//
// Every node of the dictionary tree and every replacement text lives in one pool, so
// that the whole dictionary is released at once when the pool is deleted. The pool
// hands out small blocks from 4096-byte puddles and gives requests above its threshold a
// block of their own; a block given back is kept on a free list of its size and reused.
// Once it holds a megabyte, small blocks come from 2 MiB regions mapped from the system
// instead, which a large dictionary fills with no per-puddle overhead (and, from 64 MiB
// on, the kernel may back with huge pages).
//
//   PoolHeader* pool = CreatePool(MEMF_PUBLIC, 4096, 256);
//   void* p = XAllocVecPooled(pool, 10);   // 14 bytes of the pool: 4-byte size header
//   XFreeVecPooled(pool, p);               // the size comes from the header
//   DeletePool(pool);                      // releases whatever is still allocated
//
// The vec helpers put a 4-byte size header in front of the caller's bytes. So that the
// caller's bytes are aligned for pointers and integers, the pool starts every block 4
// bytes before an 8-byte boundary (blocks are rounded up to multiples of 8 bytes).
//
// Single-threaded: a pool must not be used from two threads at once.
#ifndef WORDGRIST_DICTIONARY_POOL_H_
#define WORDGRIST_DICTIONARY_POOL_H_

#include <cstddef>
#include <cstdint>

namespace wordgrist {

// Memory attribute accepted for compatibility with callers that pass one; the pool's
// memory is ordinary process memory whatever the value.
inline constexpr uint32_t MEMF_PUBLIC = 1;

struct PoolHeader;

// A new pool, or null when no memory can be had. puddleSize is the size of the chunks
// small blocks are cut from; requests larger than threshold get a block of their own.
// A threshold larger than the puddle is lowered to the puddle size.
PoolHeader* CreatePool(uint32_t memFlags, uint32_t puddleSize, uint32_t threshold);

// A block of at least size bytes, or null (size 0, no memory, or over the pool's limit).
void* AllocPooled(PoolHeader* pool, size_t size);

// Gives a block back; size must be the size it was allocated with.
void FreePooled(PoolHeader* pool, void* block, size_t size);

// Releases the pool and every block still allocated in it. Null is ignored.
void DeletePool(PoolHeader* pool);

// Bytes the pool's callers hold at the moment (sizes as requested, not rounded).
uint64_t PoolBytesInUse(const PoolHeader* pool);

// Bytes the pool has taken from the system: puddles plus separate large blocks.
uint64_t PoolBytesReserved(const PoolHeader* pool);

// Caps the bytes in use; a request that would pass the cap fails as if memory had run
// out. 0 removes the cap. Lets the dictionary's out-of-memory paths be exercised.
void SetPoolLimit(PoolHeader* pool, uint64_t maxBytesInUse);
uint64_t PoolLimit(const PoolHeader* pool);

// Caps the bytes the pool takes from the system (PoolBytesReserved), which is what a
// memory limit counts: the blocks and what holding them costs. A request that would
// need more fails as if memory had run out. 0 removes the cap.
void SetPoolReserveLimit(PoolHeader* pool, uint64_t maxBytesReserved);
uint64_t PoolReserveLimit(const PoolHeader* pool);

// A sized block: size + 4 bytes from the pool, the first 4 holding size + 4. Returns the
// address after the header, or null for size 0, for a failed request, or when size + 4
// does not fit in the 32-bit header.
void* XAllocVecPooled(PoolHeader* pool, size_t size);

// Gives back a block from XAllocVecPooled using the size in its header. Null is ignored.
void XFreeVecPooled(PoolHeader* pool, void* block);

// The total size a sized block carries in its header (requested size + 4).
uint32_t XVecBlockSize(const void* block);

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_POOL_H_
