#include "conversion/parallel_conversion.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/chunk_lines.h"
#include "conversion/huge_page_memory.h"
#include "conversion/line_walk.h"
#include "conversion/match_receiver.h"
#include "conversion/match_sink.h"
#include "conversion/segment_sink.h"
#include "matching/chunk_seam.h"

namespace wordgrist {

namespace {

// A chunk's output may take this many times its input in memory of its own before the
// writer converts the chunk itself, straight to the output.
constexpr size_t kOutputRoom = 3;
// And its preview lines this many times: a line per match of a short key is several
// times the key's bytes (the lines of dense text are five to seven times its size).
// Lines past it wait for the writer to reach the chunk, and then go out as they are made,
// so the lines held never grow with the input.
constexpr size_t kLinesRoom = 16;
// A diff's part and the new sides its worker makes it from may take this many times the
// chunk's input together (words1k's take 3.6), and the worker may note one match of 16
// bytes for every kMatchSpacing input bytes, before the writer tells the chunk itself.
// Each chunk then holds at most 4 + 4 times its input (its part and the matches outside
// it) and each worker as much (its new sides and the matches it notes): with a worker a
// chunk, that stays within the room counted for preview lines, kLinesRoom times.
constexpr size_t kDiffRoom = 4;
constexpr size_t kMatchSpacing = 4;
static_assert(2 * (kDiffRoom + 16 / kMatchSpacing) <= kLinesRoom);

// Tells a receiver the input from an offset on and the matches in it, in order.
class MatchTeller {
 public:
  // text holds the input from offset at on.
  MatchTeller(const KeySet& keys, MatchReceiver& receiver, const unsigned char* text, uint64_t at)
      : keys_(keys), receiver_(receiver), text_(text), at_(at) {}

  void From(uint64_t pos) { pos_ = pos; }
  // The match of key id at offset at, after the input before it.
  bool Tell(uint64_t at, KeyId id) {
    const std::string_view key = keys_.key(id);
    if (!TellUpTo(at) || !receiver_.Match(id, key, keys_.replacement(id))) return false;
    pos_ = at + key.size();
    return true;
  }
  bool Tell(std::vector<ChunkMatch>& matches) {
    for (const ChunkMatch& m : matches) {
      if (!Tell(m.first, m.second)) return false;
    }
    matches.clear();
    return true;
  }
  // The input up to offset end.
  bool TellUpTo(uint64_t end) {
    if (end <= pos_) return true;
    const bool told = receiver_.Text(text_ + (pos_ - at_), static_cast<size_t>(end - pos_));
    pos_ = end;
    return told;
  }

 private:
  const KeySet& keys_;
  MatchReceiver& receiver_;
  const unsigned char* const text_;
  const uint64_t at_;
  uint64_t pos_ = 0;
};

// A chunk's lines are handed on from this much of their room on, so that the room is
// not outgrown but by a line longer than the rest of it.
size_t LinesHandOn(size_t room) {
  return room - room / 8;
}

}  // namespace

struct ParallelBuffers::Chunk {
  // The buffer is not cleared: pages are given as they are first written, and the
  // slack after the bytes at hand is cleared before every conversion of the chunk. Where
  // the memory is mapped (conversion/huge_page_memory.h), the data start a huge page, so
  // that a chunk of 2 MiB is one.
  Chunk(size_t behindRoom, size_t dataRoom, size_t aheadRoom, size_t outputLimit, size_t windowRoom)
      : memory(behindRoom + dataRoom + aheadRoom + kBufferSlack, behindRoom),
        buffer(reinterpret_cast<unsigned char*>(memory.data())),
        behind(behindRoom),
        capacity(dataRoom),
        output(outputLimit) {
    window.reserve(windowRoom);  // a worker that cannot grow it would end the process
  }

  unsigned char* data() { return buffer + behind; }
  size_t filled() const { return length + lookahead; }
  void Reset() {
    behindUsed = length = lookahead = 0;
    atEnd = stalled = readFailed = overflow = done = false;
    error = 0;
    lines.clear();
    lineAt.clear();
    lastChange = LineMaker::kNoChange;
    part.Clear();
    matches.clear();
    waiting = handing = takeFailed = blockWaits = blockTaken = false;
    turn = Turn::kNone;
    ownFrom = 0;
  }

  HugePageMemory memory;
  unsigned char* const buffer;  // [look-behind][data][look-ahead][slack]
  const size_t behind;          // room for look-behind
  const size_t capacity;        // room for data
  size_t behindUsed = 0;        // look-behind bytes present, just before data()
  uint64_t start = 0;           // input offset of data()[0]
  size_t length = 0;            // data bytes
  size_t lookahead = 0;         // bytes of the next chunk after the data
  bool atEnd = false;           // no input after the look-ahead
  bool stalled = false;         // the input paused after this chunk's bytes
  bool readFailed = false;
  int error = 0;

