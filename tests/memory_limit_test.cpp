// The program under a memory limit: the limits of its control group and of each group
// above it are found, on either hierarchy, and a dictionary too large for them ends in a
// clear message before the kernel kills the process.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/memory_budget.h"
#include "tests/case_name.h"
#include "tests/memory_group.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kMargin = 32 * kMiB;  // what the program keeps for itself beside the bound

// A system laid out under a scratch folder: the files MemoryBudget reads.
struct FakeSystemCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
  uint64_t budget;
};

const std::string kMemInfo = "MemTotal: 8000000 kB\nMemAvailable: 4194304 kB\n";  // 4 GiB
constexpr uint64_t kAvailable = 4096 * kMiB;

void PrintTo(const FakeSystemCase& c, std::ostream* os) {
  *os << c.name;
}

const FakeSystemCase kFakeSystems[] = {
    {"NoGroupsOnlyWhatIsAvailable", {{"proc/meminfo", kMemInfo}}, kAvailable - kMargin},
    {"OlderControllerOwnGroupLimit",
     {{"proc/meminfo", kMemInfo},
      {"proc/self/mountinfo", "30 23 0:29 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
      {"proc/self/cgroup", "5:cpu:/\n4:memory:/jobs/one\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "1048576000\n"},
      {"sys/fs/cgroup/memory/jobs/one/memory.usage_in_bytes", "104857600\n"}},
     900 * kMiB - kMargin},
    {"OlderControllerAncestorLimitAndReclaimableFiles",
     {{"proc/meminfo", kMemInfo},
      {"proc/self/mountinfo", "30 23 0:29 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"},
      {"proc/self/cgroup", "4:memory:/jobs/one\n"},
      {"sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "524288000\n"},
      {"sys/fs/cgroup/memory/jobs/memory.usage_in_bytes", "314572800\n"},
      {"sys/fs/cgroup/memory/jobs/memory.stat", "cache 1\ntotal_inactive_file 104857600\n"},
      {"sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "1048576000\n"}},
     300 * kMiB - kMargin},
    {"UnifiedOwnGroupUnboundedParentBounded",
     {{"proc/meminfo", kMemInfo},
      {"proc/self/mountinfo", "40 23 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/user/job\n"},
      {"sys/fs/cgroup/user/job/memory.max", "max\n"},
      {"sys/fs/cgroup/user/job/memory.current", "10485760\n"},
      {"sys/fs/cgroup/user/memory.max", "1048576000\n"},
      {"sys/fs/cgroup/user/memory.high", "max\n"},
      {"sys/fs/cgroup/user/memory.current", "209715200\n"}},
     800 * kMiB - kMargin},
    {"UnifiedHighBelowMax",
     {{"proc/meminfo", kMemInfo},
      {"proc/self/mountinfo", "40 23 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/job\n"},
      {"sys/fs/cgroup/job/memory.max", "1048576000\n"},
      {"sys/fs/cgroup/job/memory.high", "524288000\n"},
      {"sys/fs/cgroup/job/memory.current", "0\n"}},
     500 * kMiB - kMargin},
    // In a group namespace the mount's root is the process's own group.
    {"UnifiedMountedFromTheOwnGroup",
     {{"proc/meminfo", kMemInfo},
      {"proc/self/mountinfo", "40 23 0:39 /job /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/job\n"},
      {"sys/fs/cgroup/memory.max", "734003200\n"},
      {"sys/fs/cgroup/memory.current", "0\n"}},
     700 * kMiB - kMargin},
    {"AvailableBelowEveryLimit",
     {{"proc/meminfo", "MemAvailable: 102400 kB\n"},
      {"proc/self/mountinfo", "40 23 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/job\n"},
      {"sys/fs/cgroup/job/memory.max", "1048576000\n"}},
     100 * kMiB - kMargin},
};

class MemoryBudgetOf : public testing::TestWithParam<FakeSystemCase> {};

TEST_P(MemoryBudgetOf, IsTheSmallestRoomUnderEveryLimitLessTheMargin) {
  const FakeSystemCase& c = GetParam();
  TempDir root;
  for (const auto& [path, content] : c.files) root.Write(path, content);
  EXPECT_EQ(MemoryBudget(root.path()), c.budget);
}

INSTANTIATE_TEST_SUITE_P(Systems, MemoryBudgetOf, testing::ValuesIn(kFakeSystems), CaseName());

// Keys that share a 200-byte head: a small tree, but engines estimated as if nothing
// were shared, far larger.
std::string SharedHeadPairs() {
  std::string file;
  for (int i = 0; i < 20000; ++i) {
    std::string tail;
    for (int n = i, k = 0; k < 8; ++k, n /= 26) tail += static_cast<char>('a' + n % 26);
    file += std::string(200, 'p') + tail + "\tv\n";
  }
  return file;
}

// Keys of 250 bytes that share little: a tree of tens of MiB.
std::string WidePairs() {
  std::string file;
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    for (int k = 0; k < 250; ++k) {
      x = x * 1103515245u + 12345u;
      file += static_cast<char>('a' + (x >> 16) % 26);
    }
    file += "\tv\n";
  }
  return file;
}

struct LimitCase {
  const char* name;
  uint64_t limit;
  std::string (*dictionary)();
  std::string err;  // the start of the one line on standard error
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.name;
}

class UnderAGroupLimit : public testing::TestWithParam<LimitCase> {};

// The kernel would kill the program past the limit; it must stop short of it, with the
// reason, and touch no output.
TEST_P(UnderAGroupLimit, TheDictionaryIsRefusedBeforeTheKernelActs) {
  const LimitCase& c = GetParam();
  MemoryGroup group(c.limit);
  if (!group.made()) GTEST_SKIP() << group.why();
  TempDir dir;
  dir.Write("d.tsv", c.dictionary());
  dir.Write("in.txt", "some text\n");

  const ProgramRun run =
      group.Run(dir.path(), {WORDGRIST_EXE, "--pairs", "d.tsv", "-o", "out.txt", "in.txt"});

  EXPECT_EQ(run.status, 1) << run.err;
  ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
  EXPECT_EQ(run.ErrLines()[0].substr(0, c.err.size()), c.err);
  EXPECT_EQ(group.OomKills(), 0u);
  if (group.Peak() != 0) {
    EXPECT_LT(group.Peak(), c.limit);
  }
  EXPECT_FALSE(dir.Exists("out.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Dictionaries, UnderAGroupLimit,
    testing::Values(LimitCase{"ATreeLargerThanTheLimit", 60 * kMiB, WidePairs,
                              "wordgrist: d.tsv: out of memory at line "},
                    // Built, these engines would fit; the estimate the command line hands them says
                    // they may not, and that is what must count.
                    LimitCase{
                        "EnginesLargerThanTheLimit", 100 * kMiB, SharedHeadPairs,
                        "wordgrist: d.tsv: the dictionary's engines do not fit in memory; nothing "
                        "converted"}),
    CaseName());

// The same dictionaries with room to spare convert.
TEST(UnderAGroupLimit, WithRoomToSpareTheDictionaryConverts) {
  MemoryGroup group(600 * kMiB);
  if (!group.made()) GTEST_SKIP() << group.why();
  for (auto dictionary : {WidePairs, SharedHeadPairs}) {
    TempDir dir;
    dir.Write("d.tsv", dictionary());
    dir.Write("in.txt", "some text\n");
    const ProgramRun run =
        group.Run(dir.path(), {WORDGRIST_EXE, "--pairs", "d.tsv", "-o", "out.txt", "in.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(dir.Read("out.txt"), "some text\n");
  }
  EXPECT_EQ(group.OomKills(), 0u);
}

// The buffers of many threads are counted against the limit too, before anything is
// written: the input is converted whole on fewer threads, with one warning.
TEST(UnderAGroupLimit, ManyThreadsWhoseBuffersDoNotFitConvertOnFewer) {
  MemoryGroup group(120 * kMiB);
  if (!group.made()) GTEST_SKIP() << group.why();
  TempDir dir;
  WriteSpellingDictionary(dir);
  dir.Write("in.txt", Repeat("the colour of the centre\n", 400000));  // three chunks and more

  const ProgramRun run = group.Run(dir.path(), {WORDGRIST_EXE, "-j", "16", "-I", "keys", "-O",
                                                "repl", "-o", "out.txt", "in.txt"});

  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.ErrLines().size(), 1u) << run.err;
  EXPECT_EQ(run.ErrLines()[0].rfind("wordgrist: in.txt: warning: memory for the buffers of 16 "
                                    "threads cannot be had; converted on ",
                                    0),
            0u)
      << run.ErrLines()[0];
  EXPECT_TRUE(dir.Read("out.txt") == Repeat("the color of the center\n", 400000));
  EXPECT_EQ(group.OomKills(), 0u);
}

}  // namespace
}  // namespace wordgrist
