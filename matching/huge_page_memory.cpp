#include "matching/huge_page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace wordgrist {

namespace {

uintptr_t RoundUp(uintptr_t at, uintptr_t to) {
  return (at + to - 1) / to * to;
}

}  // namespace

HugePageMemory::HugePageMemory(size_t size, size_t alignedAt) {
  if (size < kHugePage) {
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
