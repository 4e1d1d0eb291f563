// Konwersja: the converter. It owns one dictionary and rewrites files with it.
//
//   Konwersja k;
//   if (k.CreateDCT("dict.keys", "dict.repl") != 1) { /* see k.LastLoad() */ }
//   // or k.CreateDCTFromPairs("dict.tsv"), from lines KEY<TAB>REPLACEMENT
//   if (k.Root != nullptr && k.Konwertuj("in.txt", "out.txt") != 2) {
//     /* see k.LastConversion() */
//   }
//
// The dictionary is a character tree (Lista) whose nodes and texts come from one memory
// pool shared by every converter: the first converter creates it and the last one
// deletes it. Each occurrence of a key in an input is replaced by the key's replacement;
// where keys compete, the one starting earliest wins and, at one position, the longest.
//
// The class gathers operations from two folders. Loading (CreateDCT, CreateDCTFromPairs,
// DodajDoListy) is
// the dictionary's own, here in dictionary/. Searching and converting (Znajdz, Sprawdz,
// Konwertuj, PrepareConversion, LastConversion, SetConversionOptions) are declared here
// but defined in
// conversion/, which builds on the dictionary and on the matching engines; the
// dictionary depends on neither. Before its first conversion after the tree changed, a
// converter compiles the tree's pairs into a matcher (matching/matcher.h); the tree
// stays the dictionary's model, and Znajdz and Sprawdz search the tree itself.
//
// Single-threaded: the pool and the tree's counters are class-wide.
#ifndef WORDGRIST_DICTIONARY_KONWERSJA_H_
#define WORDGRIST_DICTIONARY_KONWERSJA_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dictionary/lista.h"
#include "dictionary/load_report.h"

namespace wordgrist {

struct PoolHeader;
class PairBatch;           // dictionary/pair_batch.h
struct ConversionReport;   // conversion/conversion_report.h
struct ConversionOptions;  // conversion/conversion_options.h
struct FileJob;            // conversion/many_files.h
struct FileOutcome;        // conversion/many_files.h

class Konwersja {
 public:
  Lista* Root = nullptr;   // first node of the tree's top level; null while empty
  Lista* Found = nullptr;  // node where the last match found by Znajdz ended

  Konwersja();
  ~Konwersja();
  Konwersja(const Konwersja&) = delete;
  Konwersja& operator=(const Konwersja&) = delete;

  // Loads pairs from the key file and the replacement file (NUL-terminated words paired
  // by position). 1: both read to their end (LastLoad() may still warn about an
  // unterminated last word or unpaired words); 0: a file cannot be opened; -1: a key
  // over 255 bytes; -2: a replacement over 255 bytes; -3: a file cannot be read;
  // -4: out of memory. Pairs added before a failure stay in the tree.
  int CreateDCT(const char* keyPath, const char* replPath);

  // Loads pairs from a pairs file, lines KEY<TAB>REPLACEMENT with escapes
  // (dictionary/pair_file.h), added in file order. 1: read to its end; 0: it cannot be
  // opened; -1: a key over 255 bytes; -2: a replacement over 255 bytes; -3: it cannot be
  // read; -4: out of memory; -5: a line that breaks the format. LastLoad() has the line;
  // pairs of the lines before a failure stay in the tree.
  int CreateDCTFromPairs(const char* path);

  // Told every pair the following loads read, in file order, with its word number (line
  // number in a pairs file), before it goes to the tree: for a caller that checks the
  // dictionary for duplicated or empty keys. Null for none.
  using PairObserver = std::function<void(const char* key, const char* text, uint64_t number)>;
  void ObservePairs(PairObserver observer) { pairObserver_ = std::move(observer); }

  // Told every line of a pairs file that breaks its format, in file order, and a read
  // error that ends it; with one set, a pairs load goes on past such a line to the end
  // of the file, its later pairs only observed, never added: for a caller that names
  // every problem. Of word files it is told each warning about their ends (a last word
  // without its NUL in either file, words without a partner). LastLoad() still reports
  // the first. Null for none (a pairs load stops at the first).
  using ProblemObserver = std::function<void(const LoadReport& problem)>;
  void ObserveLoadProblems(ProblemObserver observer) { problemObserver_ = std::move(observer); }

  // Rewrites each key the following loads read, in place and keeping its length, before
  // it goes to the tree (the observer still sees it as read). With letter case ignored
  // keys equal but for case must meet in the tree, where the first pair in file order
  // counts; SetConversionOptions sets it. Null for none.
  using KeyFold = void (*)(char* key, size_t length);
  void FoldKeysOnLoad(KeyFold fold) { keyFold_ = fold; }

  // Adds one pair. 1: added; -1: the key already has a replacement (it stays); 0: the
  // key was empty, or it was the first key and created the tree; -3: out of memory
  // (the tree is as it was).
  int DodajDoListy(const char* key, const char* text);

  const LoadReport& LastLoad() const { return load_; }

