// WorkersThatPay: the number of workers chosen from what the first fills of an input
// cost on the calling thread, for the shapes of work the program meets; and the output's
// own account of the time its writes took, which the choice weighs.
#include "conversion/thread_choice.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/output/output_file.h"
#include "tests/case_name.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

constexpr uint64_t kFill = uint64_t{1} << 17;
constexpr uint64_t kMB = 1000000;

// Per byte, in nanoseconds, what one fill cost in each stage; tee: of the read, in keeping
// a preview's second copy of the input.
struct Cost {
  double read, engine, write, tee = 0;
};

ProbeFigures Probe(const std::vector<Cost>& fills) {
  ProbeFigures probe;
  for (const Cost& c : fills) {
    probe.Add({kFill, static_cast<uint64_t>(c.read * kFill),
               static_cast<uint64_t>(c.engine * kFill), static_cast<uint64_t>(c.write * kFill),
               static_cast<uint64_t>(c.tee * kFill)});
  }
  return probe;
}

std::vector<Cost> Same(Cost c, size_t n = 9) {
  return std::vector<Cost>(n, c);
}

// A fast engine (sparse keys in text), a dense one, and one in between, as the probe
// measured them on 15 processors; reads and writes at the page cache's pace.
constexpr Cost kSparse{0.15, 0.5, 0.5};
constexpr Cost kDense{0.2, 20, 0.7};
constexpr Cost kBetween{0.2, 3.5, 0.6};

struct Case {
  const char* name;
  unsigned processors;
  uint64_t bytesLeft;
  std::vector<Cost> fills;
  unsigned workers;
  bool writesMove = false;  // the probe's writes are work the workers take over
};

const Case kCases[] = {
    // The engine faster than the writer: threads would take nothing off the writer's path.
    {"sparse file stays on the calling thread", 15, 200 * kMB, Same(kSparse), 1},
    {"sparse stream stays on the calling thread", 15, UINT64_MAX, Same(kSparse), 1},
    // An engine slower than the writer by far: every processor.
    {"dense file takes every processor", 15, 200 * kMB, Same(kDense), 15},
    {"dense stream takes every processor", 15, UINT64_MAX, Same(kDense), 15},
    {"dense on three processors takes all three", 3, 200 * kMB, Same(kDense), 3},
    {"dense on two processors takes both", 2, 200 * kMB, Same(kDense), 2},
    {"one processor never takes threads", 1, 200 * kMB, Same(kDense), 1},
    // What is left is converted before threads would have started and written a chunk.
    {"dense but only 2 MB left", 15, 2 * kMB, Same(kDense), 1},
    {"nothing left", 15, 0, Same(kDense), 1},
    // An engine a few times slower than its reads and writes: as many workers as keep
    // ahead of the writer.
    {"engine 3.5 times its reads and writes", 15, 200 * kMB, Same(kBetween), 8},
    // Just faster than the writer: threads would save less than a fifth.
    {"engine a little faster than the writer", 15, 200 * kMB, Same({0.15, 0.8, 0.5}), 1},
    // Enough workers to keep ahead of a slow writer, not every processor.
    {"slow writer takes as many as keep ahead of it", 15, 200 * kMB, Same({0.2, 6, 1.0}), 8},
    // One fill slowed a hundredfold (the processor taken by another process) decides
    // nothing, nor does the first, cold one.
    {"one slow fill among sparse ones",
     15,
     200 * kMB,
     {kSparse, kSparse, kSparse, {0.15, 60, 0.5}, kSparse, kSparse, kSparse, kSparse, kSparse},
     1},
    {"a cold first fill and one slowed",
     15,
     200 * kMB,
     {{0.15, 60, 0.5}, {0.15, 60, 0.5}, kSparse, kSparse},
     1},
    // The output gathers fills and writes them at once: every other fill wrote twice
    // its share, and the writes are weighed over all of them.
    {"writes made every other fill",
     15,
     200 * kMB,
     {{0.2, 6, 0},
      {0.2, 6, 2},
      {0.2, 6, 0},
      {0.2, 6, 2},
      {0.2, 6, 0},
      {0.2, 6, 2},
      {0.2, 6, 0},
      {0.2, 6, 2},
      {0.2, 6, 0}},
     8},
    {"no fill measured", 15, 200 * kMB, {}, 1},
    // A preview whose probe read its output back and made its lines on the calling thread,
    // work that moves to the workers on several threads, where the writer only hands the
    // lines on: what stays on the calling thread while it writes would go to every
    // processor once that work moves.
    {"preview reading back on the calling thread", 15, 200 * kMB, Same({0.15, 0.5, 1.5}), 1},
    {"preview whose lines the workers make", 15, 200 * kMB, Same({0.15, 0.5, 1.5}), 15, true},
    {"preview of a dense engine", 15, 200 * kMB, Same({0.2, 6, 6}), 15, true},
    // Read back on the calling thread, the preview's reading and matching are taken
    // together, and its reads with the second copy of the input they keep: a copy its
    // workers do not keep, so the reads they leave to the reader are the rest. As
    // measured on sparse10 with --list.
    {"preview keeping a copy of its input", 15, 200 * kMB, Same({1.3, 0.9, 0, 1.05}), 1},
    {"preview whose workers keep no copy", 15, 200 * kMB, Same({1.3, 0.9, 0, 1.05}), 8, true},
    // On the calling thread alone the copy is kept all the same, and can cost more than
    // the reads: it faults its memory in as it grows. As measured on sparse10 with --diff,
    // the consumer's reading back timed as the writes are.
    {"preview whose copy costs more than its reads", 15, 200 * kMB, Same({0.85, 0.49, 0, 0.74}), 9,
     true},
    {"preview of a stream whose copy costs more than its reads", 15, UINT64_MAX,
     Same({0.85, 0.49, 0, 0.74}), 9, true},
    // Work that moves is done once on the calling thread alone, not twice.
    {"preview with little work to move", 15, 200 * kMB, Same({0.15, 0.1, 0.4}), 1, true},
};

class ThreadChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(ThreadChoiceTest, ChoosesTheWorkersThatPay) {
  const Case& c = GetParam();
  EXPECT_EQ(WorkersThatPay({c.processors, c.bytesLeft, Probe(c.fills), c.writesMove}), c.workers);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThreadChoiceTest, testing::ValuesIn(kCases), CaseName());

// The writes are timed while asked to be, and only then: to a file, and to a consumer (a
// preview's reading back, which stays with the writing thread as the writes do).
TEST(TimedWrites, AreAddedUpWhileOnAndNotAfter) {
  for (const bool toConsumer : {false, true}) {
    SCOPED_TRACE(toConsumer ? "consumer" : "file");
    TempDir dir;
    const auto buffer = std::make_unique<char[]>(OutputFile::kBufferSize);
    OutputFile out(buffer.get(), nullptr);
    uint64_t consumed = 0;
    if (toConsumer) {
      out.OpenConsumer([&consumed](const char* d, size_t n) {
        consumed += static_cast<uint64_t>(std::count(d, d + n, 'x'));
        return true;
      });
    } else {
      ASSERT_EQ(out.Open((dir / "out").c_str(), nullptr), ConversionIssue::kNone);
    }
    const std::string piece(size_t{1} << 20, 'x');
    out.TimeWrites(true);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(out.Write(piece.data(), piece.size()));
    ASSERT_TRUE(out.FlushNow());
    const uint64_t timed = out.writeNanos();
    EXPECT_GT(timed, 0u);
    out.TimeWrites(false);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(out.Write(piece.data(), piece.size()));
    ASSERT_TRUE(out.FlushNow());
    EXPECT_EQ(out.writeNanos(), timed);
    EXPECT_TRUE(out.Commit());
    EXPECT_EQ(toConsumer ? consumed : dir.Read("out").size(), 8 * piece.size());
  }
}

}  // namespace
}  // namespace wordgrist
