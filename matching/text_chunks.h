// ConvertText: one text held in memory, converted in chunks on several threads.
//
// The text is cut into chunks; each is converted from its own first byte on whichever
// thread takes it (the calling one among them), with the bytes after it that a key
// beginning in it may reach, and the chunks are then joined in order at their seams
// (matching/chunk_seam.h): where the walk in front stopped past a chunk's start, the true
// walk is followed over the chunk's first positions until it meets the chunk's own, and
// the chunk's output is taken from there. The result is that of one walk over the whole
// text, whatever the number of threads and the size of the chunks.
//
// Each thread copies only the chunk it converts (the engines need a NUL and some slack
// after their bytes, which a caller's text does not have), so the input is never copied
// whole; a text too short to pay for threads is converted on the calling thread, a piece
// at a time. The output stays in the pieces the chunks wrote until the caller says where
// it goes, once its size is known: writing fresh memory costs a page fault every few
// kilobytes, so the output is written there once, and on the threads.
//
//   TextOutput out = ConvertText(matcher, text, {threads, chunkBytes}, true);
//   std::string bytes(out.size(), '\0');
//   out.CopyTo(bytes.data());
//   ConvertText(matcher, text, plan, false).replacements();   // counts alone
#ifndef WORDGRIST_MATCHING_TEXT_CHUNKS_H_
#define WORDGRIST_MATCHING_TEXT_CHUNKS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "matching/byte_sink.h"
#include "matching/matcher.h"

namespace wordgrist {

// A chunk is never smaller than this unless the caller asks: below it, starting a thread
// and waiting for it cost more than the thread saves on a busy machine, where a thread
// may start milliseconds after it was asked for (text below two chunks stays on the
// calling thread: on 15 busy processors threads paid from about 512 KiB of text).
inline constexpr size_t kMinTextChunk = size_t{128} << 10;
// Nor larger than this, so that a thread slowed by the machine's other work holds back
// the others by one chunk at most.
inline constexpr size_t kMaxTextChunk = size_t{4} << 20;

struct TextConversion {
  unsigned threads = 0;   // at most, the calling one among them; 0: one per processor
  size_t chunkBytes = 0;  // 0: chosen by the text's size and the threads
};

// The chunk size and the threads a text of size bytes is converted with: threads is 1
// when it goes on the calling thread alone.
struct TextSplit {
  size_t chunkBytes;
  unsigned threads;
};
TextSplit SplitFor(const TextConversion& plan, size_t size);

// A text's output, in the pieces it was written in.
class TextOutput {
 public:
  size_t size() const { return size_; }
  uint64_t replacements() const { return replacements_; }
  // Writes the output to dest (size() bytes), on the conversion's threads.
  void CopyTo(char* dest) const;

 private:
  friend TextOutput ConvertText(const Matcher&, std::string_view, const TextConversion&, bool);
  void Add(std::string_view piece);

  std::vector<std::string_view> pieces_;  // in order, into the two below
  std::vector<std::unique_ptr<MemorySink>> chunks_;
  std::deque<std::string> joins_;  // the seams, and what was converted again
  size_t size_ = 0;
  uint64_t replacements_ = 0;
  unsigned threads_ = 1;
};

// Runs work(i) for every i below count on up to threads threads, the calling one among
// them, and rethrows the first exception any of them threw; after one, the items not yet
// begun are left undone. The calling thread works through the items itself and waits
// only for those a helper has begun.
void ForEachItem(unsigned threads, size_t count, const std::function<void(size_t)>& work);

// text converted; with keepOutput false nothing is kept and the output is empty. Throws
// std::bad_alloc when memory runs out. Where fewer threads can be started than asked,
// the ones there are do the work.
TextOutput ConvertText(const Matcher& matcher, std::string_view text, const TextConversion& plan,
                       bool keepOutput);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_TEXT_CHUNKS_H_
