// Konwersja::Konwertuj: converting one input file into one output file.
//
// Opening, compiling the dictionary and choosing how to stream: on the calling thread
// through one buffer (sequential_conversion.h), or in chunks on several threads
// (parallel_conversion.h) when the input is large enough to pay for them: a regular
// file of three chunks or more, or a stream that has kept coming that long without a
// pause; and, unless the number of threads is given, only where converting its first
// bytes showed that the threads would pay (thread_choice.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "conversion/chunk_diff.h"
#include "conversion/chunk_lines.h"
#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/converting.h"
#include "conversion/input_comparison.h"
#include "conversion/input_source.h"
#include "conversion/input_tee.h"
#include "conversion/match_decoder.h"
#include "conversion/output/output_file.h"
#include "conversion/output/path_walk.h"
#include "conversion/parallel_conversion.h"
#include "conversion/pipe_capacity.h"
#include "conversion/sequential_conversion.h"
#include "conversion/thread_choice.h"
#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "library/key_set_from_tree.h"
#include "matching/letter_case.h"
#include "matching/matcher.h"

namespace wordgrist {

Converting& PartOf(std::unique_ptr<Konwersja::ConversionPart>& part) {
  if (part == nullptr) part = std::make_unique<Converting>();
  return static_cast<Converting&>(*part);
}

unsigned ProcessorsOf(Converting& c) {
  if (c.processors == 0) c.processors = AvailableProcessors();
  return c.processors;
}

const ConversionReport& Konwersja::LastConversion() const {
  static const ConversionReport kNothingYet;
  return conversion_ == nullptr ? kNothingYet : static_cast<const Converting&>(*conversion_).report;
}

void Konwersja::SetConversionOptions(const ConversionOptions& options) {
  Converting& c = PartOf(conversion_);
  c.options = options;
  c.processors = 0;
  c.matcher.reset();
  c.compiled = false;
  const bool fold = options.match.ignoreCase || options.match.keepCase;
  FoldKeysOnLoad(fold ? static_cast<KeyFold>(&FoldCase) : nullptr);
}

namespace {

// What the budget leaves beside the dictionary's pool as it stands; 0: no bound.
uint64_t RoomBesidePool(uint64_t budget) {
  if (budget == 0) return 0;
  const uint64_t pool = PoolBytesReserved(Konwersja::poolHeader);
  return budget > pool ? budget - pool : 1;
}

// Compiles keys into c's matcher for the tree of this version. kNone, or why not.
ConversionIssue CompileKeys(Converting& c, KeySet keys, uint64_t version) {
  c.matcher.reset();
  c.compiled = false;
  const uint64_t room = RoomBesidePool(c.options.memoryBudget);
  c.engineMemory = EngineMemoryEstimate(keys, c.options.match);
  if (room != 0 && c.engineMemory > room) return ConversionIssue::kOutOfMemory;
  std::string refused;
  if (c.options.preview == Preview::kMatches) {
    keys.Normalize();
    c.keys = std::move(keys);
    keys = MarkedKeys(c.keys);
  } else {
    c.keys = KeySet{};
  }
  c.matcher = Matcher::Compile(std::move(keys), c.options.match, &refused);
  if (c.matcher == nullptr) {
    c.report.detail = refused;
    return ConversionIssue::kEngine;
  }
  c.compiled = true;
  c.compiledVersion = version;
  return ConversionIssue::kNone;
}

// The bytes a regular file holds from where in stands: a descriptor handed over may
// have been read partly.
uint64_t RegularBytesLeft(int in, const struct stat& st) {
  const off_t at = lseek(in, 0, SEEK_CUR);
  const auto size = static_cast<uint64_t>(st.st_size);
  return at > 0 && static_cast<uint64_t>(at) < size ? size - static_cast<uint64_t>(at)
         : at > 0                                   ? 0
                                                    : size;
}

}  // namespace

ConversionIssue EnsureCompiled(Converting& c, Lista* root, uint64_t version) {
  if (c.compiled && c.compiledVersion == version) return ConversionIssue::kNone;
  return CompileKeys(c, KeySetFromTree(root, RoomBesidePool(c.options.memoryBudget)), version);
}

size_t FillFor(const Converting& c) {
  // A fill must hold more than the bytes held back (fewer than the longest key), or it
  // could carry all of itself and never take in more.
  return std::max(c.options.fill, c.matcher->HoldBack() + 1);
}

int OpenInput(const ConversionOptions& options, const char* input, struct stat& st,
              ConversionReport& report) {
  auto fail = [&report](ConversionIssue issue, int error) {
    report.issue = issue;
    report.error = error;
    return -1;
  };
  // A descriptor's name (standard input, /dev/fd/N) is read through the descriptor itself:
  // opened again by name it would start at the file's beginning, not where the
  // descriptor stands, fail for a socket, and be refused where a privileged parent
  // opened it for us.
  const int named = NamedDescriptor(input);
  int in = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 0) : open(input, O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(ConversionIssue::kOpenInput, errno);
  st = {};
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(in);
    return fail(ConversionIssue::kReadInput, error);
  }
  // Only a file can be replaced by a file beside it.
  if (options.inPlace && !S_ISREG(st.st_mode)) {
    close(in);
    return fail(ConversionIssue::kNotRegular, 0);
  }
  return in;
}

