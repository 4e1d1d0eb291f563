// ByteSink: where an engine writes the converted bytes.
//
// Engines write many short pieces (the text between two matches, a replacement), so the
// pieces go into a buffer with inline code and no call per piece; only when the buffer
// is full does the sink's owner take over: a file sink hands the bytes to the system, a
// memory sink grows. Engines therefore run the same on memory and on files.
//
//   MemorySink out;
//   out.Write("abc", 3) && out.WriteShort(replacement, n);   // false: the sink failed
//   std::string bytes = out.Take();
//
// A derived sink implements MakeRoom (and may implement WriteDirect for large pieces).
#ifndef WORDGRIST_MATCHING_BYTE_SINK_H_
#define WORDGRIST_MATCHING_BYTE_SINK_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wordgrist {

class ByteSink {
 public:
  // A piece of up to this many bytes may be copied as one fixed move of this size.
  static constexpr size_t kShortMove = 16;

  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Appends bytes; false when the sink failed (see the derived class for why).
  bool Write(const void* data, size_t size) {
    if (size <= capacity_ - used_ && size < directFrom_) {
      std::memcpy(buffer_ + used_, data, size);
      used_ += size;
      return true;
    }
    return WriteSlow(data, size);
  }

  // Write for short pieces: up to kShortMove bytes are copied as one fixed move, so data
  // must have kShortMove readable bytes (a key set's replacements and a conversion
  // buffer's slack provide them). Always inlined: it is the walks' inner write, and with
  // several walks instantiated the compiler left it out of line (words1k 7% slower).
  [[gnu::always_inline]] bool WriteShort(const void* data, size_t size) {
    if (size <= kShortMove && kShortMove <= capacity_ - used_) {
      std::memcpy(buffer_ + used_, data, kShortMove);
      used_ += size;
      return true;
    }
    return Write(data, size);
  }

  // Room for at least size bytes (at most capacity()) to be written straight into the
  // buffer, then Advance() by the bytes actually produced. Null when the sink failed.
  char* Reserve(size_t size) {
    if (size > capacity_ - used_ && !MakeRoom(size)) return nullptr;
    return buffer_ + used_;
  }
  void Advance(size_t produced) { used_ += produced; }

  size_t capacity() const { return capacity_; }

  // Whether the sink reads the output back against the text the walk reads, and so wants
  // each replacement with where its key lies in that text (WritePlaced) and no copy of
  // the text before it.
  bool takesPlaces() const { return takesPlaces_; }
  // Whether every sink of this type takes places: a derived type that does says so, and
  // a walk instantiated for it has no branch for the other kind (TakesPlaces).
  static constexpr bool kAlwaysTakesPlaces = false;
  // The replacement of the key at key, which points into the walk's text; the text from
  // the end of the last piece up to key is the text's own. Only for a sink that takes
  // places.
  virtual bool WritePlaced(const unsigned char* key, const void* data, size_t size);

 protected:
  // Pieces of directFrom bytes or more, and of half the capacity or more, go to
  // WriteDirect instead of the buffer.
  ByteSink(char* buffer, size_t capacity, size_t directFrom = SIZE_MAX)
      : buffer_(buffer), capacity_(capacity), directFrom_(directFrom) {}

  // Makes at least need bytes free after the used ones, need being at most the
  // capacity for a sink of fixed size: by handing the used bytes on, or by growing the
  // buffer (SetBuffer). False when that failed.
  virtual bool MakeRoom(size_t need) = 0;

  // A piece too large to be worth copying into the buffer. By default it goes through
  // the buffer in parts.
  virtual bool WriteDirect(const void* data, size_t size);

  void SetBuffer(char* buffer, size_t capacity) {
    buffer_ = buffer;
    capacity_ = capacity;
  }

  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;  // bytes of the buffer holding output not yet handed on
  size_t directFrom_;
  bool takesPlaces_ = false;

 private:
  bool WriteSlow(const void* data, size_t size);
};

// A sink that collects everything in memory.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(size_t initialCapacity = 4096);
  ~MemorySink() override;

  // The bytes written so far, and the sink emptied (its memory kept for reuse).
  std::string Take();
  // The same, appended to *out.
  void AppendTo(std::string* out);
  // The bytes written so far, in place until the next write.
  std::string_view View() const { return {buffer_, used_}; }

 protected:
  bool MakeRoom(size_t need) override;
  bool WriteDirect(const void* data, size_t size) override;

 private:
  char* memory_;
};

// A sink that keeps nothing, for counting what a conversion does or timing the engines'
// own loop with no output behind it.
class DiscardSink : public ByteSink {
 public:
  DiscardSink() : ByteSink(buffer_, sizeof buffer_) {}

 protected:
  bool MakeRoom(size_t) override {
    used_ = 0;
    return true;
  }
  bool WriteDirect(const void*, size_t) override { return true; }

 private:
  char buffer_[1 << 16];
};

// Whether out takes places, known when the walk is compiled for a type that always does.
template <class Sink>
bool TakesPlaces(const Sink& out) {
  if constexpr (Sink::kAlwaysTakesPlaces) {
    return true;
  } else {
    return out.takesPlaces();
  }
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_BYTE_SINK_H_
