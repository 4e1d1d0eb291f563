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

#include <wordgrist/options.h>

#include "matching/engine_names.h"
#include "matching/forward_trie.h"
#include "matching/prefilter.h"
#include "matching/simd_level.h"

namespace wordgrist {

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
  // Sizes of what was built: the forward trie's nodes and the cells of its array, the
  // backward automaton's states.
  size_t trieNodes = 0;
  size_t trieCells = 0;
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
