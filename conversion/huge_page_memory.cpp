#include "conversion/huge_page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define WORDGRIST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WORDGRIST_ADDRESS_SANITIZER 1
#endif
#endif

namespace wordgrist {

namespace {

// Under AddressSanitizer all memory comes from malloc, whose blocks it fences, so that a
// read or write past the end of a buffer is caught; a mapping has no such fence.
#ifdef WORDGRIST_ADDRESS_SANITIZER
constexpr bool kMapLarge = false;
#else
constexpr bool kMapLarge = true;
#endif

uintptr_t RoundUp(uintptr_t at, uintptr_t to) {
  return (at + to - 1) / to * to;
}

}  // namespace

HugePageMemory::HugePageMemory(size_t size, size_t alignedAt) {
  if (!kMapLarge || size < kHugePage) {
    data_ = static_cast<char*>(std::malloc(size > 0 ? size : 1));
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  // One huge page more than needed, so that the aligned byte can be placed; the part not
  // used is never touched and costs only address space.
  mappingSize_ = size + kHugePage;
  void* mapping =
      mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  mapping_ = mapping;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t aligned = RoundUp(start + alignedAt, kHugePage);
  data_ = reinterpret_cast<char*>(aligned - alignedAt);
  // Only whole huge pages inside the buffer are marked: the head before the aligned byte
  // and the tail after the last whole huge page stay on small pages.
  const uintptr_t end = (aligned - alignedAt + size) / kHugePage * kHugePage;
  if (end > aligned) {
    madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
  }
}

HugePageMemory::~HugePageMemory() {
  if (mapping_ != nullptr) {
    munmap(mapping_, mappingSize_);
  } else {
    std::free(data_);
  }
}

}  // namespace wordgrist