  // Gives the tree's memory back; Root is null afterwards, as before the first pair. A
  // matcher compiled from the tree (PrepareConversion) stays in use for the following
  // conversions until a pair is added again.
  void ReleaseTree();

  // --- Defined in conversion/ ---

  // The leftmost-longest match in the first len bytes of text, which must be followed
  // by a NUL. Returns the 1-based position where the match begins and sets Found to
  // its node; -1 when text[0] is NUL, -2 when len <= 0, -4 when no key begins there
  // (Found is then null).
  int Znajdz(const unsigned char* text, int len);

  // The node where the longest key beginning at text[0] ends, or null. start is the
  // top-level node whose Char is text[0]; the walk is bounded by the NUL after the text.
  Lista* Sprawdz(const unsigned char* text, int len, Lista* start);

  // Converts the input file into the output file. 2: converted to its end; 0: failed,
  // see LastConversion(). A regular output appears under its name only when complete.
  // The first conversion after the tree or the options changed compiles the tree's
  // pairs; the buffers are allocated once per converter.
  int Konwertuj(const char* input, const char* output);

  // Whether a file is better converted by Konwertuj alone than among many by
  // KonwertujMany: on one thread always; else an input that is no regular file or is
  // large enough for several threads of its own, or an output that is a descriptor or
  // exists and is no regular file. regularSize: the input's size, where the caller has
  // just found it to be a regular file, which spares looking at it again.
  bool ConvertsAlone(const char* input, const char* output,
                     std::optional<uint64_t> regularSize = std::nullopt);

  // Converts count files as Konwertuj would one after another, several at a time
  // (conversion/many_files.h): outcomes[i] is how jobs[i] ended, and done(i), when
  // given, is called on the calling thread once it and those before it have ended, in
  // order. Meant for the files ConvertsAlone does not claim; LastConversion() is left
  // as it was.
  void KonwertujMany(const FileJob* jobs, size_t count, FileOutcome* outcomes,
                     const std::function<void(size_t)>& done = nullptr);

  // Compiles the tree's pairs for the conversions to come, now rather than at the first
  // Konwertuj, so that a dictionary the engines cannot serve is known before any input is
  // touched; with releaseTree, the tree is given back (ReleaseTree) between taking its
  // pairs and building the engines, so that the two never take memory at once. False,
  // with LastConversion() saying why (kEngine, kOutOfMemory), when it cannot be done.
  bool PrepareConversion(bool releaseTree);

  // Compiles the tree's pairs (as PrepareConversion) and writes the engines and the key
  // set to a compiled dictionary at path (matching/compiled_image.h), replaced whole or
  // not at all. False, with why in one line, when it cannot.
  bool WriteCompiled(const char* path, std::string* why);

  // Converts from now on with the engines of the compiled dictionary at path, mapped in
  // place, instead of the tree's. Options set before that the file was not compiled for
  // (--words, a case rule, a forced engine) are refused; those not set take the file's.
  // False, with why in one line, for a file that cannot be read, is damaged, or is not
  // one this program wrote. Adding a pair afterwards compiles the tree again.
  bool UseCompiled(const char* path, std::string* why);

  // Whether the conversions use the engines of a compiled dictionary (UseCompiled).
  bool UsesCompiled() const;

  // The engines the conversions use, in a few words: "N keys; <the plan>".
  std::string DescribeEngines() const;

  // How the last Konwertuj ended, with its byte and replacement counts.
  const ConversionReport& LastConversion() const;

  // How the following conversions match (engine, vector level) and read. The default
  // lets the keys decide and uses the best vector code the processor has.
  void SetConversionOptions(const ConversionOptions& options);

  // What conversion/ keeps with each converter (the compiled matcher, the buffers, the
  // options, the last report): owned here, its type defined there.
  class ConversionPart {
   public:
    virtual ~ConversionPart() = default;
  };

  static PoolHeader* poolHeader;  // the converter pool; null when no converter exists
  static unsigned long ulKonw;    // converters alive

 private:
  // Adds a batch of the loaders (both load this way). When memory runs out the tree is
  // as it was before the batch, and its pairs are added one by one until the one that
  // does not fit: its index in the batch is returned (those before it stay), else
  // kBatchAdded.
  static constexpr size_t kBatchAdded = SIZE_MAX;
  size_t AddBatch(PairBatch& batch);

  // The key as the tree takes it: key itself, or its copy rewritten by keyFold_.
  const char* KeyForTree(const char* key, size_t length);

  LoadReport load_;
  PairObserver pairObserver_;
  ProblemObserver problemObserver_;
  KeyFold keyFold_ = nullptr;
  std::string foldedKey_;
  std::unique_ptr<ConversionPart> conversion_;
  uint64_t treeVersion_ = 0;  // grows with every change to the tree
};

}  // namespace wordgrist

#endif  // WORDGRIST_DICTIONARY_KONWERSJA_H_