ConversionIssue OpenOutput(const ConversionOptions& options, OutputFile& out, const char* output,
                           const struct stat& st) {
  return options.inPlace ? out.OpenInPlace(output, st, options.backupSuffix)
                         : out.Open(output, &st, options.makeFolders);
}

ConversionIssue CommitIssue(const OutputFile& out) {
  // An input changed under a conversion in place is left as it now is, not misjudged as
  // an output that could not be written; a temporary made only once the output differed
  // fails as it would have when the output was opened.
  if (out.details().unsafe == UnsafeOutput::kChangedMeanwhile)
    return ConversionIssue::kUnsafeOutput;
  return out.OpenFailed() ? ConversionIssue::kOpenOutput : ConversionIssue::kWriteOutput;
}

bool Konwersja::PrepareConversion(bool releaseTree) {
  Converting& c = PartOf(conversion_);
  c.report = ConversionReport{};
  if (c.compiled && c.compiledVersion == treeVersion_) return true;
  ConversionIssue issue;
  try {
    KeySet keys = KeySetFromTree(Root, RoomBesidePool(c.options.memoryBudget));
    if (releaseTree) ReleaseTree();
    issue = CompileKeys(c, std::move(keys), treeVersion_);
  } catch (const std::bad_alloc&) {
    c.matcher.reset();
    c.compiled = false;
    issue = ConversionIssue::kOutOfMemory;
  }
  c.report.issue = issue;
  c.report.error = issue == ConversionIssue::kOutOfMemory ? ENOMEM : 0;
  return issue == ConversionIssue::kNone;
}

