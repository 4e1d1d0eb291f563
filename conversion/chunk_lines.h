// ChunkLines: a preview's lines made by the threads that convert an input's chunks,
// each chunk's lines on its own, and handed on in the input's order.
//
// A preview that shows one line per match (--list) need not read the whole output back
// on one thread: every chunk of a file converted on several threads holds the input it
// was converted from beside its output, so its worker reads the marks of its own output
// (MarkedKeys) back against those bytes and makes the lines, with the line numbers the
// reader counted ahead of it. The writer then hands the lines on in order, making only
// the few of a seam itself (parallel_conversion.h).
//
//   class MyLines : public ChunkLines { ... };   // Line and Take
//   LineMaker maker(keys, myLines);             // keys: those MarkedKeys was made from
//   maker.Begin(text, size, offset, place);     // the input, from offset on
//   maker.Consume(output, n);                   // the marked output of those bytes
//   myLines.Take(maker.lines().view(), maker.changed());
#ifndef WORDGRIST_CONVERSION_CHUNK_LINES_H_
#define WORDGRIST_CONVERSION_CHUNK_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wordgrist/key_set.h>
#include "conversion/line_form.h"
#include "conversion/match_decoder.h"
#include "matching/byte_sink.h"

namespace wordgrist {

// Where an input offset stands in its lines.
struct LinePlace {
  uint64_t line = 1;  // its line, from 1
  // The input offset of that line's first byte. Where the bytes at hand begin within a
  // line that began earlier, it lies before offset 0, a number that wraps below 0: a
  // column, at - lineStart + 1, is then still right, unsigned arithmetic being modular.
  uint64_t lineStart = 0;
};

// The place of at + size, from the place of at and the bytes [at, at + size).
LinePlace Advance(LinePlace place, uint64_t at, const unsigned char* bytes, size_t size);

// Where lines are handed on, in the input's order.
class LineTaker {
 public:
  virtual ~LineTaker() = default;
  // The lines of the next stretch of the input, in order; changed: a match among them
  // changes bytes. False stops the conversion.
  virtual bool Take(std::string_view lines, bool changed) = 0;
};

class ChunkLines : public LineTaker {
 public:
  // Called before the threads start, with the keys the lines name.
  virtual void Prepare(const KeySet& keys) = 0;
  // Where the next input byte stands in its lines, with that byte at offset 0: after
  // the bytes told one by one before the threads took over, or at the start.
  virtual LinePlace Next() const = 0;
  // How the line of a match shows (LineForm::Append, called on any conversion thread
  // at once).
  virtual const LineForm& form() const = 0;
  // Take is called on the writing thread.
};

// Reads marked output back against the input it was converted from, held whole in
// memory, and makes the lines of its matches.
class LineMaker {
 public:
  LineMaker(const KeySet& keys, const ChunkLines& lines)
      : keys_(keys), keyCount_(keys.size()), form_(lines.form()) {}

  // The input from offset at on: text[0, size), at the given place, with 8 readable
  // bytes after it (a chunk buffer's slack). Starts anew.
  void Begin(const unsigned char* text, size_t size, uint64_t at, LinePlace place);
  // With where, the input offset of each line before offset until, and of the first
  // from it on, and where each begins in lines(), are noted there.
  void NoteLines(std::vector<std::pair<uint64_t, size_t>>* where, uint64_t until) {
    where_ = where;
    noteUntil_ = until;
  }
  // Every line NoteLines asked for is noted.
  bool noted() const { return where_ == nullptr; }

  // The next bytes of the output. False when they do not fit the input (or the lines
  // passed the limit).
  bool Consume(const char* data, size_t size);
  // The same, for bytes that may be the input's own, where they lie.
  bool Consume(const unsigned char* data, size_t size) {
    if (mark_.have == 0) {
      if (data == input_ + pos_ && size <= size_ - pos_) {
        pos_ += size;
        return true;
      }
      // A whole mark: its first byte is never the input's.
      if (size == kMarkSize && pos_ < size_ && data[0] != input_[pos_]) return Matched(data);
    }
    return Consume(reinterpret_cast<const char*>(data), size);
  }
  // A replacement of the output with where its key lies in the input: the bytes from the
  // input's next one up to key are the input's own.
  [[gnu::always_inline]] bool Placed(const unsigned char* key, const unsigned char* data,
                                     size_t size) {
    const unsigned char* const input = input_;
    if (mark_.have != 0 || key < input + pos_ || key > input + size_) return false;
    const size_t pos = static_cast<size_t>(key - input);
    pos_ = pos;
    // A whole mark: its first byte is never the input's.
    if (size == kMarkSize && pos < size_ && data[0] != input[pos]) [[likely]] {
      return Matched(data);
    }
    return Consume(reinterpret_cast<const char*>(data), size);
  }
  // A mark that will soon come: the shown form of its key is fetched.
  void Ahead(const unsigned char* mark) const {
    const KeyId id = MarkedKey(mark);
    if (id < keyCount_) form_.Fetch(id);
  }
  // Every mark begun is complete.
  bool Complete() const { return mark_.have == 0; }

