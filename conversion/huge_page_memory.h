// HugePageMemory: a buffer of a few MiB laid out so that the system may back it with
// huge pages.
//
// A conversion on many threads fills, converts and writes out one buffer of a few MiB
// after another. On 4 KiB pages a buffer costs 512 page faults per 2 MiB when it is first
// filled, and its every reading walks 512 pages through the TLB: on a 200 MB input the
// reader took about two milliseconds per fresh 2 MiB buffer, so that the workers started
// one after another over 30 ms. Backed by 2 MiB pages a buffer costs one fault per 2 MiB,
// and the threads that fill, convert and write it out share few TLB entries.
//
//   HugePageMemory memory(size, /*alignedAt=*/before);   // throws std::bad_alloc
//   char* buffer = memory.data();    // buffer + before starts a huge page
//
// Memory smaller than a huge page (and all memory under AddressSanitizer) is taken from
// malloc as it is. Larger memory is mapped
// and marked for huge pages (madvise); where the system gives none, it is ordinary
// memory. Its pages are given as they are first written either way.
#ifndef WORDGRIST_CONVERSION_HUGE_PAGE_MEMORY_H_
#define WORDGRIST_CONVERSION_HUGE_PAGE_MEMORY_H_

#include <cstddef>

namespace wordgrist {

class HugePageMemory {
 public:
  static constexpr size_t kHugePage = size_t{2} << 20;

  // size bytes, the byte at alignedAt starting a huge page (for a buffer whose main part
  // comes after a short head). Throws std::bad_alloc when the memory cannot be had.
  explicit HugePageMemory(size_t size, size_t alignedAt = 0);
  ~HugePageMemory();
  HugePageMemory(const HugePageMemory&) = delete;
  HugePageMemory& operator=(const HugePageMemory&) = delete;

  char* data() const { return data_; }

 private:
  void* mapping_ = nullptr;  // null: data_ is from malloc
  size_t mappingSize_ = 0;
  char* data_ = nullptr;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_HUGE_PAGE_MEMORY_H_
