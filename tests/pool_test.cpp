// The converter pool: sized blocks and their bookkeeping, and the pool's life across
// converters.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "tests/case_name.h"
#include "tests/dictionary_view.h"

namespace wordgrist {
namespace {

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(pool_, nullptr); }
  void TearDown() override { DeletePool(pool_); }
  PoolHeader* pool_ = CreatePool(MEMF_PUBLIC, 4096, 256);
};

TEST_F(PoolTest, SizedBlockCarriesItsSizePlusHeaderAndIsCountedInUse) {
  void* a = XAllocVecPooled(pool_, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(XVecBlockSize(a), 14u);
  EXPECT_EQ(PoolBytesInUse(pool_), 14u);

  void* b = XAllocVecPooled(pool_, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(XVecBlockSize(b), 5u);
  EXPECT_EQ(PoolBytesInUse(pool_), 19u);

  XFreeVecPooled(pool_, a);
  EXPECT_EQ(PoolBytesInUse(pool_), 5u);
  XFreeVecPooled(pool_, b);
  EXPECT_EQ(PoolBytesInUse(pool_), 0u);
}

TEST_F(PoolTest, NothingIsAllocatedForSizeZeroAndNullIsNotFreed) {
  EXPECT_EQ(XAllocVecPooled(pool_, 0), nullptr);
  EXPECT_EQ(XAllocVecPooled(nullptr, 10), nullptr);
  XFreeVecPooled(pool_, nullptr);
  EXPECT_EQ(PoolBytesInUse(pool_), 0u);
}

// 252 + 4 is the threshold itself and is cut from a puddle; one byte more takes a block
// of its own, which goes back to the system when freed.
TEST_F(PoolTest, BlocksAboveTheThresholdAreReleasedWhenFreed) {
  struct Case {
    size_t size;
    bool ownBlock;
  };
  for (Case c : {Case{252, false}, Case{253, true}, Case{5000, true}, Case{100000, true}}) {
    SCOPED_TRACE(c.size);
    void* keep = XAllocVecPooled(pool_, 8);  // a puddle exists before the block
    uint64_t reservedBefore = PoolBytesReserved(pool_);
    void* block = XAllocVecPooled(pool_, c.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(XVecBlockSize(block), c.size + 4);
    EXPECT_EQ(PoolBytesInUse(pool_), 12 + c.size + 4);
    std::memset(block, 0xAB, c.size);
    if (c.ownBlock) {
      EXPECT_GE(PoolBytesReserved(pool_), reservedBefore + c.size + 4);
    } else {
      EXPECT_EQ(PoolBytesReserved(pool_), reservedBefore);  // cut from the puddle
    }
    XFreeVecPooled(pool_, block);
    XFreeVecPooled(pool_, keep);
    EXPECT_EQ(PoolBytesInUse(pool_), 0u);
    EXPECT_EQ(PoolBytesReserved(pool_), reservedBefore);
  }
}

TEST_F(PoolTest, FreedSmallBlocksAreReused) {
  std::vector<void*> blocks;
  for (int i = 0; i < 100; ++i) blocks.push_back(XAllocVecPooled(pool_, 40));
  uint64_t reserved = PoolBytesReserved(pool_);
  for (int round = 0; round < 100; ++round) {
    for (void*& b : blocks) {
      XFreeVecPooled(pool_, b);
      b = XAllocVecPooled(pool_, 40);
      ASSERT_NE(b, nullptr);
    }
  }
  EXPECT_EQ(PoolBytesReserved(pool_), reserved);
  for (void* b : blocks) XFreeVecPooled(pool_, b);
  EXPECT_EQ(PoolBytesInUse(pool_), 0u);
}

// Blocks of mixed sizes, some freed and taken again, never overlap and are aligned for
// pointers and 64-bit integers, which tree nodes hold: in a pool of a few puddles, and in
// one that grows past its first megabytes, where small blocks come from mapped regions.
struct ChurnCase {
  const char* name;
  int operations;
  uint64_t minReserved;  // what the pool must have grown to
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const ChurnCase& c, std::ostream* os) {
  *os << c.name;
}

class PoolChurn : public PoolTest, public ::testing::WithParamInterface<ChurnCase> {};

TEST_P(PoolChurn, LiveBlocksAreDisjointAndAligned) {
  const ChurnCase& c = GetParam();
  constexpr size_t kAlignment = std::max(alignof(void*), alignof(uint64_t));
  struct Live {
    unsigned char* bytes;
    size_t size;
    unsigned char fill;
  };
  std::vector<Live> live;
  uint64_t expectedInUse = 0;
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
  for (int i = 0; i < c.operations; ++i) {
    if (!live.empty() && next() % 3 == 0) {
      size_t victim = next() % live.size();
      XFreeVecPooled(pool_, live[victim].bytes);
      expectedInUse -= live[victim].size + 4;
      live[victim] = live.back();
      live.pop_back();
      continue;
    }
    size_t size = 1 + next() % (next() % 8 == 0 ? 2000 : 300);
    auto* bytes = static_cast<unsigned char*>(XAllocVecPooled(pool_, size));
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % kAlignment, 0u) << size;
    auto fill = static_cast<unsigned char>(i);
    std::memset(bytes, fill, size);
    live.push_back({bytes, size, fill});
    expectedInUse += size + 4;
  }
  EXPECT_EQ(PoolBytesInUse(pool_), expectedInUse);
  EXPECT_GE(PoolBytesReserved(pool_), c.minReserved);
  for (const Live& l : live) {
    ASSERT_EQ(XVecBlockSize(l.bytes), l.size + 4);
    for (size_t j = 0; j < l.size; ++j) ASSERT_EQ(l.bytes[j], l.fill) << "block overwritten";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolChurn,
                         ::testing::Values(ChurnCase{"AFewPuddles", 3000, 0},
                                           ChurnCase{"PastTheFirstMegabytes", 150000, 8u << 20}),
                         CaseName());

TEST_F(PoolTest, LimitRefusesRequestsThatWouldPassIt) {
  SetPoolLimit(pool_, 100);
  void* a = XAllocVecPooled(pool_, 60);  // 64 in use
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(XAllocVecPooled(pool_, 33), nullptr);  // 64 + 37 > 100
  EXPECT_EQ(PoolBytesInUse(pool_), 64u);
  void* b = XAllocVecPooled(pool_, 32);  // exactly 100
  EXPECT_NE(b, nullptr);
  SetPoolLimit(pool_, 0);
  void* c = XAllocVecPooled(pool_, 1000);
  EXPECT_NE(c, nullptr);
  XFreeVecPooled(pool_, c);
  XFreeVecPooled(pool_, b);
  XFreeVecPooled(pool_, a);
}

// A memory limit counts what the pool takes from the system, puddles and regions and
// their overhead, not the bytes handed out: under a cap on that, requests of every size
// fail once the next puddle, region or large block would pass it, and never before.
TEST_F(PoolTest, ReserveLimitCapsWhatThePoolTakesFromTheSystem) {
  struct Case {
    const char* name;
    size_t size;     // of each request
    uint64_t limit;  // on the bytes reserved
  };
  const Case cases[] = {
      {"small blocks in puddles", 24, 64 << 10},
      {"small blocks into regions", 40, 6 << 20},
      {"large blocks", 3000, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolHeader* pool = CreatePool(MEMF_PUBLIC, 4096, 256);
    SetPoolReserveLimit(pool, c.limit);
    uint64_t granted = 0;
    // Bounded: a pool whose cap fails would otherwise take all the machine has.
    while (granted <= c.limit / c.size && XAllocVecPooled(pool, c.size) != nullptr) ++granted;
    EXPECT_LE(PoolBytesReserved(pool), c.limit);
    // Refused only when the next reservation would not have fitted: what one more needs is
    // at most one puddle, region or block.
    EXPECT_GT(PoolBytesReserved(pool) + (uint64_t{2} << 20) + c.size, c.limit);
    EXPECT_GT(granted, 0u);
    EXPECT_LT(PoolBytesInUse(pool), PoolBytesReserved(pool));
    SetPoolReserveLimit(pool, 0);
    EXPECT_NE(XAllocVecPooled(pool, c.size), nullptr);
    DeletePool(pool);
  }
}

// Whatever is still allocated goes with the pool; the leak checker would report it.
TEST(PoolDelete, ReleasesBlocksStillAllocated) {
  PoolHeader* pool = CreatePool(MEMF_PUBLIC, 4096, 256);
  ASSERT_NE(pool, nullptr);
  for (size_t size : {1u, 16u, 250u, 300u, 4096u, 70000u})
    ASSERT_NE(XAllocVecPooled(pool, size), nullptr);
  EXPECT_GT(PoolBytesInUse(pool), 0u);
  DeletePool(pool);
  DeletePool(nullptr);
}

// The pool lives from the first converter to the last. No other converter is alive in
// these tests.
TEST(ConverterPool, OneConverterCreatesThePoolAndItsEndDeletesIt) {
  ASSERT_EQ(Konwersja::ulKonw, 0u);
  ASSERT_EQ(Konwersja::poolHeader, nullptr);
  {
    Konwersja k;
    EXPECT_EQ(Konwersja::ulKonw, 1u);
    ASSERT_NE(Konwersja::poolHeader, nullptr);
    EXPECT_EQ(Lista::poolHeader, Konwersja::poolHeader);
    EXPECT_EQ(k.Root, nullptr);
    EXPECT_EQ(k.DodajDoListy("abc", "x"), 0);
    EXPECT_GT(PoolBytesInUse(Konwersja::poolHeader), 0u);
  }
  EXPECT_EQ(Konwersja::ulKonw, 0u);
  EXPECT_EQ(Konwersja::poolHeader, nullptr);
  EXPECT_EQ(Lista::poolHeader, nullptr);
}

TEST(ConverterPool, TwoConvertersShareOnePoolThatOutlivesTheFirst) {
  ASSERT_EQ(Konwersja::ulKonw, 0u);
  auto first = std::make_unique<Konwersja>();
  PoolHeader* pool = Konwersja::poolHeader;
  Konwersja second;
  EXPECT_EQ(Konwersja::ulKonw, 2u);
  EXPECT_EQ(Konwersja::poolHeader, pool);
  EXPECT_EQ(Lista::poolHeader, pool);

  first->DodajDoListy("one", "1");
  first->DodajDoListy("two", "2");
  uint64_t firstBytes = PoolBytesInUse(pool);
  second.DodajDoListy("three", "3");
  uint64_t secondBytes = PoolBytesInUse(pool) - firstBytes;

  first.reset();  // its tree goes back to the pool, the pool stays
  EXPECT_EQ(Konwersja::ulKonw, 1u);
  EXPECT_EQ(Konwersja::poolHeader, pool);
  EXPECT_EQ(Lista::poolHeader, pool);
  EXPECT_EQ(PoolBytesInUse(pool), secondBytes);

  EXPECT_EQ(second.DodajDoListy("thee", "4"), 1);
  EXPECT_EQ(Pairs(second.Root),
            (std::map<std::string, std::string>{{"thee", "4"}, {"three", "3"}}));
  EXPECT_GT(PoolBytesInUse(pool), secondBytes);
}

}  // namespace
}  // namespace wordgrist
