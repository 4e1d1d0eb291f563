// A hunk's lines held until it is written: what it writes out must be its lines shown one
// by one, each after its prefix, whatever held them (memory, a temporary of the hunk's
// own, or a change's side taken over from its own temporary), in the order they came.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diff_part.h"
#include "driver/held_bytes.h"
#include "driver/held_hunk.h"

// The heap bytes this program holds, counted by its own operator new and delete, so that
// a test sees the memory a hunk keeps, room reserved and all.
namespace {
std::atomic<int64_t> heapBytes{0};
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  heapBytes += static_cast<int64_t>(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  heapBytes -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace wordgrist {
namespace {

// The lines of bytes as a diff shows them, made a line at a time.
std::string ShownOneByOne(char prefix, const std::string& bytes) {
  std::string shown;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t newline = bytes.find('\n', at);
    const size_t end = newline == std::string::npos ? bytes.size() : newline + 1;
    shown += prefix + bytes.substr(at, end - at);
    at = end;
  }
  if (!bytes.empty() && bytes.back() != '\n') shown += kNoNewlineMarker;
  return shown;
}

// Lines of many lengths, more than HeldBytes keeps in memory when big.
std::string Lines(char letter, bool big, bool finalNewline) {
  std::string bytes;
  const size_t size = big ? HeldBytes::kInMemory + (size_t{1} << 20) : 200;
  // Long lines where big, so that the case stays quick.
  for (size_t n = 0; bytes.size() < size; ++n) {
    bytes += std::string(n % (big ? 997 : 61), letter) + "\n";
  }
  if (!finalNewline) bytes += std::string(7, letter);
  return bytes;
}

struct Added {
  char prefix;
  std::string bytes;
  bool side;  // given as a change's side, which the hunk may take over
};

struct Case {
  std::string name;
  std::vector<Added> added;
};

std::vector<Case> Cases() {
  const std::string context = Lines('c', false, true);
  std::vector<Case> cases;
  cases.push_back({"small sides, in memory",
                   {{' ', context, false},
                    {'-', Lines('o', false, true), true},
                    {'+', Lines('n', false, false), true},
                    {' ', context, false}}});
  cases.push_back({"sides in temporaries between context lines",
                   {{' ', context, false},
                    {'-', Lines('o', true, true), true},
                    {'+', Lines('n', true, false), true},
                    {' ', context, false},
                    {'-', Lines('p', false, true), true},
                    {'+', "", true}}});
  // Past the sides taken over, the rest are copied, after and between them.
  Case many{"more sides in temporaries than are taken over", {}};
  for (size_t i = 0; i < HeldHunk::kSidesTaken + 3; ++i) {
    many.added.push_back({'-', Lines(static_cast<char>('a' + i), true, i % 2 == 0), true});
    many.added.push_back({' ', context, false});
  }
  cases.push_back(many);
  cases.push_back({"a line longer than a piece",
                   {{'-', std::string(HeldHunk::kPiece + 5, 'x') + "\nshort", true},
                    {' ', std::string(HeldHunk::kPiece - 1, 'y') + "\n", false}}});
  return cases;
}

TEST(HeldHunk, WritesItsLinesAsShownOneByOne) {
  HeldHunk hunk;
  for (const Case& c : Cases()) {
    std::string expected;
    for (const Added& a : c.added) expected += ShownOneByOne(a.prefix, a.bytes);
    // Twice into one hunk: what one hunk held is gone from the next.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(c.name + ", round " + std::to_string(round));
      for (const Added& a : c.added) {
        HeldBytes bytes;
        ASSERT_TRUE(bytes.Append(a.bytes.data(), a.bytes.size()));
        ASSERT_TRUE(a.side ? hunk.Side(a.prefix, std::move(bytes)) : hunk.Lines(a.prefix, bytes));
        if (a.side) {
          EXPECT_TRUE(bytes.empty());
        }
      }
      std::string written;
      ASSERT_TRUE(hunk.WriteOut([&written](std::string_view piece) {
        written += piece;
        return true;
      }));
      EXPECT_TRUE(written == expected)
          << written.size() << " bytes written, " << expected.size() << " expected";
      hunk.Clear();
    }
  }
}

size_t OpenDescriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// However many of its changes are long, a hunk holds a temporary for a few sides and one
// for its shown lines, not one for each.
TEST(HeldHunk, TakesOverOnlyAFewSides) {
  const size_t before = OpenDescriptors();
  HeldHunk hunk;
  const std::string context = Lines('c', false, true), side = Lines('o', true, true);
  for (size_t i = 0; i < 2 * HeldHunk::kSidesTaken; ++i) {
    HeldBytes bytes, lines;
    ASSERT_TRUE(bytes.Append(side.data(), side.size()));
    ASSERT_TRUE(hunk.Side('-', std::move(bytes)));
    ASSERT_TRUE(lines.Append(context.data(), context.size()));
    ASSERT_TRUE(hunk.Lines(' ', lines));
  }
  EXPECT_LE(OpenDescriptors(), before + HeldHunk::kSidesTaken + 1);
}

// Sides taken over lie in their temporaries: the hunk keeps their last bytes in memory,
// not the room they had grown to, line by line, before they went there. A few MiB at most
// for a hunk of many long changes.
TEST(HeldHunk, SidesTakenOverKeepLittleMemory) {
  const std::string line(99, 'o');
  const std::string context = Lines('c', false, true);
  HeldHunk hunk;
  const int64_t before = heapBytes.load();
  for (size_t i = 0; i < HeldHunk::kSidesTaken; ++i) {
    HeldBytes side, lines;
    // As a change gathers its lines, one at a time, a little past memory.
    while (side.size() <= HeldBytes::kInMemory + (size_t{64} << 10)) {
      ASSERT_TRUE(side.Append(line.data(), line.size()));
      ASSERT_TRUE(side.Append("\n", 1));
    }
    ASSERT_TRUE(side.inFile());
    ASSERT_TRUE(hunk.Side('-', std::move(side)));
    ASSERT_TRUE(lines.Append(context.data(), context.size()));
    ASSERT_TRUE(hunk.Lines(' ', lines));
  }
  const int64_t held = heapBytes.load() - before;
  EXPECT_LT(held, static_cast<int64_t>(HeldBytes::kInMemory)) << held << " bytes held";
}

// A refusal where the lines go stops the writing, and says so.
TEST(HeldHunk, AFailedWriteStopsIt) {
  HeldHunk hunk;
  HeldBytes side;
  const std::string bytes = Lines('o', true, true);
  ASSERT_TRUE(side.Append(bytes.data(), bytes.size()));
  ASSERT_TRUE(hunk.Side('-', std::move(side)));
  size_t pieces = 0;
  EXPECT_FALSE(hunk.WriteOut([&pieces](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2u);
}

}  // namespace
}  // namespace wordgrist
