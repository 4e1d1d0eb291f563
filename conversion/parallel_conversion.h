// ConvertInParallel: one input converted on several threads, byte for byte as one
// thread would.
//
// The input is cut into chunks. A reader fills chunk buffers in order, each with the
// bytes before it (for the seam) and after it (the longest key minus one, so that every
// key beginning in the chunk can be matched whole); workers convert chunks into memory,
// each walking from its chunk's first byte; the calling thread writes them in order.
// A chunk's first match depends on where the last match of the chunk before ended,
// which is known only when that chunk is done: the writer then lets the true walk
// enter the chunk there, and as soon as it lands on a position the chunk's own walk
// visited, the two are the same walk and the rest of the chunk's output is used as it
// is (docs/DESIGN.md, "Converting on many cores"). Where they never meet within a window
// (inputs such as "aaaa..." with the key "aa"), or a chunk's output outgrew its room,
// the writer converts the chunk again from the true entry itself. Memory stays bounded:
// a fixed number of chunk buffers is recycled, whatever the input's size.
//
// The chunk buffers are taken before any chunk is converted (an input may be converted
// on one thread first and handed over later), and where not even two threads' can be had
// the caller goes on alone, so that running short of memory can never cut an output off
// half-way; where they cannot all be had, fewer threads take fewer buffers.
//
//   std::unique_ptr<ParallelBuffers> buffers = TakeParallelBuffers(matcher, 8, chunk, room, false);
//   ParallelSettings settings{buffers->threads(), chunk};
//   ParallelRun run = ConvertInParallel(matcher, in, initial, n, settings, *buffers, out, state);
#ifndef WORDGRIST_CONVERSION_PARALLEL_CONVERSION_H_
#define WORDGRIST_CONVERSION_PARALLEL_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "conversion/chunk_diff.h"
#include "conversion/chunk_lines.h"
#include "conversion/conversion_options.h"
#include "conversion/input_source.h"
#include "conversion/output/output_file.h"
#include "matching/matcher.h"

namespace wordgrist {

struct ParallelSettings {
  unsigned threads = 2;            // workers
  size_t chunk = size_t{2} << 20;  // input bytes per chunk (at least the longest key)
  ProgressFn progress;             // told the input bytes done after each chunk written
  // A preview's lines, for a matcher of MarkedKeys(*lineKeys) on a file: each worker
  // makes its chunk's lines and the writer hands them to lines in order, writing nothing
  // to the output (chunk_lines.h). Null: the output is written.
  ChunkLines* lines = nullptr;
  const KeySet* lineKeys = nullptr;
  LinePlace linePlace;  // where the first byte given stands in its lines
  // A diff, for a matcher of MarkedKeys(*lineKeys) on a file: each worker makes the part
  // of its chunk's whole lines and the writer joins them (chunk_diff.h), writing nothing
  // to the output. Null: no diff.
  ChunkDiff* diff = nullptr;
};

struct ParallelRun {
  // kNoThreads: no thread could be started; nothing was read or written.
  enum class End { kDone, kReadFailed, kWriteFailed, kNoThreads } end = End::kDone;
  int error = 0;  // kReadFailed: errno
  // The workers that ran: fewer than asked for where the system would start no more.
  unsigned threads = 0;
  // With a preview's lines: the memory the lines took at their most, the chunks' and the
  // writer's together.
  uint64_t linesHeld = 0;
};

// The memory of a conversion on several threads: a fixed number of chunk buffers,
// recycled whatever the input's size.
class ParallelBuffers {
 public:
  struct Chunk;
  // Throws std::bad_alloc when the memory cannot be had.
  ParallelBuffers(const Matcher& matcher, unsigned threads, size_t chunk);
  ~ParallelBuffers();
  ParallelBuffers(const ParallelBuffers&) = delete;
  ParallelBuffers& operator=(const ParallelBuffers&) = delete;

  // The most memory the buffers for this many threads take once written; with lines, and
  // the preview lines or diff part each chunk may hold beside its output
  // (ParallelSettings::lines and ::diff).
  static uint64_t BytesFor(const Matcher& matcher, unsigned threads, size_t chunk, bool lines);

  unsigned threads() const { return threads_; }
  const std::vector<std::unique_ptr<Chunk>>& chunks() const { return chunks_; }

 private:
  unsigned threads_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
};

// Buffers for as many of threads as fit within room bytes (0: no bound) and can be had,
// halving the number until they do; null when not even two threads' can, and the input is
// then converted on the calling thread alone. With lines, the room counts the preview
// lines the chunks may hold too.
std::unique_ptr<ParallelBuffers> TakeParallelBuffers(const Matcher& matcher, unsigned threads,
                                                     size_t chunk, uint64_t room, bool lines);

// Converts initial[0, initialSize) and then the rest of in, to out, with buffers taken
// for settings.threads and settings.chunk. state carries the replacements made so far
// and receives the rest.
ParallelRun ConvertInParallel(const Matcher& matcher, InputSource& in, const unsigned char* initial,
                              size_t initialSize, const ParallelSettings& settings,
                              ParallelBuffers& buffers, OutputFile& out, ConvertState& state);

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_PARALLEL_CONVERSION_H_
