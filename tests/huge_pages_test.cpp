// Engine tables on huge pages (matching/huge_pages.h, StoredArray::AssignOnHugePages):
// a large table is mapped aligned to a huge page, holds what the heap would, is written
// like an owned table, and a copy of it is a table of its own.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "matching/huge_pages.h"
#include "matching/stored_array.h"
#include "matching/trie_layout.h"

namespace wordgrist {
namespace {

TEST(HugePages, LargeTablesAreMappedAlignedAndSmallOnesStayOnTheHeap) {
  void* at = nullptr;
  EXPECT_EQ(MapOnHugePages(kHugePageTableFrom - 1, &at), nullptr);
  std::shared_ptr<void> pages = MapOnHugePages(kHugePageTableFrom, &at);
#if defined(__linux__)
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % (uintptr_t{2} << 20), 0u);
  static_cast<unsigned char*>(at)[kHugePageTableFrom - 1] = 1;  // all of it is there
#endif
}

TEST(HugePages, ATableOnThemIsAnOwnedTable) {
  struct Case {
    const char* name;
    size_t count;
  };
  const size_t large = kHugePageTableFrom / sizeof(TrieNode) + 3;
  for (const Case& c : {Case{"small", 5}, Case{"large", large}}) {
    StoredArray<TrieNode> nodes;
    nodes.AssignOnHugePages(c.count);
    ASSERT_EQ(nodes.size(), c.count) << c.name;
    EXPECT_FALSE(nodes.IsView()) << c.name;
    // Every record as a default one, the key field too (it is not zero).
    const TrieNode& last = std::as_const(nodes)[c.count - 1];
    EXPECT_EQ(last.key, kNoKey) << c.name;
    EXPECT_EQ(std::as_const(nodes)[0].key, kNoKey) << c.name;
    nodes[c.count - 1].edges = 7;
    StoredArray<TrieNode> copy = nodes;
    copy[c.count - 1].edges = 9;
    EXPECT_EQ(std::as_const(nodes)[c.count - 1].edges, 7u) << c.name;
    EXPECT_EQ(std::as_const(copy)[c.count - 1].edges, 9u) << c.name;
    StoredArray<TrieNode> moved = std::move(nodes);
    EXPECT_EQ(std::as_const(moved)[c.count - 1].edges, 7u) << c.name;
    moved.assign(2, TrieNode{});
    EXPECT_EQ(moved.size(), 2u) << c.name;
  }
}

}  // namespace
}  // namespace wordgrist