  LineText& lines() { return text_; }
  // A match so far changes bytes; the offset of the last such match.
  bool changed() const { return lastChange_ != kNoChange; }
  uint64_t lastChange() const { return lastChange_; }
  static constexpr uint64_t kNoChange = UINT64_MAX;

 private:
  // Bytes from a newline to the next match beyond which the lines between are counted
  // by a vector scan rather than found one by one.
  static constexpr size_t kFar = 256;

  // A whole mark at the input's next byte: its line. Inline, being the walk's write for
  // every match; what few matches need (a new line, a line noted) is out of line.
  // What it reads is read before the line is written: a store through a char pointer
  // may alias anything, and would have every member loaded again.
  [[gnu::always_inline]] bool Matched(const unsigned char* mark) {
    const KeyId id = MarkedKey(mark);
    if (id >= keyCount_) return false;
    const LineForm::Shown& shown = form_.Find(id, keys_);
    const size_t keySize = shown.keySize;
    const bool changes = shown.changes;
    const size_t pos = pos_;
    if (keySize > size_ - pos) return false;
    if (pos > newline_) [[unlikely]]
      NextLines();
    const uint64_t at = at_ + pos;
    if (where_ != nullptr) [[unlikely]]
      Note(at);
    form_.Append(text_, place_.line, at - place_.lineStart + 1, shown);
    if (changes) lastChange_ = at;
    pos_ = pos + keySize;
    return true;
  }
  // The match at pos_ lies past the newline at newline_: place_ and newline_ moved on to
  // its line.
  void NextLines();
  // The offset of the first newline in input_[from, size_), or size_.
  size_t NewlineFrom(size_t from) const {
    const void* next = std::memchr(input_ + from, '\n', size_ - from);
    return next == nullptr ? size_
                           : static_cast<size_t>(static_cast<const unsigned char*>(next) - input_);
  }
  // The line of the match at input offset at begins at text_'s end.
  void Note(uint64_t at);

  const KeySet& keys_;
  const size_t keyCount_;
  const LineForm& form_;
  const unsigned char* input_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;  // input_[pos_] is the next byte the output must account for
  uint64_t at_ = 0;
  // The first newline after the start of place_'s line (size_ when none): every offset up
  // to it is on that line.
  size_t newline_ = 0;
  LinePlace place_;
  MarkBytes mark_;
  uint64_t lastChange_ = kNoChange;
  LineText text_;
  std::vector<std::pair<uint64_t, size_t>>* where_ = nullptr;
  uint64_t noteUntil_ = 0;
};

// Where an engine converting from the LineMaker's input writes: the output is read back
// as it comes, without being kept. The engines write the text between matches from the
// input itself, so such a piece is known for input by where it lies, and only the rest
// (the marks) is read back byte by byte. With to, the lines are handed on whenever they
// pass handOn bytes (once the maker has noted every line it was asked to); without, they
// stay in the maker.
class LineSink final : public ByteSink {
 public:
  static constexpr size_t kHandOn = size_t{1} << 20;
  LineSink(LineMaker& maker, LineTaker* to, size_t handOn = kHandOn);
  ~LineSink() override;
  // Reads back what is left and, with handRest, hands on the last lines. False when the
  // output did not fit the input, or Take refused lines.
  bool Finish(bool handRest = true);

  // The walks compiled for this type (line_walk.h) tell it every replacement by place.
  static constexpr bool kAlwaysTakesPlaces = true;
  // A replacement the walk will soon write: its line's pieces are fetched.
  void Ahead(const void* replacement) const {
    maker_.Ahead(static_cast<const unsigned char*>(replacement));
  }
  [[gnu::always_inline]] bool WritePlaced(const unsigned char* key, const void* data,
                                          size_t size) override {
    // Nearly always no output waits in the buffer and the lines are short of handing on.
    if (used_ != 0 || maker_.lines().size() >= handOn_) [[unlikely]] {
      if (!Pass(false)) return false;
    }
    return maker_.Placed(key, static_cast<const unsigned char*>(data), size);
  }

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  bool Pass(bool last);

  LineMaker& maker_;
  LineTaker* to_;
  const size_t handOn_;
  char* memory_ = nullptr;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CHUNK_LINES_H_
