// LineForm: how a preview's line of a match shows,
// NAME:LINE:COLUMN: KEY -> REPLACEMENT, made where the match is found (on any
// conversion thread at once) with no call a match: the key's shown form is made once, by
// whichever thread needs it first, and every piece is copied as one fixed move.
//
//   class MyForm : public LineForm { ... };    // Show: ": KEY -> REPLACEMENT\n"
//   form.Prepare(keys.size());                 // before the threads start
//   form.Start("NAME:");                       // for each input
//   form.Append(lines, line, column, id, key, replacement);
#ifndef WORDGRIST_CONVERSION_LINE_FORM_H_
#define WORDGRIST_CONVERSION_LINE_FORM_H_

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wordgrist/key_set.h>

namespace wordgrist {

// Lines as they are made: bytes appended through Room and Grow, with no fill first (a
// line is a few short copies, millions of times over).
class LineText {
 public:
  // At least n bytes free after the text; throws std::bad_alloc.
  char* Room(size_t n) {
    if (capacity_ - size_ < n) Reserve(size_ + n);
    return data_.get() + size_;
  }
  void Grow(size_t n) { size_ += n; }
  // Bytes made in the room, up to size.
  void Resize(size_t size) { size_ = size; }
  void Reserve(size_t capacity);
  void Append(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  void clear() {
    size_ = 0;
    memo = Memo{};
  }
  std::string_view view() const { return {data_.get(), size_}; }
  void swap(LineText& other) {
    data_.swap(other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(memo, other.memo);
  }

  // The maker's note of bytes it made in the text, to copy rather than make again (the
  // start of the last line it showed): what they were made for, and where they lie.
  // Forgotten when the text is cleared.
  struct Memo {
    uint64_t of = 0;  // none: lines count from 1
    size_t at = 0, size = 0;
  };
  Memo memo;

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class LineForm {
 public:
  // Readable bytes after a shown form, the name and a line's "NAME:LINE:" copied whole:
  // a short piece is copied as one fixed move, not by a call that weighs its length.
  static constexpr size_t kMove = 64;

  LineForm() { Start({}); }
  virtual ~LineForm() = default;

  // Room for the shown form of keys numbered below n; on one thread only.
  void Prepare(size_t n);
  // What goes before each line number: "NAME:".
  void Start(std::string_view prefix);

  // A key's shown form (": KEY -> REPLACEMENT\n", its size bytes, and kMove readable
  // bytes after it), with what a line's maker needs of the key, so that a match looks
  // nothing else up.
  struct Shown {
    const char* text = nullptr;
    size_t size = 0;
    uint32_t keySize = 0;
    bool changes = false;  // the replacement differs from the key
  };
  // Key id's shown form, made from keys the first time.
  [[gnu::always_inline]] const Shown& Find(KeyId id, const KeySet& keys) const {
    // Made already, nearly always.
    const Slot& slot = slots_[id];
    return slot.made.load(std::memory_order_acquire) == 2
               ? slot.shown
               : Made(id, keys.key(id), keys.replacement(id));
  }
  // Key id's shown form will soon be wanted: it is asked of memory.
  void Fetch(KeyId id) const { __builtin_prefetch(&slots_[id]); }
  // Appends the line of a match of key id, on line `line` at byte column `column` (both
  // from 1).
  void Append(LineText& to, uint64_t line, uint64_t column, KeyId id, std::string_view key,
              std::string_view replacement) const {
    const Slot& slot = slots_[id];
    Append(
        to, line, column,
        slot.made.load(std::memory_order_acquire) == 2 ? slot.shown : Made(id, key, replacement));
  }
  // The same, with the key's shown form (Find). Inline for a match on the line of the
  // last one shown (most matches of dense text), whose "NAME:LINE:" is copied whole.
  [[gnu::always_inline]] void Append(LineText& to, uint64_t line, uint64_t column,
                                     const Shown& shown) const {
    const LineText::Memo memo = to.memo;
    if (memo.of != line) [[unlikely]] {
      AppendOnNewLine(to, line, column, shown);
      return;
    }
    const char* const shownText = shown.text;
    const size_t shownSize = shown.size;
    const size_t size = to.size();
    // The column's 20 digits at most, and room for a fixed move past the end.
    char* const begin = to.Room(memo.size + 20 + shownSize + kMove);
    // The room asked for lies within kMove bytes after the copied start, so it is
    // readable.
    CopyShort(begin, begin - size + memo.at, memo.size);
    char* const at = Decimal(begin + memo.size, column);
    CopyShort(at, shownText, shownSize);
    to.Resize(size + static_cast<size_t>(at - begin) + shownSize);
  }

 protected:
  // ": KEY -> REPLACEMENT\n" as shown.
  virtual std::string Show(std::string_view key, std::string_view replacement) const = 0;

 private:
  // The shown form and kMove bytes after it, made by this thread or another; a thread
  // that finds another making it makes its own copy, which lasts until its next.
  const Shown& Made(KeyId id, std::string_view key, std::string_view replacement) const;
  // Append for a match on another line than the last shown: "NAME:LINE:" made anew, or
  // from the last one's with its number counted on.
  void AppendOnNewLine(LineText& to, uint64_t line, uint64_t column, const Shown& shown) const;

  // A line number this few lines after the last is counted on from its digits, not
  // written anew.
  static constexpr uint64_t kCountOn = 10;

  // Adds step (below 10) to the decimal digits [first, end); returns their new end, one
  // further when the sum has one digit more.
  static char* CountOn(char* first, char* end, uint64_t step) {
    char* p = end - 1;
    unsigned digit = static_cast<unsigned>(*p - '0') + static_cast<unsigned>(step);
    while (digit >= 10) {
      *p = static_cast<char>('0' + digit - 10);
      if (p == first) {
        // All nines: a one before zeros.
        std::memmove(first + 1, first, static_cast<size_t>(end - first));
        *first = '1';
        return end + 1;
      }
      --p;
      digit = static_cast<unsigned>(*p - '0') + 1;
    }
    *p = static_cast<char>('0' + digit);
    return end;
  }

  // Writes v in decimal (room for 20 digits); columns and line numbers are nearly always
  // short, which a pair of table lookups writes with no loop.
  [[gnu::always_inline]] static char* Decimal(char* to, uint64_t v) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    if (v < 10) {
      *to = static_cast<char>('0' + v);
      return to + 1;
    }
    if (v < 100) {
      std::memcpy(to, kPairs + 2 * v, 2);
      return to + 2;
    }
    if (v < 10000) {
      const uint64_t high = v / 100, low = v % 100;
      if (high < 10) {
        *to++ = static_cast<char>('0' + high);
      } else {
        std::memcpy(to, kPairs + 2 * high, 2);
        to += 2;
      }
      std::memcpy(to, kPairs + 2 * low, 2);
      return to + 2;
    }
    return std::to_chars(to, to + 20, v).ptr;
  }

  // n bytes moved as one: all read before any is written.
  template <size_t n>
  [[gnu::always_inline]] static void Move(char* to, const char* from) {
    // In vector registers: an array of bytes was kept on the stack, stored there and
    // read back on every move.
    using Piece = char __attribute__((vector_size(16)));
    static_assert(n % sizeof(Piece) == 0);
    Piece pieces[n / sizeof(Piece)];
    for (size_t i = 0; i < n / sizeof(Piece); ++i) {
      std::memcpy(&pieces[i], from + i * sizeof(Piece), sizeof(Piece));
    }
    for (size_t i = 0; i < n / sizeof(Piece); ++i) {
      std::memcpy(to + i * sizeof(Piece), &pieces[i], sizeof(Piece));
    }
  }
  // Copies size bytes; from and to have kMove bytes of room. The bytes moved past size
  // may overlap to (a line's start copied from the line before), hence a move.
  [[gnu::always_inline]] static void CopyShort(char* to, const char* from, size_t size) {
    if (size <= kMove / 2) {
      Move<kMove / 2>(to, from);
    } else if (size <= kMove) {
      Move<kMove>(to, from);
    } else {
      std::memcpy(to, from, size);
    }
  }

  std::string prefix_;  // "NAME:", and room to move it as one piece
  size_t prefixSize_ = 0;
  // A key's shown form in one cache line, its text there too when a fixed move of
  // kMove / 2 bytes from it stays within the line (most keys): a match in a large
  // dictionary then waits for one load from memory, not three.
  struct alignas(64) Slot {
    Shown shown;
    std::atomic<uint8_t> made{0};  // 0 not made, 1 being made, 2 made
    char bytes[64 - sizeof(Shown) - 1];
    // Where a text of size bytes is kept: here, or in a string of its own.
    static constexpr size_t kInline = sizeof bytes >= kMove / 2 ? kMove / 2 : 0;
  };
  static_assert(sizeof(Slot) == 64 && Slot::kInline == kMove / 2);
  // By key number; and the texts too long for their slot, with kMove bytes after them.
  mutable std::unique_ptr<Slot[]> slots_;
  mutable std::unique_ptr<std::string[]> long_;
  size_t count_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_LINE_FORM_H_
