// ConversionOptions: how a converter's conversions match, read and write.
//
//   ConversionOptions options;
//   options.match.engine = Engine::kForward;   // force an engine (matching/plan.h)
//   options.fill = 4096;                       // small fills, for tests
//   converter.SetConversionOptions(options);
#ifndef WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_
#define WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "matching/plan.h"
#include "matching/processors.h"

namespace wordgrist {

class MatchReceiver;  // conversion/match_receiver.h
class RunFiles;       // conversion/output/run_files.h

// What a conversion does with its output instead of writing it, for a preview.
enum class Preview {
  kNone,     // it is written to the output
  kChanges,  // it is compared with the input: ConversionReport::changed
  kMatches,  // the input and its matches are told to ConversionOptions::matches
};

// Data bytes per read. Large fills make the per-fill work (a read, the carry) vanish
// against the bytes converted. The output never depends on it.
inline constexpr size_t kDefaultFill = size_t{1} << 17;

// Told how many input bytes a conversion has read and written out so far, a few times
// a second or more often (every fill, every chunk), always on the thread that called
// Konwertuj: for a progress display.
using ProgressFn = std::function<void(uint64_t bytesDone)>;

// Input bytes per chunk of a conversion on several threads.
inline constexpr size_t kDefaultChunk = size_t{2} << 20;

struct ConversionOptions {
  MatchOptions match;
  // Threads converting one input: 1 is the conversion on the calling thread alone; 0
  // means one per processor the process may run on. An input of fewer than three
  // chunks is converted on the calling thread whatever the number.
  unsigned threads = 0;
  // Input bytes per chunk on several threads (at least the longest key); tests make it
  // small to put many chunks into a small input.
  size_t chunk = kDefaultChunk;
  // Null for none.
  ProgressFn progress;
  // Bytes the engines may take; a dictionary whose engines would need more is refused as
  // out of memory before they are built. 0: no bound.
  uint64_t memoryBudget = 0;
  // Konwertuj(path, path) converts the file into itself: the conversion is written beside
  // it and renamed over it when complete (OutputFile::OpenInPlace); an input that is no
  // regular file is refused (kNotRegular). With a suffix, the original is kept as
  // NAME+SUFFIX.
  bool inPlace = false;
  std::string backupSuffix;
  // A preview writes nothing, and Konwertuj's output path is not used. With kChanges
  // and stopAtChange the conversion ends at the first difference.
  Preview preview = Preview::kNone;
  bool stopAtChange = false;
  MatchReceiver* matches = nullptr;  // kMatches
  // The folders missing on the way to an output are made (OutputFile::Open).
  bool makeFolders = false;
  // The files the run reads and the descriptors it was started with, which no output
  // may overwrite or be written to when not handed over; owned by the caller, it
  // outlives every conversion. Null guards nothing.
  const RunFiles* files = nullptr;
  // Bytes per fill; at least 1. Keys spanning fills are always found, so only speed
  // depends on it; tests make it small to put many fill boundaries into a small input.
  size_t fill = kDefaultFill;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_CONVERSION_OPTIONS_H_
