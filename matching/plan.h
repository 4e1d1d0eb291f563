// The plan: which engine converts with a key set, and every threshold that decides it.
//
// ChoosePlan looks at the keys (how many, how long, how alike) and the options and says
// which engine converts; Matcher::Compile (matcher.h) builds it and records here the
// sizes of what it built, and whether the backward automaton that may take over from
// the forward walk paid for its size. Every engine can be forced through MatchOptions
// where it can serve the keys; one that cannot is an error, never a silent fallback.
//
//   MatchOptions options;
//   options.engine = Engine::kBackwardNfa;       // or EngineFromName("backward-nfa")
//   options.simd = BestSimdLevel();
//   std::string error;
//   auto matcher = Matcher::Compile(std::move(keys), options, &error);
//   std::puts(matcher->plan().Describe().c_str());
#ifndef WORDGRIST_MATCHING_PLAN_H_
#define WORDGRIST_MATCHING_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "matching/engine_names.h"
#include "matching/forward_trie.h"
#include "matching/prefilter.h"
#include "matching/simd_level.h"

namespace wordgrist {

// Every threshold the choice depends on. Tests lower them to reach the paths that only
// large dictionaries reach otherwise.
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
  TrieLimits trie;
};

struct MatchOptions {
  Engine engine = Engine::kAuto;
  // Whole words: a key is replaced only where it neither starts nor ends inside a word
  // (word_bytes.h). Every engine honours it but the byte map, which serves it only when
  // no key has a word byte.
  bool words = false;
  // Letter case (letter_case.h): with ignoreCase a key also matches text that differs
  // from it only in the case of its letters, and keys equal but for case are one key
  // (the pair added first counts). keepCase implies ignoreCase: a replacement then takes
  // the case pattern of the letters it replaces (all lower: as written; the first upper
  // and the others lower: its first letter upper; all of two or more upper: all upper;
  // mixed: as written). Every engine serves both.
  bool ignoreCase = false;
  bool keepCase = false;
  PrefilterKind prefilter = PrefilterKind::kAuto;  // for the forward engine
  // The vector code the scans may use: by default all the processor has; a caller that
  // caps it resolves the level once (simd_level.h). The matcher runs no more than the
  // processor has: a wider level, or one of another family, counts as CapSimdLevel
  // counts it.
  SimdLevel simd = BestSimdLevel();
  Limits limits;
};

// An upper bound of the bytes Matcher::Compile takes for keys (normalized or not), found
// without building anything: the forward trie's nodes exactly, the backward automaton's
// states as at most one per key byte where it would be built.
uint64_t EngineMemoryEstimate(const KeySet& keys, const MatchOptions& options);

struct Plan {
  // What decides each buffer first: kForward, kBackwardDfa, kBackwardNfa or kByteMap.
  Engine engine = Engine::kForward;
  // With kForward: the backward automaton that takes over buffers where walks grow long
  // (kBackwardDfa or kBackwardNfa), if any.
  std::optional<Engine> takeover;
  PrefilterKind prefilter = PrefilterKind::kFirstBytes;  // with kForward
  SimdLevel simd = SimdLevel::kScalar;
  bool words = false;       // whole words
  bool ignoreCase = false;  // letter case ignored
  bool keepCase = false;    // and replacements follow it
  // With kForward chosen (not forced): the backward automaton is to be tried beside the
  // walk; with longKeys (keys over Limits::walkBound) it must be, whatever its size.
  bool tryTakeover = false;
  bool longKeys = false;
  // Sizes of what was built: the forward trie's nodes and whether every node has a row,
  // the backward automaton's states.
  size_t trieNodes = 0;
  bool trieAllDense = false;
  size_t automatonStates = 0;
  // Why: the keys' shape and the sizes that decided, in a few words.
  std::string reason;

  // One line: the engines and why, e.g. "forward trie behind the pairs prefilter ...".
  std::string Describe() const;
};

// The keys as the engines take them: normalized, and with letter case ignored folded,
// the first of keys equal but for case kept, and each key's multi-byte letters spelt
// out in all their forms (the engines read ASCII letters folded). Empty, with why in
// error, past Limits::caseSpellingsPerKey or caseSpellings.
std::optional<KeySet> KeysForEngines(KeySet keys, const MatchOptions& options, std::string* error);

// The engine for keys as KeysForEngines gives them, with options; empty, with why in
// error, when a forced engine or prefilter cannot serve them. Reads nothing but its
// arguments.
std::optional<Plan> ChoosePlan(const KeySet& keys, const MatchOptions& options, std::string* error);

// The wording of the reasons and refusals: "3 keys", "1 key"; "3 keys of 1-4 bytes";
// "backward-dfa: why".
std::string Count(size_t n, std::string what);
std::string Shape(const KeySet& keys);
std::string Refusal(Engine engine, const std::string& why);

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_PLAN_H_
