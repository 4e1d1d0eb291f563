// Replacer: rewrites bytes by a dictionary, the way the wordgrist program does.
//
// A dictionary is a set of pairs: every occurrence of a key is replaced by its
// replacement. Where keys compete, the one that begins earliest wins and, at one
// position, the longest; the text resumes right after it, and replacements are never
// searched again. Bytes are bytes: NUL and 0x80-0xFF are ordinary.
//
//   #include <wordgrist/wordgrist.h>
//
//   wordgrist::KeySet keys;
//   keys.Add("colour", "color");
//   keys.Add("centre", "center");
//   std::string error;
//   auto replacer = wordgrist::Replacer::Create(std::move(keys), {}, &error);
//   if (replacer == nullptr) { /* a forced engine refused: see error */ }
//   std::string out = replacer->Replace("the colour of the centre");
//   // out == "the color of the center"
//   replacer->Stream(std::cin, std::cout);   // any size, in bounded memory
//
//   std::string big = replacer->Replace(text, wordgrist::Threads{});  // on every processor
//
//   wordgrist::ReplaceStream stream(*replacer);   // bytes pushed as they come
//   std::string piece;
//   stream.Feed("the col", &piece);               // piece == "the "
//   stream.Feed("our", &piece);                   // piece == "the color"
//   stream.Finish(&piece);
//
// The key set is compiled once; a replacer is immutable and may be used from many threads
// at once (a ReplaceStream by one thread at a time).
#ifndef WORDGRIST_REPLACER_H_
#define WORDGRIST_REPLACER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <wordgrist/key_set.h>
#include <wordgrist/options.h>

namespace wordgrist {

class Matcher;  // the compiled engines, which stay inside the library

// One replacement Replacer::Replace makes: the input bytes [start, end) are the key's
// match, written out as replacement. key is the dictionary's key (with letter case
// ignored, as the dictionary spells it, which the text may not); replacement is what is
// written (with keepCase, in the case it takes). The views live as long as the Replacer.
struct Found {
  uint64_t start, end;
  std::string_view key, replacement;
};

// Which engine converts, and why.
struct EngineChoice {
  std::string name;         // as EngineName() gives it: "forward", "bytemap", ...
  std::string reason;       // the keys' shape and the sizes that decided, in a few words
  std::string description;  // one line: the engines, the prefilter, the options and why
  SimdLevel simd = SimdLevel::kScalar;  // the vector code the scans run
};

// How many threads one call may convert a text on. A text of a few chunks or more is cut
// into chunks converted at once, the calling thread among them, and joined where they meet:
// the result is the same as on one thread, whatever the numbers. A shorter text is
// converted on the calling thread.
struct Threads {
  unsigned count = 0;     // at most; 0: one per processor the process may run on
  size_t chunkBytes = 0;  // the bytes of a chunk; 0: chosen by the text's size
};

class Replacer {
 public:
  // Compiles keys. Null only when options force an engine or a prefilter that cannot
  // serve these keys, or when letter case is ignored and the keys have too many
  // spellings by the case of their letters; error then says which and why.
  static std::unique_ptr<Replacer> Create(KeySet keys, const MatchOptions& options = {},
                                          std::string* error = nullptr);
  ~Replacer();
  Replacer(const Replacer&) = delete;
  Replacer& operator=(const Replacer&) = delete;

  // input with every match replaced; replacements, when given, receives their number.
  std::string Replace(std::string_view input, uint64_t* replacements = nullptr) const;
  // The same on threads; the input is never copied whole, only a chunk per thread.
  std::string Replace(std::string_view input, const Threads& threads,
                      uint64_t* replacements = nullptr) const;
  // The same, written where place says: place(size) is called once, on the calling
  // thread, with the output's size, and returns where its size bytes are to be written
  // (null: nowhere). Returns the number of replacements. For a caller whose output must
  // be memory of its own making (a string object of another language), so that the
  // output is written once.
  uint64_t ReplaceInto(std::string_view input, const Threads& threads,
                       const std::function<char*(size_t)>& place) const;

  // Reads in to its end and writes the result to out, holding only a fixed buffer and
  // the bytes that may still begin a key. False when writing failed (out's state tells)
  // or reading stopped with an error before the end.
  bool Stream(std::istream& in, std::ostream& out, uint64_t* replacements = nullptr) const;

  // The replacements Replace(text) makes, in order.
  std::vector<Found> Find(std::string_view text) const;
  // The same, the longest key at each position found on threads.
  std::vector<Found> Find(std::string_view text, const Threads& threads) const;
  // How many replacements Replace(text) makes, without making them.
  uint64_t Count(std::string_view text) const;
  uint64_t Count(std::string_view text, const Threads& threads) const;

  EngineChoice engine() const;

 private:
  friend class ReplaceStream;
  struct Inside;
  explicit Replacer(std::unique_ptr<Inside> inside);

  std::unique_ptr<Inside> inside_;
};

// A conversion whose input is pushed to it in pieces of any size, with the same result
// as Replace of the whole input. Feed appends to *out every byte that is decided (all
// but the last few, which may still begin a key that goes on in the next piece); Finish
// ends the input and appends the rest. After Finish the stream takes a new input.
class ReplaceStream {
 public:
  // r must outlive the stream.
  explicit ReplaceStream(const Replacer& r);
  ~ReplaceStream();
  ReplaceStream(const ReplaceStream&) = delete;
  ReplaceStream& operator=(const ReplaceStream&) = delete;

  void Feed(std::string_view bytes, std::string* out);
  void Finish(std::string* out);
  // Replacements made since the stream was made, over every input it took.
  uint64_t replacements() const;

 private:
  struct Inside;
  std::unique_ptr<Inside> inside_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_REPLACER_H_