  // What a worker made of it.
  SegmentSink output;
  uint64_t walkEnd = 0;  // input offset where the chunk's own walk stopped
  uint64_t replacements = 0;
  bool overflow = false;      // the output outgrew its room; the chunk must be done again
  std::vector<KeyId> window;  // the longest key at [windowBegin, windowEnd)
  uint64_t windowBegin = 0;
  uint64_t windowEnd = 0;
  bool done = false;

  // A preview's lines (ParallelSettings::lines): where the look-behind's first byte
  // stands in its lines, as the reader counted; the lines of the chunk's own walk, with
  // the input offset of each and where it begins in them; the last match that changes
  // bytes. Where they were too many, or no memory could be had for them, the chunk is
  // an overflow, which the writer converts again itself.
  LinePlace placeBehind;
  LineText lines;
  std::vector<std::pair<uint64_t, size_t>> lineAt;  // up to the first past the seam's window
  uint64_t lastChange = LineMaker::kNoChange;

  // A diff's part of the chunk's lines (ParallelSettings::diff), and the matches of the
  // chunk's walk outside it, which the writer tells itself.
  DiffPart part;
  std::vector<ChunkMatch> matches;
  // Lines that outgrow their room wait for the writer's turn (under the pipeline's lock):
  // the worker is waiting; the writer's answer, kOwn from input offset ownFrom on, or
  // kDrop when the writer makes the chunk's lines itself; the worker then hands its
  // lines on as they come (handing), each block to the writer, which takes it (blockWaits
  // cleared, blockTaken its Take's answer); Take refused them (takeFailed).
  enum class Turn { kNone, kOwn, kDrop };
  bool waiting = false;
  Turn turn = Turn::kNone;
  uint64_t ownFrom = 0;
  bool handing = false;
  std::string_view block;
  bool blockChanges = false;
  bool blockWaits = false;
  bool blockTaken = false;
  bool takeFailed = false;
};

namespace {

using Chunk = ParallelBuffers::Chunk;

// A chunk buffer's shape: room for the bytes a seam may reach back over (those held back
// after a pause) and one more, the byte before them, for whole words; the data; the
// look-ahead; the output; the seam's window.
struct ChunkShape {
  ChunkShape(const Matcher& matcher, size_t chunk)
      : hold(matcher.HoldBack()),
        data(std::max(chunk, hold + 1)),
        window(SeamWindow(matcher.MaxKeyLength(), data)) {}
  size_t hold, data, window;
  size_t behind() const { return hold + 1; }
  size_t output() const { return kOutputRoom * data + 4096; }
  size_t windowEntries() const { return hold + window; }
  uint64_t bytes() const {
    return uint64_t{behind()} + data + hold + kBufferSlack + output() +
           uint64_t{windowEntries()} * sizeof(KeyId) + sizeof(Chunk);
  }
};

// Chunks for the reader to fill, the workers to convert and the writer to write out,
// one each and one more.
unsigned ChunksFor(unsigned threads) {
  return threads + 2;
}

}  // namespace

ParallelBuffers::ParallelBuffers(const Matcher& matcher, unsigned threads, size_t chunk)
    : threads_(std::max(threads, 1u)) {
  const ChunkShape shape(matcher, chunk);
  for (unsigned i = 0; i < ChunksFor(threads_); ++i) {
    chunks_.push_back(std::make_unique<Chunk>(shape.behind(), shape.data, shape.hold,
                                              shape.output(), shape.windowEntries()));
  }
}

ParallelBuffers::~ParallelBuffers() = default;

uint64_t ParallelBuffers::BytesFor(const Matcher& matcher, unsigned threads, size_t chunk,
                                   bool lines) {
  const ChunkShape shape(matcher, chunk);
  const uint64_t each = shape.bytes() + (lines ? uint64_t{kLinesRoom} * shape.data : 0);
  return ChunksFor(std::max(threads, 1u)) * each;
}

std::unique_ptr<ParallelBuffers> TakeParallelBuffers(const Matcher& matcher, unsigned threads,
                                                     size_t chunk, uint64_t room, bool lines) {
  for (unsigned t = threads; t >= 2; t /= 2) {
    if (room != 0 && ParallelBuffers::BytesFor(matcher, t, chunk, lines) > room) continue;
    try {
      return std::make_unique<ParallelBuffers>(matcher, t, chunk);
    } catch (const std::bad_alloc&) {
      // fewer threads take fewer buffers
    }
  }
  return nullptr;
}

namespace {

class Pipeline {
 public:
  Pipeline(const Matcher& matcher, InputSource& in, const ParallelSettings& settings,
           ParallelBuffers& buffers, OutputFile& out, ConvertState& state)
      : matcher_(matcher),
        buffers_(buffers),
        in_(in),
        out_(out),
        state_(state),
        hold_(matcher.HoldBack()),
        chunkSize_(std::max({settings.chunk, matcher.HoldBack() + 1})),
        initialBefore_(state.before),
        threads_(buffers.threads()),
        progress_(settings.progress),
        window_(ChunkShape(matcher, settings.chunk).window),
        lines_(settings.lines),
        lineKeys_(settings.lineKeys),
        linePlace_(settings.linePlace),
        diff_(settings.diff) {
    for (const std::unique_ptr<Chunk>& c : buffers.chunks()) free_.push_back(c.get());
  }

