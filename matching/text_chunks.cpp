#include "matching/text_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "matching/chunk_seam.h"
#include "matching/helper_threads.h"
#include "matching/processors.h"

namespace wordgrist {

namespace {

// The input bytes the calling thread converts at a time when it converts alone: a copy
// of that much, not of the whole text, is all it takes beside the output.
constexpr size_t kSequentialPiece = size_t{1} << 20;

// Room for what converting size input bytes writes, most often enough.
size_t OutputGuess(size_t size) {
  return size + size / 8 + 64;
}

int ByteBefore(std::string_view text, uint64_t at) {
  return at == 0 ? kNoByte : static_cast<unsigned char>(text[static_cast<size_t>(at - 1)]);
}

// A copy of the bytes a thread converts, followed by the NUL and the slack the engines
// read after a buffer's data. Not cleared before the copy: its pages are first touched
// by it.
class Scratch {
 public:
  const unsigned char* Hold(std::string_view text, uint64_t from, uint64_t to) {
    const size_t size = static_cast<size_t>(to - from);
    if (room_ < size + kBufferSlack) {
      memory_.reset(new unsigned char[size + kBufferSlack]);
      room_ = size + kBufferSlack;
    }
    std::memcpy(memory_.get(), text.data() + from, size);
    std::memset(memory_.get() + size, 0, kBufferSlack);
    return memory_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> memory_;
  size_t room_ = 0;
};

// Converts text[from, reach), the walk entering at from; at the text's end when reach is.
// Returns where the walk stopped (reach at the end; otherwise within the longest key of
// it) and adds the replacements to *replacements.
uint64_t ConvertSpan(const Matcher& matcher, std::string_view text, uint64_t from, uint64_t reach,
                     Scratch& scratch, ByteSink& out, uint64_t* replacements) {
  const unsigned char* bytes = scratch.Hold(text, from, reach);
  ConvertState state;
  state.before = ByteBefore(text, from);
  const size_t done =
      matcher.Convert(bytes, static_cast<size_t>(reach - from), reach == text.size(), out, state);
  // A memory sink fails only when memory does.
  if (state.writeFailed) throw std::bad_alloc();
  *replacements += state.replacements;
  return from + done;
}

std::unique_ptr<MemorySink> ConvertAlone(const Matcher& matcher, std::string_view text, bool keep,
                                         uint64_t* replacements) {
  const size_t piece = std::max(kSequentialPiece, matcher.HoldBack() + 1);
  auto out = std::make_unique<MemorySink>(keep ? OutputGuess(text.size()) : 0);
  DiscardSink discard;
  ByteSink& sink = keep ? static_cast<ByteSink&>(*out) : discard;
  Scratch scratch;
  ConvertState state;
  for (uint64_t from = 0;;) {
    const uint64_t reach = std::min<uint64_t>(from + piece + matcher.HoldBack(), text.size());
    const bool atEnd = reach == text.size();
    const unsigned char* bytes = scratch.Hold(text, from, reach);
    // One state throughout: it carries the byte before each piece and the engines' choice.
    from += matcher.Convert(bytes, static_cast<size_t>(reach - from), atEnd, sink, state);
    if (state.writeFailed) throw std::bad_alloc();
    if (atEnd) break;
  }
  *replacements = state.replacements;
  return out;
}

}  // namespace

// The helpers are lent from threads kept for the process. On a busy machine one may take
// its task long after the call; by then it finds nothing left and lets go of its share
// of the job.
void ForEachItem(unsigned threads, size_t count, const std::function<void(size_t)>& work) {
  struct Job {
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::exception_ptr error;
  };
  const auto job = std::make_shared<Job>();
  // Takes items until none is left; work is called only for an item taken, which the
  // calling thread waits for, so that it is never called after the call returned.
  auto take = [count, &work](Job& j) {
    for (size_t i = j.next++; i < count; i = j.next++) {
      if (!j.failed.load(std::memory_order_relaxed)) {
        try {
          work(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(j.errorLock);
          if (j.error == nullptr) j.error = std::current_exception();
          j.failed = true;
        }
      }
      if (++j.done == count) j.done.notify_all();
    }
  };
  if (threads > 1 && count > 1) {
    const unsigned helpers = static_cast<unsigned>(std::min<size_t>(threads - 1, count - 1));
    try {
      HelperThreads::Lend(helpers, [job, take] { take(*job); });
    } catch (const std::bad_alloc&) {
      // No room for the task: the calling thread does it all.
    }
  }
  take(*job);
  for (size_t d = job->done.load(); d < count; d = job->done.load()) job->done.wait(d);
  if (job->error != nullptr) std::rethrow_exception(job->error);
}

namespace {

struct Chunk {
  uint64_t start = 0, end = 0;         // the chunk's own bytes
  uint64_t reach = 0;                  // and those after it that a key beginning in it may cover
  std::unique_ptr<MemorySink> output;  // what its own walk wrote (with the output kept)
  uint64_t walkEnd = 0;
  uint64_t replacements = 0;
};

// Converts every chunk on threads threads.
void ConvertChunks(const Matcher& matcher, std::string_view text, std::vector<Chunk>& chunks,
                   unsigned threads, bool keep) {
  const size_t guess = OutputGuess(static_cast<size_t>(chunks.front().end));
  auto work = [&](size_t i) {
    Scratch scratch;
    Chunk& c = chunks[i];
    DiscardSink discard;
    if (keep) c.output = std::make_unique<MemorySink>(guess);
    ByteSink& out = keep ? static_cast<ByteSink&>(*c.output) : discard;
    c.walkEnd = ConvertSpan(matcher, text, c.start, c.reach, scratch, out, &c.replacements);
  };
  ForEachItem(threads, chunks.size(), work);
}

}  // namespace

TextSplit SplitFor(const TextConversion& plan, size_t size) {
  const unsigned threads = plan.threads == 0 ? AvailableProcessors() : plan.threads;
  // Four chunks a thread, so that threads slowed by other work finish close together.
  const size_t chunk = plan.chunkBytes != 0 ? plan.chunkBytes
                                            : std::clamp(size / (size_t{4} * threads) + 1,
                                                         kMinTextChunk, kMaxTextChunk);
  const size_t chunks = size / chunk + (size % chunk != 0);
  return {chunk, chunks < 2 ? 1u : static_cast<unsigned>(std::min<size_t>(threads, chunks))};
}

void TextOutput::Add(std::string_view piece) {
  if (piece.empty()) return;
  pieces_.push_back(piece);
  size_ += piece.size();
}

void TextOutput::CopyTo(char* dest) const {
  std::vector<size_t> at(pieces_.size());
  for (size_t i = 1; i < pieces_.size(); ++i) at[i] = at[i - 1] + pieces_[i - 1].size();
  // Blocks of the output, each copied by one thread.
  constexpr size_t kBlock = size_t{1} << 20;
  const size_t blocks = size_ / kBlock + (size_ % kBlock != 0);
  auto copy = [&](size_t block) {
    const size_t from = block * kBlock, to = std::min(size_, from + kBlock);
    size_t i = static_cast<size_t>(std::upper_bound(at.begin(), at.end(), from) - at.begin()) - 1;
    for (size_t p = from; p < to; ++i) {
      const size_t part = std::min(to, at[i] + pieces_[i].size()) - p;
      std::memcpy(dest + p, pieces_[i].data() + (p - at[i]), part);
      p += part;
    }
  };
  ForEachItem(threads_, blocks, copy);
}

TextOutput ConvertText(const Matcher& matcher, std::string_view text, const TextConversion& plan,
                       bool keepOutput) {
  TextOutput result;
  const TextSplit split = SplitFor(plan, text.size());
  result.threads_ = split.threads;
  if (split.threads == 1) {
    result.chunks_.push_back(ConvertAlone(matcher, text, keepOutput, &result.replacements_));
    result.Add(result.chunks_.back()->View());
    return result;
  }
  std::vector<Chunk> chunks(text.size() / split.chunkBytes + (text.size() % split.chunkBytes != 0));
  for (size_t i = 0; i < chunks.size(); ++i) {
    chunks[i].start = uint64_t{i} * split.chunkBytes;
    chunks[i].end = std::min<uint64_t>(chunks[i].start + split.chunkBytes, text.size());
    chunks[i].reach = std::min<uint64_t>(chunks[i].end + matcher.HoldBack(), text.size());
  }
  ConvertChunks(matcher, text, chunks, split.threads, keepOutput);

  // The chunks joined in order into the output of one walk over the whole text.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const bool keep = keepOutput;
  MemorySink seam;
  DiscardSink discard;
  ByteSink& seamOut = keep ? static_cast<ByteSink&>(seam) : discard;
  auto takeSeam = [&] {
    if (keep && !seam.View().empty()) result.Add(result.joins_.emplace_back(seam.Take()));
  };
  auto takeChunk = [&](Chunk& c, uint64_t skip) {
    if (!keep) return;
    result.Add(c.output->View().substr(static_cast<size_t>(skip)));
    result.chunks_.push_back(std::move(c.output));
  };
  Scratch scratch;
  std::vector<KeyId> longest;
  uint64_t entry = 0, count = 0;
  for (Chunk& c : chunks) {
    // The walk in front covered the whole chunk.
    if (entry >= c.end) continue;
    if (entry == c.start) {
      takeChunk(c, 0);
      count += c.replacements;
      entry = c.walkEnd;
      continue;
    }
    // The seam's window: at most the positions whose longest key the bytes at hand
    // decide. The walks almost always meet a few bytes after the entry, so a narrow
    // window is tried first and widened only while they have not met: the window's
    // longest keys are found here, on one thread, for every seam.
    const uint64_t decided = c.reach == text.size() ? c.reach : c.reach - matcher.HoldBack();
    const uint64_t widest = std::min<uint64_t>(
        decided - c.start,
        SeamWindow(matcher.MaxKeyLength(), static_cast<size_t>(c.end - c.start)));
    SeamPlan seamPlan;
    for (uint64_t width = std::min<uint64_t>(widest, 4 * (matcher.HoldBack() + 16));;
         width = std::min(widest, 8 * width)) {
      const uint64_t windowEnd = c.start + width;
      if (entry < windowEnd) {
        const uint64_t windowReach =
            std::min<uint64_t>(windowEnd + matcher.HoldBack(), text.size());
        longest.resize(static_cast<size_t>(width));
        matcher.LongestAt(scratch.Hold(text, c.start, windowReach), 0, longest.size(),
                          static_cast<size_t>(windowReach - c.start), ByteBefore(text, c.start),
                          longest.data());
        seamPlan = PlanSeam(matcher, longest.data(), c.start, windowEnd, c.start, entry);
      } else {
        seamPlan = SeamPlan();
        seamPlan.stop = entry;
      }
      if (seamPlan.met || width == widest) break;
    }
    if (!WriteSeam(matcher, bytes + c.start, c.start, entry, seamPlan, seamOut)) {
      throw std::bad_alloc();
    }
    takeSeam();
    count += seamPlan.matches.size();
    if (seamPlan.met) {
      takeChunk(c, seamPlan.skipOutput);
      count += c.replacements - seamPlan.skipReplacements;
      entry = c.walkEnd;
      continue;
    }
    entry = seamPlan.stop;
    // The walks did not meet: the rest of the chunk is converted again, here.
    entry = ConvertSpan(matcher, text, entry, c.reach, scratch, seamOut, &count);
    takeSeam();
    c.output.reset();
  }
  result.replacements_ = count;
  return result;
}

}  // namespace wordgrist
