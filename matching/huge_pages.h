// HugePages: memory for a large engine table on 2 MiB pages where the system gives them.
//
// A walk through a trie of a million keys touches a new 4 KiB page at nearly every step,
// so beside the cache miss it pays for a page-table walk; on 2 MiB pages the few dozen
// pages of the table stay in the translation cache. The pages are asked for before the
// table is first written, since the kernel merges small pages that are already there only
// late or never. Where huge pages are not to be had (another system, or the system's
// setting) the memory is ordinary pages, and nothing else changes.
//
//   void* at = nullptr;
//   std::shared_ptr<void> pages = MapOnHugePages(bytes, &at);   // null: use the heap
#ifndef WORDGRIST_MATCHING_HUGE_PAGES_H_
#define WORDGRIST_MATCHING_HUGE_PAGES_H_

#include <cstddef>
#include <memory>

namespace wordgrist {

// Tables smaller than this stay on the heap: a huge page would be mostly empty.
inline constexpr size_t kHugePageTableFrom = size_t{4} << 20;

// bytes of zeroed memory at *at, aligned to a huge page and marked for huge pages, kept
// for as long as the result is; null (and the heap to be used) below kHugePageTableFrom,
// where the system has no such marking, or when the memory cannot be mapped.
std::shared_ptr<void> MapOnHugePages(size_t bytes, void** at);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_HUGE_PAGES_H_