  ParallelRun Run(const unsigned char* initial, size_t initialSize) {
    if (pipe2(wake_, O_CLOEXEC) != 0) {
      run_.end = ParallelRun::End::kReadFailed;
      run_.error = errno;
      return run_;
    }
    in_.SetWake(wake_[0]);
    {
      // The program's signals are for the thread that writes (and removes the
      // temporary); the others never see one.
      sigset_t all, before;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &before);
      // As many workers as the system gives (each wants a stack of its own, which a
      // tight address-space limit may refuse), and the reader.
      try {
        while (workers_.size() < threads_) workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
      }
      bool started = !workers_.empty();
      if (started) {
        try {
          reader_ = std::thread([this, initial, initialSize] { Read(initial, initialSize); });
        } catch (const std::system_error&) {
          started = false;
        }
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      if (!started) {
        // Nothing was read yet: the caller converts on its own.
        Stop();
        for (std::thread& t : workers_) t.join();
        in_.SetWake(-1);
        close(wake_[0]);
        close(wake_[1]);
        run_.end = ParallelRun::End::kNoThreads;
        return run_;
      }
      run_.threads = static_cast<unsigned>(workers_.size());
    }
    Write();
    Stop();
    reader_.join();
    for (std::thread& t : workers_) t.join();
    in_.SetWake(-1);
    close(wake_[0]);
    close(wake_[1]);
    if (lines_ != nullptr) {
      for (const std::unique_ptr<Chunk>& c : buffers_.chunks())
        run_.linesHeld += c->lines.capacity();
      if (writerLines_) run_.linesHeld += writerLines_->lines().capacity();
    }
    return run_;
  }

 private:
  // --- the reader ---

  Chunk* Acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    freeCv_.wait(lock, [this] { return stop_ || !free_.empty(); });
    if (stop_) return nullptr;
    Chunk* c = free_.back();
    free_.pop_back();
    c->Reset();
    return c;
  }

  void Release(Chunk* c) {
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(c);
    freeCv_.notify_one();
  }

  void Dispatch(Chunk* c) {
    std::lock_guard<std::mutex> lock(mu_);
    ready_.push_back(c);
    order_.push_back(c);
    readyCv_.notify_one();
    doneCv_.notify_all();
  }

  // The chunk after prev, with prev's last bytes as its look-behind.
  Chunk* After(Chunk* prev) {
    Chunk* c = Acquire();
    if (c == nullptr) return nullptr;
    c->start = prev->start + prev->length;
    c->behindUsed = std::min(c->behind, prev->behindUsed + prev->length);
    std::memcpy(c->data() - c->behindUsed, prev->data() + prev->length - c->behindUsed,
                c->behindUsed);
    if (lines_ != nullptr) {
      // The look-behind is the end of prev's, counted on from where prev's began.
      const uint64_t from = prev->start - prev->behindUsed;
      const size_t lead = prev->behindUsed + prev->length - c->behindUsed;
      c->placeBehind = Advance(prev->placeBehind, from, prev->data() - prev->behindUsed, lead);
    }
    return c;
  }

  // Reads into c until it has upTo bytes, or the input ends or pauses. Waits for the
  // input only while c is empty and nothing else waits for c. False on an error.
  bool Fill(Chunk* c, size_t upTo, bool othersWait, InputSource::Got& last) {
    last = InputSource::Got{};
    while (c->length < upTo) {
      InputSource::Got got;
      const bool mayWait = c->length == 0 && !othersWait;
      if (!in_.Read(c->data() + c->length, c->capacity - c->length, got, mayWait)) {
        c->readFailed = true;
        c->error = in_.woken() ? 0 : in_.error();
        return false;
      }
      c->length += got.bytes;
      last = got;
      if (got.end || got.paused) break;
    }
    return true;
  }

