#include <wordgrist/replacer.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>
#include <vector>

#include "matching/byte_sink.h"
#include "matching/letter_case.h"
#include "matching/matcher.h"
#include "matching/stream_buffer.h"
#include "matching/text_chunks.h"

namespace wordgrist {

namespace {

constexpr size_t kFill = size_t{1} << 16;

// A sink that hands its buffer to an output stream whenever it is full.
class StreamSink : public ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : ByteSink(buffer_, sizeof buffer_), out_(out) {}
  bool Finish() { return Flush() && out_.flush().good(); }

 protected:
  bool MakeRoom(size_t) override { return Flush(); }
  bool WriteDirect(const void* data, size_t size) override {
    return Flush() &&
           out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)).good();
  }

 private:
  bool Flush() {
    const size_t used = used_;
    used_ = 0;
    return out_.write(buffer_, static_cast<std::streamsize>(used)).good();
  }

  std::ostream& out_;
  char buffer_[1 << 16];
};

// text followed by the NUL and the slack the engines read after a buffer's data.
std::vector<unsigned char> PaddedCopy(std::string_view text) {
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + kBufferSlack, 0);
  return buffer;
}

// The buffer of a stream: one fill, and more than the bytes held back, which a fill
// must exceed or it could carry all of itself and never take in more.
size_t FillFor(const Matcher& matcher) {
  return std::max(kFill, matcher.HoldBack() + 1);
}

}  // namespace

struct Replacer::Inside {
  std::unique_ptr<Matcher> matcher;
  // With letter case ignored, the engines hold the keys folded and spelt out in their
  // forms: here each folded key leads to the key as the dictionary spells it (the first
  // pair of keys equal but for case, as the engines keep it).
  KeySet spelling;
};

Replacer::Replacer(std::unique_ptr<Inside> inside) : inside_(std::move(inside)) {}
Replacer::~Replacer() = default;

std::unique_ptr<Replacer> Replacer::Create(KeySet keys, const MatchOptions& options,
                                           std::string* error) {
  auto inside = std::make_unique<Inside>();
  if (options.ignoreCase || options.keepCase) {
    inside->spelling.Reserve(keys.size(), 2 * keys.ByteCount());
    for (KeyId id = 0; id < keys.size(); ++id)
      inside->spelling.Add(FoldCase(keys.key(id)), keys.key(id));
    inside->spelling.Normalize();
  }
  inside->matcher = Matcher::Compile(std::move(keys), options, error);
  if (inside->matcher == nullptr) return nullptr;
  return std::unique_ptr<Replacer>(new Replacer(std::move(inside)));
}

std::string Replacer::Replace(std::string_view input, uint64_t* replacements) const {
  const std::vector<unsigned char> buffer = PaddedCopy(input);
  MemorySink out(input.size() + input.size() / 8 + 64);
  ConvertState state;
  inside_->matcher->Convert(buffer.data(), input.size(), true, out, state);
  if (replacements != nullptr) *replacements = state.replacements;
  return out.Take();
}

std::string Replacer::Replace(std::string_view input, const Threads& threads,
                              uint64_t* replacements) const {
  std::string out;
  const uint64_t made = ReplaceInto(input, threads, [&out](size_t size) {
    out.resize(size);
    return out.data();
  });
  if (replacements != nullptr) *replacements = made;
  return out;
}

uint64_t Replacer::ReplaceInto(std::string_view input, const Threads& threads,
                               const std::function<char*(size_t)>& place) const {
  const TextOutput out =
      ConvertText(*inside_->matcher, input, {threads.count, threads.chunkBytes}, true);
  char* dest = place(out.size());
  if (dest != nullptr) out.CopyTo(dest);
  return out.replacements();
}

bool Replacer::Stream(std::istream& in, std::ostream& out, uint64_t* replacements) const {
  const Matcher& matcher = *inside_->matcher;
  const size_t fill = FillFor(matcher);
  std::vector<unsigned char> memory(fill + kBufferSlack, 0);
  StreamBuffer buffer(memory.data(), fill);
  StreamSink sink(out);
  ConvertState state;
  bool atEnd = false;
  while (!atEnd) {
    in.read(reinterpret_cast<char*>(buffer.space()), static_cast<std::streamsize>(buffer.room()));
    atEnd = !in.good();
    if (!buffer.Convert(matcher, static_cast<size_t>(in.gcount()), atEnd, false, sink, state)) {
      return false;
    }
  }
  if (replacements != nullptr) *replacements = state.replacements;
  return sink.Finish() && !in.bad();
}

std::vector<Found> Replacer::Find(std::string_view text) const {
  return Find(text, Threads{1, 0});
}

