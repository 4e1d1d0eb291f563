// WorkersThatPay: how many workers converting one input beats the calling thread alone.
//
// Converting on several threads moves the engine's work off the one thread that writes
// the output, and nothing else: the reader still copies every byte in, the writer still
// hands every byte to the system, and starting the workers and faulting in their chunk
// buffers costs milliseconds before the first chunk is written. Where the engine is
// faster than the writer (sparse keys in text), the threads save little and lose that,
// and the extra memory traffic of a reader, workers and a writer sharing the caches, so
// the input stays on the calling thread. The choice is made from what converting the
// input's first bytes on the calling thread cost, per byte, in reading, in the engine and
// in writing: figures of this machine, this dictionary and this input, not guesses. The
// reads and the engine are taken at their median over the fills, so that a fill during
// which another process took the processor does not decide.
//
//   ProbeFigures probe;                       // ConvertSequentially adds each fill
//   unsigned workers = WorkersThatPay({AvailableProcessors(), bytesLeft, probe});
//   if (workers >= 2) { /* take buffers for that many and convert the rest in chunks */ }
#ifndef WORDGRIST_CONVERSION_THREAD_CHOICE_H_
#define WORDGRIST_CONVERSION_THREAD_CHOICE_H_

#include <cstddef>
#include <cstdint>

namespace wordgrist {

// What converting the first fills of an input on the calling thread took, fill by fill.
struct ProbeFigures {
  struct Fill {
    uint64_t bytes = 0;         // input bytes converted
    uint64_t readNanos = 0;     // in reading them
    uint64_t convertNanos = 0;  // in the engine, the output's writes to the system left out
    uint64_t writeNanos = 0;    // in handing the output to the system
    uint64_t teeNanos = 0;      // of readNanos, in keeping a preview's second copy (InputTee)
  };
  static constexpr size_t kFills = 16;  // the later ones are not kept
  Fill fills[kFills];
  size_t count = 0;

  void Add(const Fill& fill) {
    if (count < kFills) fills[count++] = fill;
  }
};

struct ThreadChoice {
  unsigned processors = 1;          // the process may run on
  uint64_t bytesLeft = UINT64_MAX;  // input still to convert; UINT64_MAX: a stream, unknown
  ProbeFigures probe;
  // The probe's writes are work the workers take over on several threads: a preview
  // whose lines the chunk workers make, where the probe read its output back, and made
  // the lines, on the calling thread. Such a preview keeps the second copy of its input
  // (teeNanos) only on the calling thread.
  bool writesMove = false;
};

// Input bytes the calling thread converts before the choice is made, when the number of
// threads is left to the program: enough fills for the figures to stand above the
// clock's grain and the first fill's cold caches.
inline constexpr uint64_t kProbeBytes = uint64_t{1} << 20;

// 1: the calling thread alone; otherwise the workers to start, at most processors.
unsigned WorkersThatPay(const ThreadChoice& choice);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_THREAD_CHOICE_H_