  void Read(const unsigned char* initial, size_t initialSize) {
    Chunk* cur = Acquire();
    if (cur == nullptr) return;
    cur->placeBehind = linePlace_;
    if (initialSize > 0) std::memcpy(cur->data(), initial, initialSize);
    cur->length = initialSize;
    for (;;) {
      InputSource::Got got;
      if (!Fill(cur, cur->capacity, false, got)) return Dispatch(cur);
      if (got.end) {
        cur->atEnd = true;
        return Dispatch(cur);
      }
      Chunk* next = After(cur);
      if (next == nullptr) return Release(cur);
      if (cur->length < cur->capacity) {  // the input paused
        cur->stalled = true;
        Dispatch(cur);
        cur = next;
        continue;
      }
      // The next chunk's first bytes, for keys that begin in this one.
      if (!Fill(next, hold_, true, got)) {
        cur->readFailed = true;
        cur->error = next->error;
        Release(next);
        return Dispatch(cur);
      }
      if (got.end && next->length <= hold_) {  // the input ends within the look-ahead
        std::memcpy(cur->data() + cur->length, next->data(), next->length);
        cur->length += next->length;
        cur->atEnd = true;
        Release(next);
        return Dispatch(cur);
      }
      cur->lookahead = std::min(hold_, next->length);
      std::memcpy(cur->data() + cur->length, next->data(), cur->lookahead);
      cur->stalled = cur->lookahead < hold_;
      Dispatch(cur);
      if (got.end) {
        next->atEnd = true;
        return Dispatch(next);
      }
      cur = next;
    }
  }

  // --- the workers ---

  void Work() {
    std::vector<ChunkMatch> matches;  // a diff's: those of the chunk at hand
    for (;;) {
      Chunk* c;
      {
        std::unique_lock<std::mutex> lock(mu_);
        readyCv_.wait(lock, [this] { return stop_ || !ready_.empty(); });
        if (ready_.empty()) return;
        c = ready_.front();
        ready_.pop_front();
      }
      if (!c->readFailed) Convert(c, matches);
      std::lock_guard<std::mutex> lock(mu_);
      c->done = true;
      doneCv_.notify_all();
    }
  }

  void Convert(Chunk* c, std::vector<ChunkMatch>& matches) {
    unsigned char* text = c->data();
    const size_t filled = c->filled();
    std::memset(text + filled, 0, kBufferSlack);
    // The seam's window: from the look-behind to as far as the longest key is already
    // decided by the bytes at hand.
    const int64_t decided = c->atEnd ? static_cast<int64_t>(filled)
                                     : static_cast<int64_t>(filled) - static_cast<int64_t>(hold_);
    const int64_t end = std::min<int64_t>(decided, static_cast<int64_t>(window_));
    // A seam reaches back at most over the bytes held back (after a pause).
    const size_t back = std::min(c->behindUsed, hold_);
    const int64_t from = -static_cast<int64_t>(back);
    c->windowBegin = c->start - back;
    c->windowEnd = end > from ? c->windowBegin + static_cast<uint64_t>(end - from) : c->windowBegin;
    // The window first: with a preview's lines, the writer may plan the seam while the
    // chunk is still being converted (TurnTaker).
    const size_t width = static_cast<size_t>(c->windowEnd - c->windowBegin);
    c->window.resize(width);
    if (width > 0) {
      matcher_.LongestAt(text - back, 0, width, back + filled, ByteBefore(c, c->windowBegin),
                         c->window.data());
    }
    ConvertState st;
    st.before = ByteBefore(c, c->start);
    size_t done = 0;
    if (lines_ != nullptr) {
      done = ConvertToLines(c, st);
    } else if (diff_ != nullptr) {
      done = ConvertToDiff(c, st, matches);
    } else {
      c->output.Clear();
      done = matcher_.Convert(text, filled, c->atEnd, c->output, st);
      if (!st.writeFailed && c->stalled) {
        done = matcher_.ConvertArrived(text, done, filled, c->output, st);
      }
    }
    c->overflow = st.writeFailed;
    c->walkEnd = c->start + done;
    c->replacements = st.replacements;
  }

  // The part of a chunk's own lines that the true walk makes from input offset at on,
  // and whether a match among them changes bytes.
  static std::pair<std::string_view, bool> OwnLines(const Chunk* c, std::string_view lines,
                                                    uint64_t lastChange, uint64_t at) {
    const auto first =
        std::lower_bound(c->lineAt.begin(), c->lineAt.end(), std::make_pair(at, size_t{0}));
    const size_t offset = first == c->lineAt.end() ? lines.size() : first->second;
    return {lines.substr(offset), lastChange != LineMaker::kNoChange && lastChange >= at};
  }

