#include "conversion/thread_choice.h"

#include <algorithm>
#include <cmath>

namespace wordgrist {

namespace {

// A stream's length is unknown: it is taken to go on for long enough that starting the
// workers is paid back by any gain per byte.
constexpr double kStreamBytes = 1e9;
// Starting the reader and the workers, and faulting in their first chunk buffers.
constexpr double kStartNanos = 2e6;
constexpr double kPerWorkerNanos = 3e5;
// The first chunk is converted whole before the writer has anything to write.
constexpr double kChunkBytes = 2.0 * 1024 * 1024;
// On several threads the writer also waits for chunks, joins them at the seams and
// shares the caches with the workers: its stage costs more than the probe's writes.
constexpr double kWriterShare = 1.5;
// Workers enough to keep ahead of the writer with this much to spare, since a worker's
// engine runs slower beside the others than the probe's did alone.
constexpr double kHeadroom = 2.0;
// What every byte costs more on several threads, whatever the engine: it passes through
// memory more often (into a chunk buffer, a worker's cache, the writer's), where on the
// calling thread it stays in the cache between the read, the engine and the write.
constexpr double kChunkedNanos = 0.5;
// Threads must promise to take a fifth off the time on the calling thread alone: the
// probe's figures are rough, and a gain within them is none. Measured on 15 processors
// with the machine otherwise lightly used, sparse10 (an engine at 0.5 ns a byte, faster
// than its writer) ran within 5% on 15 threads and on one, and stays on one; bytes128,
// binary and adversarial (2-4 ns) ran 1.3-1.5x faster on threads. Under a load average of
// 45, adversarial ran 1.1-1.4x slower on threads: processors others keep busy are not
// seen here.
constexpr double kMustKeep = 0.8;
// No stage is taken to cost less than this per byte, so that a probe whose reads and
// writes were too quick to measure asks for no more workers than there are.
constexpr double kFloorNanos = 0.05;

// One stage's cost per byte over the probe's fills, the first left out where there are
// others (it warms the caches and the engine's tables): the median of the fills' own
// costs, or, for the writes, which the output gathers over several fills and makes in
// one, their total over all the bytes.
template <typename Stage>
double PerByte(const ProbeFigures& probe, Stage stage, bool median) {
  double costs[ProbeFigures::kFills];
  size_t n = 0;
  double nanos = 0, bytes = 0;
  for (size_t i = probe.count > 1 ? 1 : 0; i < probe.count; ++i) {
    const ProbeFigures::Fill& fill = probe.fills[i];
    if (fill.bytes == 0) continue;
    const auto spent = static_cast<double>(stage(fill));
    costs[n++] = spent / static_cast<double>(fill.bytes);
    nanos += spent;
    bytes += static_cast<double>(fill.bytes);
  }
  if (n == 0) return 0;
  if (!median) return nanos / bytes;
  std::nth_element(costs, costs + n / 2, costs + n);
  return costs[n / 2];
}

}  // namespace

unsigned WorkersThatPay(const ThreadChoice& choice) {
  const ProbeFigures& probe = choice.probe;
  if (choice.processors < 2 || choice.bytesLeft == 0) return 1;
  // A preview whose lines move to the workers keeps no second copy of the input there;
  // on the calling thread alone it does, and the copy, memory it faults in as it goes,
  // can cost more than the reads themselves.
  const bool move = choice.writesMove;
  const double readAlone = PerByte(
      probe, [](const ProbeFigures::Fill& f) { return f.readNanos; }, true);
  const double read =
      !move ? readAlone
            : PerByte(
                  probe,
                  [](const ProbeFigures::Fill& f) {
                    return f.teeNanos < f.readNanos ? f.readNanos - f.teeNanos : f.readNanos;
                  },
                  true);
  const double convert = PerByte(
      probe, [](const ProbeFigures::Fill& f) { return f.convertNanos; }, true);
  const double write = PerByte(
      probe, [](const ProbeFigures::Fill& f) { return f.writeNanos; }, false);
  if (read + convert + write <= 0) return 1;  // nothing was measured
  const double engine = move ? convert + write : convert;
  // What the workers cannot take over: every byte still passes the reader and, but for
  // writes that move to the workers, the writer.
  const double stage = std::max({read, move ? 0.0 : kWriterShare * write, kFloorNanos});
  const double wanted = std::ceil(kHeadroom * engine / stage);
  const unsigned workers =
      wanted >= choice.processors ? choice.processors : std::max(2u, static_cast<unsigned>(wanted));
  const double left =
      choice.bytesLeft == UINT64_MAX ? kStreamBytes : static_cast<double>(choice.bytesLeft);
  const double alone = left * (readAlone + convert + write);
  const double threaded = left * (std::max(stage, engine / workers) + kChunkedNanos) + kStartNanos +
                          workers * kPerWorkerNanos + kChunkBytes * engine;
  return threaded <= kMustKeep * alone ? workers : 1;
}

}  // namespace wordgrist
