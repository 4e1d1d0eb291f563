// MatchOptions: how a key set is matched, and which engine may be forced to match it.
//
//   wordgrist::MatchOptions options;
//   options.words = true;                                  // whole words only
//   options.keepCase = true;                               // "Colour" -> "Color"
//   options.engine = wordgrist::Engine::kForward;          // or kAuto: chosen by the keys
//   auto replacer = wordgrist::Replacer::Create(std::move(keys), options, &error);
//
// The engines, the vector levels and the thresholds here are the ones the program has;
// the defaults choose by the keys' shape and use all the processor has. Forcing an engine
// or a prefilter that cannot serve the keys is an error, never a silent fallback.
#ifndef WORDGRIST_OPTIONS_H_
#define WORDGRIST_OPTIONS_H_

#include <cstddef>
#include <cstdint>

namespace wordgrist {

enum class Engine {
  kAuto,         // chosen by the keys' shape
  kForward,      // the flat trie behind a prefilter, walked from each candidate position
  kBackwardDfa,  // the automaton of the reversed keys as a full DFA, for every buffer
  kBackwardNfa,  // the same automaton with failure links, for every buffer
  kByteMap,      // a translation table; only for keys that are all single bytes
};

// Which vector instructions the scans may use. The levels belong to processor families:
// SSSE3 and AVX2 to x86, NEON to arm64; the enumerators' order is no ranking across
// families.
enum class SimdLevel { kScalar = 0, kSsse3 = 1, kAvx2 = 2, kNeon = 3 };

// The best level this processor supports, and that this build has a kernel for: SSSE3 or
// AVX2 where an x86 processor reports them, NEON on arm64, scalar anywhere else.
SimdLevel BestSimdLevel();

// How the forward engine skips the positions where no key can begin: fingerprints of the
// keys' first bytes in a vector scan, the keys' first two bytes, or their first byte.
enum class PrefilterKind { kAuto, kFingerprints, kPairs, kFirstBytes };

// The most fingerprints the vector scan takes: more would fill its eight buckets with
// strangers.
inline constexpr size_t kMaxFingerprints = 48;

// How the forward trie's states are placed in its array: a node's children go to the first
// free cells after it that fit them all, tried this many times before they go past every
// cell taken (fewer tries: a larger array, built sooner).
struct TrieLimits {
  uint32_t placementTries = 64;
  // The forward trie's cells take 4 bytes each where there are at most this many (and
  // their bases fit), else 8. Tests lower it to walk the 8-byte cells.
  uint64_t mostNarrowCells = uint64_t{1} << 23;
};

// Every threshold the choice of engine depends on. Tests lower them to reach the paths
// that only large dictionaries reach otherwise.
struct Limits {
  // Keys up to this long may be walked forwards alone: a walk then costs at most this
  // many steps per position. Longer keys need the backward automaton beside the walk to
  // keep every input linear in time.
  size_t walkBound = 32;
  // A backward DFA is kept beside the walk for text dense with key beginnings when it
  // has at most this many cells (about 4 MiB: it must stay in cache to beat walking).
  size_t denseDfaCells = size_t{1} << 20;
  // For long keys a DFA of up to this many cells (64 MiB), failure links beyond; also
  // the most a forced backward DFA may have.
  size_t longKeyDfaCells = size_t{1} << 24;
  // Walk steps per 16 positions (plus a constant) before a buffer is handed to the
  // backward automaton: half a step per position where it is a DFA in cache, which costs
  // about a third of a walk's step per byte (on words1k: 2.6 ns a byte, against 7.7 for
  // the walk at one step a byte); six where it is there only for long keys.
  uint64_t stepsPer16Dense = 8;
  uint64_t stepsPer16Long = 96;
  uint64_t stepsSlack = 4096;
  // Buffers that stay with the backward automaton before walking is tried again.
  unsigned backwardBuffers = 8;
  // The most distinct fingerprints worth a vector scan, by fingerprint length (1 to 3
  // bytes): few single bytes, more when they are longer.
  size_t fingerprintsByLength[4] = {0, 8, 24, kMaxFingerprints};
  // With letter case ignored, the engines read ASCII letters in one case, but a key's
  // multi-byte letters are spelt out in every combination of their forms: at most this
  // many spellings of one key (twelve letters of two forms), and of all keys together.
  size_t caseSpellingsPerKey = 4096;
  size_t caseSpellings = size_t{1} << 22;
  // The forward walk goes over two stretches of this many bytes at once, so that the
  // cache misses of one walk overlap the other's (at most 2048; 0: one walk). Tests
  // shorten them to put the seams between stretches everywhere.
  size_t stretchBytes = 2048;
  TrieLimits trie;
};

struct MatchOptions {
  Engine engine = Engine::kAuto;
  // Whole words: a key is replaced only where it neither starts nor ends inside a word
  // (a word byte is an ASCII letter or digit, '_', or any byte from 0x80 on). Every
  // engine honours it but the byte map, which serves it only when no key has a word byte.
  bool words = false;
  // Letter case: with ignoreCase a key also matches text that differs from it only in
  // the case of its letters, and keys equal but for case are one key (the pair added
  // first counts). keepCase implies ignoreCase: a replacement then takes the case
  // pattern of the letters it replaces (all lower: as written; the first upper and the
  // others lower: its first letter upper; all of two or more upper: all upper; mixed: as
  // written). Every engine serves both.
  bool ignoreCase = false;
  bool keepCase = false;
  PrefilterKind prefilter = PrefilterKind::kAuto;  // for the forward engine
  // The vector code the scans may use: by default all the processor has. The matcher
  // runs no more than the processor has: a wider level, or one of another family, counts
  // by its width.
  SimdLevel simd = BestSimdLevel();
  Limits limits;
};

}  // namespace wordgrist

#endif  // WORDGRIST_OPTIONS_H_