  // Where a worker's lines go once they fill their room: it waits for the writer to
  // reach its chunk, then hands them to the writer as they come.
  class TurnTaker final : public LineTaker {
   public:
    TurnTaker(Pipeline& pipeline, Chunk* c, const LineMaker& maker)
        : pipeline_(pipeline), c_(c), maker_(maker) {}

    bool Take(std::string_view lines, bool) override {
      Chunk* const c = c_;
      if (!c->handing) {
        {
          std::unique_lock<std::mutex> lock(pipeline_.mu_);
          c->waiting = true;
          pipeline_.doneCv_.notify_all();
          pipeline_.turnCv_.wait(lock,
                                 [&] { return pipeline_.stop_ || c->turn != Chunk::Turn::kNone; });
          if (c->turn != Chunk::Turn::kOwn) return false;
        }
        c->handing = true;
        const auto own = OwnLines(c, lines, maker_.lastChange(), c->ownFrom);
        if (!own.first.empty() && !Hand(own.first, own.second)) return false;
        return true;
      }
      const uint64_t last = maker_.lastChange();
      return Hand(lines, last != LineMaker::kNoChange && last >= c->ownFrom);
    }

   private:
    // The writer hands them on (Answer), so that standard output is written on the one
    // thread that takes the program's signals; the worker waits for it.
    bool Hand(std::string_view lines, bool changed) {
      Chunk* const c = c_;
      std::unique_lock<std::mutex> lock(pipeline_.mu_);
      c->block = lines;
      c->blockChanges = changed;
      c->blockWaits = true;
      pipeline_.doneCv_.notify_all();
      pipeline_.turnCv_.wait(lock, [&] { return pipeline_.stop_ || !c->blockWaits; });
      if (c->blockWaits || !c->blockTaken) {
        c->takeFailed = true;
        return false;
      }
      return true;
    }

    Pipeline& pipeline_;
    Chunk* const c_;
    const LineMaker& maker_;
  };

  // A preview's lines of c's own walk, made as it is converted; the output itself is not
  // kept.
  size_t ConvertToLines(Chunk* c, ConvertState& st) {
    try {
      const size_t room = kLinesRoom * c->capacity;
      c->lines.Reserve(room);
      LineMaker maker(*lineKeys_, *lines_);
      maker.lines().swap(c->lines);
      maker.Begin(c->data(), c->filled(), c->start, PlaceAt(c, c->start));
      maker.NoteLines(&c->lineAt, c->windowEnd);
      TurnTaker turn(*this, c, maker);
      size_t done = 0;
      {
        LineSink sink(maker, &turn, LinesHandOn(room));
        done = ConvertIntoLines(matcher_, c->data(), c->filled(), c->atEnd, sink, st);
        if (!st.writeFailed && c->stalled) {
          done = matcher_.ConvertArrived(c->data(), done, c->filled(), sink, st);
        }
        if (!st.writeFailed && !sink.Finish(c->handing)) st.writeFailed = true;
      }
      c->lastChange = maker.lastChange();
      maker.lines().swap(c->lines);
      return done;
    } catch (const std::bad_alloc&) {
      st.writeFailed = true;
      return 0;
    }
  }

  // A diff's part of c, made from the matches of c's own walk as it is converted; the
  // output itself is not kept, and of the matches only those outside the part.
  size_t ConvertToDiff(Chunk* c, ConvertState& st, std::vector<ChunkMatch>& matches) {
    try {
      matches.clear();
      size_t done = 0;
      {
        MatchSink sink(*lineKeys_, c->data(), c->filled(), c->start, matches,
                       c->capacity / kMatchSpacing, nullptr);
        done = ConvertIntoMatches(matcher_, c->data(), c->filled(), c->atEnd, sink, st);
        if (!st.writeFailed && c->stalled) {
          done = matcher_.ConvertArrived(c->data(), done, c->filled(), sink, st);
        }
        if (!st.writeFailed && !sink.Finish()) st.writeFailed = true;
      }
      if (st.writeFailed) return done;
      ChunkInput in;
      in.text = c->data();
      in.at = c->start;
      in.size = c->filled();
      // Past the chunk's first byte, where the walks have met nearly always; the writer
      // takes the part only where they met before it.
      in.from = c->start + 1;
      in.end = c->start + done;
      in.last = c->atEnd && done == c->filled();
      if (!diff_->Make(in, matches, c->part, kDiffRoom * c->capacity)) c->part.Clear();
      // The matches are in the input's order: those of the part lie in one run.
      auto first = matches.end(), last = matches.end();
      if (!c->part.empty()) {
        auto before = [](const ChunkMatch& m, uint64_t at) { return m.first < at; };
        first = std::lower_bound(matches.begin(), matches.end(), c->part.begin, before);
        last = std::lower_bound(first, matches.end(), c->part.end, before);
      }
      c->matches.insert(c->matches.end(), matches.begin(), first);
      c->matches.insert(c->matches.end(), last, matches.end());
      return done;
    } catch (const std::bad_alloc&) {
      st.writeFailed = true;
      return 0;
    }
  }