int Konwersja::Konwertuj(const char* input, const char* output) {
  Converting& c = PartOf(conversion_);
  c.report = ConversionReport{};
  auto fail = [&c](ConversionIssue issue, int error) {
    c.report.issue = issue;
    c.report.error = error;
    return 0;
  };

  struct stat inStat {};
  const int in = OpenInput(c.options, input, inStat, c.report);
  if (in < 0) return 0;

  // Compiling and the buffers are the only allocations; either failing fails this
  // conversion, not the program, and is named for what it is: the dictionary, or the
  // buffers, which no dictionary can be blamed for.
  try {
    const ConversionIssue issue = EnsureCompiled(c, Root, treeVersion_);
    if (issue != ConversionIssue::kNone) {
      close(in);
      return fail(issue, issue == ConversionIssue::kOutOfMemory ? ENOMEM : 0);
    }
  } catch (const std::bad_alloc&) {
    c.matcher.reset();
    c.compiled = false;
    close(in);
    return fail(ConversionIssue::kOutOfMemory, ENOMEM);
  }
  try {
    const size_t fill = FillFor(c);
    if (c.buffer == nullptr || c.bufferFill != fill) {
      // Zeroed once so that the slack the vector scans read past the data is defined.
      c.buffer.reset();
      c.buffer.reset(new unsigned char[fill + kBufferSlack]());
      c.bufferFill = fill;
    }
    if (c.outBuffer == nullptr) c.outBuffer.reset(new char[OutputFile::kBufferSize]);
  } catch (const std::bad_alloc&) {
    close(in);
    return fail(ConversionIssue::kNoBuffers, ENOMEM);
  }

  OutputFile out(c.outBuffer.get(), c.options.files);
  // A preview reads the output back against the input, from a second copy of it.
  InputTee tee;
  std::optional<InputComparison> comparison;
  std::optional<MatchDecoder> decoder;
  ConversionIssue opened = ConversionIssue::kNone;
  try {
    if (c.options.preview == Preview::kChanges) {
      comparison.emplace(tee, c.options.stopAtChange);
      out.OpenConsumer(
          [&comparison](const char* d, size_t n) { return comparison->Consume(d, n); });
    } else if (c.options.preview == Preview::kMatches) {
      decoder.emplace(c.keys, tee, *c.options.matches);
      out.OpenConsumer([&decoder](const char* d, size_t n) { return decoder->Consume(d, n); });
    } else {
      opened = OpenOutput(c.options, out, output, inStat);
    }
  } catch (const std::bad_alloc&) {
    close(in);
    return fail(ConversionIssue::kOutOfMemory, ENOMEM);
  }
  if (opened != ConversionIssue::kNone) {
    close(in);
    c.report.output = out.details();
    return fail(opened, out.error());
  }

  const Matcher& matcher = *c.matcher;
  const bool regular = S_ISREG(inStat.st_mode);
  // Left to the program, the number of workers is chosen once the calling thread has
  // converted the input's first bytes, from what they cost (thread_choice.h); a number
  // given is used for any input worth chunks.
  const bool choose = c.options.threads == 0;
  const unsigned threads = choose ? ProcessorsOf(c) : c.options.threads;
  ParallelSettings parallel;
  parallel.threads = threads;
  parallel.chunk = std::max(c.options.chunk, matcher.HoldBack() + 1);
  parallel.progress = c.options.progress;
  const uint64_t worthThreads = 3 * uint64_t{parallel.chunk};
  const uint64_t regularLeft = regular ? RegularBytesLeft(in, inStat) : 0;
  const bool fileForThreads = threads > 1 && regular && regularLeft >= worthThreads;
  // A stream is handed over once it has kept coming that long without a pause; a file
  // whose workers are to be chosen, after the probe.
  const uint64_t handOverAfter = threads <= 1               ? 0
                                 : !regular                 ? worthThreads
                                 : fileForThreads && choose ? std::min(kProbeBytes, regularLeft)
                                                            : 0;
  // Whatever goes on in chunks has its lines made by the threads that convert them, which
  // hold its bytes: nothing of it is read back. What the calling thread converts first
  // (the probe, a stream's start) is read back and told one by one.
  ChunkLines* const lines = c.options.preview == Preview::kMatches && threads > 1
                                ? c.options.matches->chunkLines()
                                : nullptr;
  ChunkDiff* const diff = c.options.preview == Preview::kMatches && threads > 1
                              ? c.options.matches->chunkDiff()
                              : nullptr;
  const bool byChunks = lines != nullptr || diff != nullptr;
  // Each chunk holds its lines beside it, several times its input in dense text: chunks
  // of half the size by default halve that memory, and cost the workers nothing measured.
  if (lines != nullptr && c.options.chunk == kDefaultChunk) {
    parallel.chunk = std::max(kDefaultChunk / 2, matcher.HoldBack() + 1);
  }
  // The chunk buffers are taken before the conversion goes on in chunks, fewer threads
  // taking fewer of them where memory is short, the lines they will hold counted too;
  // where none can be had it goes on alone, so no buffer that cannot be had ever ends an
  // output half-way.
  auto take = [&c, &matcher, &parallel, byChunks](unsigned workers) {
    const uint64_t room = RoomBesidePool(c.options.memoryBudget);
    std::unique_ptr<ParallelBuffers> taken =
        TakeParallelBuffers(matcher, workers, parallel.chunk,
                            room == 0               ? 0
                            : room > c.engineMemory ? room - c.engineMemory
                                                    : 1,
                            byChunks);
    parallel.threads = taken == nullptr ? 1 : taken->threads();
    return taken;
  };
  unsigned wanted = threads;
  // The workers an input went on, and, when memory for their buffers or stacks was short,
  // the number that was wanted.
  auto ranOn = [&c, &wanted](unsigned used) {
    c.report.threads = used;
    if (used >= wanted) return;
    c.report.threadsWanted = wanted;
    c.report.threadsUsed = used;
  };
  std::unique_ptr<ParallelBuffers> buffers;
  if (fileForThreads && !choose) buffers = take(threads);
  WidenPipe(in);
  InputSource source(in, regular);
  // The chunks' lines take over from where the lines told so far end; false when the
  // output of what was converted before could not be told.
  auto linesFromHere = [&]() {
    if (!byChunks) return true;
    if (!out.FlushNow()) return false;
    // only for an input that goes to the threads
    if (lines != nullptr) {
      lines->Prepare(c.keys);
      parallel.lines = lines;
      parallel.linePlace = lines->Next();
    } else {
      diff->Prepare(c.keys);
      parallel.diff = diff;
    }
    parallel.lineKeys = &c.keys;
    source.SetTee(nullptr);
    return true;
  };
  // No thread started, and nothing was read: the calling thread goes on reading back.
  auto linesBack = [&]() {
    if (c.options.preview == Preview::kNone) return;
    parallel.lines = nullptr;
    parallel.diff = nullptr;
    source.SetTee(&tee);
  };
  if (c.options.preview != Preview::kNone) source.SetTee(&tee);
  ConvertState state;
  bool linesTold = false;  // the threads told the lines
  bool readFailed = false;
  int readError = 0;
  ProbeFigures probe;
  out.TimeWrites(choose && handOverAfter != 0);
  try {
    size_t kept = 0;  // undecided bytes at the front of the buffer
    bool sequential = true;
    if (fileForThreads && !choose && buffers == nullptr) ranOn(1);
    if (fileForThreads && !choose && buffers != nullptr) {
      linesFromHere();  // nothing was converted yet
      const ParallelRun run =
          ConvertInParallel(matcher, source, nullptr, 0, parallel, *buffers, out, state);
      sequential = run.end == ParallelRun::End::kNoThreads;
      if (sequential) linesBack();
      linesTold = !sequential && byChunks;
      readFailed = run.end == ParallelRun::End::kReadFailed;
      readError = run.error;
      ranOn(sequential ? 1 : run.threads);
      c.report.linesHeld = run.linesHeld;
    }
    uint64_t handOver = sequential ? handOverAfter : 0;
    while (sequential) {
      const SequentialRun run = ConvertSequentially(matcher, source, c.buffer.get(), c.bufferFill,
                                                    kept, out, state, handOver, c.options.progress,
                                                    choose && handOver != 0 ? &probe : nullptr);
      sequential = false;
      readFailed = run.end == SequentialRun::End::kReadFailed;
      readError = source.error();
      if (run.end != SequentialRun::End::kHandedOver) break;
      out.TimeWrites(false);
      kept = run.kept;
      handOver = 0;
      if (choose) {
        const uint64_t read = source.bytesRead();
        wanted = WorkersThatPay(
            {threads, regular ? (regularLeft > read ? regularLeft - read : 0) + kept : UINT64_MAX,
             probe, byChunks});
      }
      if (wanted >= 2) buffers = take(wanted);
      if (buffers == nullptr) {  // go on alone
        ranOn(1);
        sequential = true;
        continue;
      }
      if (!linesFromHere()) {
        state.writeFailed = true;
        break;
      }
      const ParallelRun rest =
          ConvertInParallel(matcher, source, c.buffer.get(), kept, parallel, *buffers, out, state);
      readFailed = rest.end == ParallelRun::End::kReadFailed;
      readError = rest.error;
      ranOn(rest.end == ParallelRun::End::kNoThreads ? 1 : rest.threads);
      c.report.linesHeld = rest.linesHeld;
      sequential = rest.end == ParallelRun::End::kNoThreads;  // then go on alone
      if (sequential) linesBack();
      linesTold = !sequential && byChunks;
    }
  } catch (const std::bad_alloc&) {  // what little a conversion takes as it goes
    out.Abort();
    close(in);
    return fail(ConversionIssue::kNoBuffers, ENOMEM);
  }
  c.report.bytesRead = source.bytesRead();
  if (readFailed) {
    out.Abort();
    close(in);
    return fail(ConversionIssue::kReadInput, readError);
  }
  close(in);
  c.report.replacements = state.replacements;
  c.report.bytesWritten = out.written();
  if (c.options.preview != Preview::kNone) {
    const bool told = !state.writeFailed && out.Commit();
    out.Abort();
    if (comparison) {
      if (!told && !comparison->stopped()) return fail(ConversionIssue::kWriteOutput, 0);
      comparison->Finish();
      c.report.changed = comparison->changed();
      return 2;
    }
    // A receiver that stopped says why itself; a decoder that lost its way is a fault
    // of the program's, not of a file's. Lines made by the threads were told already.
    if (linesTold) return told ? 2 : fail(ConversionIssue::kWriteOutput, 0);
    if (!told || !decoder->Finish()) {
      return fail(ConversionIssue::kWriteOutput, decoder->broken() ? EPROTO : 0);
    }
    return 2;
  }
  const bool committed = !state.writeFailed && out.Commit();
  c.report.output = out.details();
  if (!committed) return fail(CommitIssue(out), out.error());
  return 2;
}

}  // namespace wordgrist
