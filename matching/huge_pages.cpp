#include "matching/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace wordgrist {

std::shared_ptr<void> MapOnHugePages(size_t bytes, void** at) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  if (bytes < kHugePageTableFrom || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  // One huge page more than the table, so that an aligned start can be chosen; what lies
  // outside the table is never touched and costs only address space.
  const size_t size = bytes + kHugePage;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  // Only the whole huge pages the table fills are marked: its tail stays on small pages,
  // so the table takes no more memory than on the heap. Refused only where the system has
  // huge pages off: the pages are then small ones.
  madvise(reinterpret_cast<void*>(aligned), bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  *at = reinterpret_cast<void*>(aligned);
  return std::shared_ptr<void>(mapping, [size](void* m) { munmap(m, size); });
#else
  (void)bytes;
  (void)at;
  return nullptr;
#endif
}

}  // namespace wordgrist