  // Where input offset at (in c's buffer, from its look-behind on) stands in its lines.
  LinePlace PlaceAt(Chunk* c, uint64_t at) const {
    const uint64_t from = c->start - c->behindUsed;
    return Advance(c->placeBehind, from, c->data() - c->behindUsed, static_cast<size_t>(at - from));
  }

  // The input byte before offset at (which c's buffer holds, or the first chunk's start),
  // for whole words.
  int ByteBefore(Chunk* c, uint64_t at) const {
    if (at == 0) return initialBefore_;
    return c->data()[static_cast<ptrdiff_t>(at - c->start) - 1];
  }

  // --- the writer ---

  // The next chunk in order once it is converted, or once its worker waits for its turn.
  Chunk* NextDone() {
    std::unique_lock<std::mutex> lock(mu_);
    doneCv_.wait(lock, [this] {
      return !order_.empty() && (order_.front()->done || order_.front()->waiting);
    });
    Chunk* c = order_.front();
    order_.pop_front();
    return c;
  }

  // Converts c from input offset from on, straight to the output (or to): returns where
  // the walk stopped, or UINT64_MAX when writing failed.
  uint64_t Redo(Chunk* c, uint64_t from) { return Redo(c, from, out_); }
  uint64_t Redo(Chunk* c, uint64_t from, ByteSink& to) {
    const size_t skip = static_cast<size_t>(from - (c->start - c->behindUsed));
    unsigned char* text = c->data() - c->behindUsed + skip;
    const size_t filled = c->behindUsed + c->filled() - skip;
    ConvertState st;
    st.before = ByteBefore(c, from);
    size_t done = matcher_.Convert(text, filled, c->atEnd, to, st);
    if (!st.writeFailed && c->stalled) done = matcher_.ConvertArrived(text, done, filled, to, st);
    state_.replacements += st.replacements;
    return st.writeFailed ? UINT64_MAX : from + done;
  }

  bool Emit(Chunk* c, uint64_t from) {
    bool ok = true;
    c->output.ForEach([&](const char* data, size_t size) { ok = ok && out_.Write(data, size); },
                      from);
    return ok;
  }

  void Write() {
    uint64_t entry = 0;
    for (;;) {
      Chunk* c = NextDone();
      if (c->readFailed) {
        run_.end = ParallelRun::End::kReadFailed;
        run_.error = c->error;
        return Release(c);
      }
      uint64_t end = UINT64_MAX;
      const bool inWindow =
          c->windowEnd > c->start && entry >= c->windowBegin && entry < c->windowEnd;
      if (lines_ != nullptr) {
        end = WriteLines(c, entry, inWindow);
      } else if (diff_ != nullptr) {
        end = WriteDiff(c, entry, inWindow);
      } else if (!c->overflow && entry == c->start) {
        if (Emit(c, 0)) end = c->walkEnd;
        state_.replacements += c->replacements;
      } else if (!c->overflow && inWindow) {
        const SeamPlan plan =
            PlanSeam(matcher_, c->window.data(), c->windowBegin, c->windowEnd, c->start, entry);
        if (WriteSeam(matcher_, c->data() - (c->start - c->windowBegin), c->windowBegin, entry,
                      plan, out_)) {
          state_.replacements += plan.matches.size();
          if (plan.met) {
            if (Emit(c, plan.skipOutput)) end = c->walkEnd;
            state_.replacements += c->replacements - plan.skipReplacements;
          } else {
            end = Redo(c, plan.stop);
          }
        }
      } else {
        end = Redo(c, entry);
      }
      if (end != UINT64_MAX && c->stalled && !out_.FlushNow()) end = UINT64_MAX;
      const bool last = c->atEnd;
      Release(c);
      if (end == UINT64_MAX) {
        run_.end = ParallelRun::End::kWriteFailed;
        state_.writeFailed = true;
        return;
      }
      if (progress_) progress_(end);
      if (last) return;
      entry = end;
    }
  }