std::vector<Found> Replacer::Find(std::string_view text, const Threads& threads) const {
  const Matcher& matcher = *inside_->matcher;
  const std::vector<unsigned char> buffer = PaddedCopy(text);
  const unsigned char* bytes = buffer.data();
  const size_t size = text.size();
  // The longest key at every position of a window at a time, each window beginning
  // where the walk has come to. The longest key at one position does not depend on the
  // others: on threads, parts of a wider window are found at once, and the walk over
  // them is made here.
  const TextSplit split = SplitFor({threads.count, threads.chunkBytes}, size);
  // A window's longest keys take four bytes a position: parts of at most 256 KiB keep
  // them to a few megabytes.
  const size_t part = split.threads == 1        ? size_t{1} << 14
                      : threads.chunkBytes != 0 ? threads.chunkBytes
                                                : std::min(split.chunkBytes, size_t{256} << 10);
  const size_t window = part * split.threads;
  std::vector<KeyId> longest(std::min(window, size));
  std::vector<Found> found;
  for (size_t p = 0; p < size;) {
    const size_t begin = p, end = std::min(size, begin + window);
    ForEachItem(split.threads, (end - begin + part - 1) / part, [&](size_t i) {
      const size_t from = begin + i * part;
      matcher.LongestAt(bytes, from, std::min(end, from + part), size, kNoByte,
                        longest.data() + (from - begin));
    });
    while (p < end) {
      const KeyId k = longest[p - begin];
      if (k == kNoKey) {
        ++p;
        continue;
      }
      const KeyEntry& entry = matcher.EntryAt(k, bytes + p);
      found.push_back(
          {p, p + entry.keyLength, {}, {matcher.Replacement(entry), entry.replacementLength}});
      p += entry.keyLength;
    }
  }
  // Each match's key as the dictionary spells it, looked up on the threads too.
  constexpr size_t kLookups = size_t{1} << 14;
  ForEachItem(split.threads, (found.size() + kLookups - 1) / kLookups, [&](size_t block) {
    std::string folded;
    const size_t last = std::min(found.size(), (block + 1) * kLookups);
    for (size_t i = block * kLookups; i < last; ++i) {
      Found& f = found[i];
      const std::string_view matched = text.substr(f.start, f.end - f.start);
      if (matcher.IgnoresCase()) {
        folded = FoldCase(matched);
        f.key = inside_->spelling.replacement(inside_->spelling.LowerBound(folded));
      } else {
        f.key = matcher.keys().key(matcher.keys().LowerBound(matched));
      }
    }
  });
  return found;
}

uint64_t Replacer::Count(std::string_view text) const {
  const std::vector<unsigned char> buffer = PaddedCopy(text);
  DiscardSink out;
  ConvertState state;
  inside_->matcher->Convert(buffer.data(), text.size(), true, out, state);
  return state.replacements;
}

uint64_t Replacer::Count(std::string_view text, const Threads& threads) const {
  return ConvertText(*inside_->matcher, text, {threads.count, threads.chunkBytes}, false)
      .replacements();
}

EngineChoice Replacer::engine() const {
  const Plan& plan = inside_->matcher->plan();
  return {std::string(EngineName(plan.engine)), plan.reason, plan.Describe(), plan.simd};
}

struct ReplaceStream::Inside {
  explicit Inside(const Matcher& m)
      : matcher(m), memory(FillFor(m) + kBufferSlack, 0), buffer(memory.data(), FillFor(m)) {}

  const Matcher& matcher;
  std::vector<unsigned char> memory;
  StreamBuffer buffer;
  MemorySink out;
  ConvertState state;
  uint64_t finished = 0;  // replacements of the inputs finished before
};

ReplaceStream::ReplaceStream(const Replacer& r)
    : inside_(std::make_unique<Inside>(*r.inside_->matcher)) {}
ReplaceStream::~ReplaceStream() = default;

void ReplaceStream::Feed(std::string_view bytes, std::string* out) {
  Inside& s = *inside_;
  while (!bytes.empty()) {
    const size_t part = std::min(bytes.size(), s.buffer.room());
    std::memcpy(s.buffer.space(), bytes.data(), part);
    bytes.remove_prefix(part);
    // A memory sink fails only when memory does.
    if (!s.buffer.Convert(s.matcher, part, false, bytes.empty(), s.out, s.state)) {
      throw std::bad_alloc();
    }
  }
  s.out.AppendTo(out);
}

void ReplaceStream::Finish(std::string* out) {
  Inside& s = *inside_;
  if (!s.buffer.Convert(s.matcher, 0, true, false, s.out, s.state)) throw std::bad_alloc();
  s.out.AppendTo(out);
  s.finished += s.state.replacements;
  s.state = ConvertState();
}

uint64_t ReplaceStream::replacements() const {
  return inside_->finished + inside_->state.replacements;
}

}  // namespace wordgrist