  // The lines of c from entry on, handed on in order: the chunk's own where its walk is
  // the true one, those of the seam and of what is converted again made here. Returns
  // where the walk stopped, or UINT64_MAX when the lines could not be handed on.
  uint64_t WriteLines(Chunk* c, uint64_t entry, bool inWindow) {
    uint64_t end = UINT64_MAX;
    try {
      end = LinesOf(c, entry, inWindow);
    } catch (const std::bad_alloc&) {  // the lines made here, or the sink's buffer
    }
    // A worker still waiting is let go (its lines are not wanted), and the chunk is not
    // given back before it is done with it.
    Answer(c, Chunk::Turn::kDrop);
    return end;
  }

  // Tells a waiting worker what becomes of its lines, and waits for its chunk; false when
  // it no longer waits and its turn was never asked for.
  bool Answer(Chunk* c, Chunk::Turn turn, uint64_t ownFrom = 0) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!c->waiting || c->turn != Chunk::Turn::kNone) {
      doneCv_.wait(lock, [c] { return c->done; });
      return false;
    }
    c->turn = turn;
    c->ownFrom = ownFrom;
    turnCv_.notify_all();
    for (;;) {
      doneCv_.wait(lock, [c] { return c->done || c->blockWaits; });
      if (!c->blockWaits) return true;
      const std::string_view block = c->block;
      const bool changes = c->blockChanges;
      lock.unlock();
      const bool taken = lines_->Take(block, changes);
      lock.lock();
      c->blockTaken = taken;
      c->blockWaits = false;
      turnCv_.notify_all();
    }
  }

  uint64_t LinesOf(Chunk* c, uint64_t entry, bool inWindow) {
    const uint64_t behind = c->start - c->behindUsed;
    const unsigned char* text = c->data() - c->behindUsed;
    const size_t size = c->behindUsed + c->filled();
    if (!writerLines_) writerLines_.emplace(*lineKeys_, *lines_);
    LineMaker& maker = *writerLines_;
    LineSink sink(maker, lines_);
    auto from = [&](uint64_t at) {
      maker.Begin(text + (at - behind), static_cast<size_t>(size - (at - behind)), at,
                  PlaceAt(c, at));
    };
    // The chunk's own lines from input offset at on: handed on here, or by its worker
    // when they outgrew their room.
    auto own = [&](uint64_t at) {
      if (Answer(c, Chunk::Turn::kOwn, at)) return !c->takeFailed && !c->overflow;
      const auto held = OwnLines(c, c->lines.view(), c->lastChange, at);
      return held.first.empty() || lines_->Take(held.first, held.second);
    };
    // What the writer converts itself, once the worker is done.
    auto redo = [&](uint64_t at) {
      Answer(c, Chunk::Turn::kDrop);
      from(at);
      const uint64_t end = Redo(c, at, sink);
      return end != UINT64_MAX && sink.Finish() ? end : UINT64_MAX;
    };
    // A worker that is waiting has no overflow so far; one that overflows once it hands
    // its lines on fails (own).
    if (!c->overflow && entry == c->start) {
      if (!own(entry)) return UINT64_MAX;
      state_.replacements += c->replacements;
      return c->walkEnd;
    }
    if (!c->overflow && inWindow) {
      const SeamPlan plan =
          PlanSeam(matcher_, c->window.data(), c->windowBegin, c->windowEnd, c->start, entry);
      from(entry);
      if (!WriteSeam(matcher_, c->data() - (c->start - c->windowBegin), c->windowBegin, entry, plan,
                     sink) ||
          !sink.Finish()) {
        return UINT64_MAX;
      }
      state_.replacements += plan.matches.size();
      if (!plan.met) return redo(plan.stop);
      if (!own(plan.meet)) return UINT64_MAX;
      state_.replacements += c->replacements - plan.skipReplacements;
      return c->walkEnd;
    }
    return redo(entry);
  }

  // The diff of c from entry on: the bytes and matches outside c's part told one by one,
  // those of the seam and of what is converted again found here, and the part added.
  // Returns where the walk stopped, or UINT64_MAX when the diff stopped the conversion.
  uint64_t WriteDiff(Chunk* c, uint64_t entry, bool inWindow) {
    try {
      return DiffOf(c, entry, inWindow);
    } catch (const std::bad_alloc&) {
      return UINT64_MAX;
    }
  }
  uint64_t DiffOf(Chunk* c, uint64_t entry, bool inWindow) {
    const uint64_t behind = c->start - c->behindUsed;
    const unsigned char* text = c->data() - c->behindUsed;
    const size_t size = c->behindUsed + c->filled();
    MatchTeller teller(*lineKeys_, diff_->receiver(), text, behind);
    teller.From(entry);
    std::vector<ChunkMatch> found;
    // A sink that tells the true walk's matches from at on, as it finds them.
    auto sinkFrom = [&](uint64_t at) {
      return MatchSink(*lineKeys_, text + (at - behind), static_cast<size_t>(size - (at - behind)),
                       at, found, SIZE_MAX,
                       [&teller](std::vector<ChunkMatch>& m) { return teller.Tell(m); });
    };
    // What the writer converts itself.
    auto redo = [&](uint64_t at) {
      MatchSink sink = sinkFrom(at);
      const uint64_t end = Redo(c, at, sink);
      return end != UINT64_MAX && sink.Finish() && teller.TellUpTo(end) ? end : UINT64_MAX;
    };
    // The chunk's own matches in [at, end), the input between them with them.
    auto own = [&](uint64_t at, uint64_t end) {
      auto m = std::lower_bound(c->matches.begin(), c->matches.end(), ChunkMatch{at, 0});
      for (; m != c->matches.end() && m->first < end; ++m) {
        if (!teller.Tell(m->first, m->second)) return false;
      }
      return teller.TellUpTo(end);
    };
    // The chunk's walk from at on, its part among it.
    auto rest = [&](uint64_t at) {
      if (c->part.empty()) return own(at, c->walkEnd) ? c->walkEnd : UINT64_MAX;
      if (!own(at, c->part.begin) || !diff_->Take(c->part, text, behind)) return UINT64_MAX;
      teller.From(c->part.end);
      return own(c->part.end, c->walkEnd) ? c->walkEnd : UINT64_MAX;
    };
    if (!c->overflow && entry == c->start) {
      state_.replacements += c->replacements;
      return rest(entry);
    }
    if (!c->overflow && inWindow) {
      const SeamPlan plan =
          PlanSeam(matcher_, c->window.data(), c->windowBegin, c->windowEnd, c->start, entry);
      {
        MatchSink sink = sinkFrom(entry);
        if (!WriteSeam(matcher_, c->data() - (c->start - c->windowBegin), c->windowBegin, entry,
                       plan, sink) ||
            !sink.Finish()) {
          return UINT64_MAX;
        }
      }
      state_.replacements += plan.matches.size();
      if (!plan.met) return teller.TellUpTo(plan.stop) ? redo(plan.stop) : UINT64_MAX;
      // The line before the part must be decided by the chunk's walk, the true one from
      // meet on; a seam that met later is converted again from there.
      if (!c->part.empty() && plan.meet >= c->part.begin) {
        return teller.TellUpTo(plan.meet) ? redo(plan.meet) : UINT64_MAX;
      }
      state_.replacements += c->replacements - plan.skipReplacements;
      return rest(plan.meet);
    }
    return redo(entry);
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // A reader waiting for a silent pipe is woken; one waiting for a chunk is let go.
    const char byte = 0;
    if (write(wake_[1], &byte, 1) < 0) {
    }
    freeCv_.notify_all();
    readyCv_.notify_all();
    turnCv_.notify_all();
  }

  const Matcher& matcher_;
  const ParallelBuffers& buffers_;
  InputSource& in_;
  OutputFile& out_;
  ConvertState& state_;
  const size_t hold_;
  const size_t chunkSize_;
  const int initialBefore_;  // the byte before the first one given, for whole words
  const unsigned threads_;
  const ProgressFn progress_;
  const size_t window_;
  ChunkLines* const lines_;
  const KeySet* const lineKeys_;
  const LinePlace linePlace_;
  ChunkDiff* const diff_;
  std::optional<LineMaker> writerLines_;  // the lines the writer makes itself

  std::mutex mu_;
  std::condition_variable freeCv_, readyCv_, doneCv_, turnCv_;
  std::vector<Chunk*> free_;
  std::deque<Chunk*> ready_;
  std::deque<Chunk*> order_;  // dispatched, in input order, until written
  bool stop_ = false;
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::vector<std::thread> workers_;
  ParallelRun run_;
};

}  // namespace

ParallelRun ConvertInParallel(const Matcher& matcher, InputSource& in, const unsigned char* initial,
                              size_t initialSize, const ParallelSettings& settings,
                              ParallelBuffers& buffers, OutputFile& out, ConvertState& state) {
  Pipeline pipeline(matcher, in, settings, buffers, out, state);
  return pipeline.Run(initial, initialSize);
}

}  // namespace wordgrist
