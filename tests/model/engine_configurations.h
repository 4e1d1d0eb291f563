// Every way the matching library can be made to convert, for the differential tests: each
// engine forced, each prefilter of the forward walk, each vector level this processor
// has, and limits lowered so that small dictionaries reach the paths (children placed
// among others' or past them all, the trie's 8-byte cells, switching between walking and
// the backward automaton) that large ones reach by themselves.
//
//   for (const EngineConfiguration& e : EngineConfigurations()) {
//     auto m = Matcher::Compile(keys, e.options, &why);   // null: e cannot serve keys
//     ...
//   }
#ifndef WORDGRIST_TESTS_MODEL_ENGINE_CONFIGURATIONS_H_
#define WORDGRIST_TESTS_MODEL_ENGINE_CONFIGURATIONS_H_

#include <string>
#include <vector>

#include "matching/matcher.h"
#include "matching/plan.h"
#include "matching/simd_level.h"

namespace wordgrist {

struct EngineConfiguration {
  std::string name;
  MatchOptions options;
};

// What every configuration does with letter case.
enum class LetterCase { kExact, kIgnore, kKeep };

// With words, every configuration matches whole words only.
inline std::vector<EngineConfiguration> EngineConfigurations(
    bool words = false, LetterCase letters = LetterCase::kExact) {
  std::vector<EngineConfiguration> out;
  const std::vector<SimdLevel> levels = SimdLevelsUpTo(BestSimdLevel());
  auto add = [&out](std::string name, Engine engine, PrefilterKind prefilter, SimdLevel simd) {
    EngineConfiguration e{std::move(name), {}};
    e.options.engine = engine;
    e.options.prefilter = prefilter;
    e.options.simd = simd;
    out.push_back(e);
    return &out.back().options;
  };
  for (SimdLevel simd : levels) {
    const std::string level(SimdLevelName(simd));
    add("auto/" + level, Engine::kAuto, PrefilterKind::kAuto, simd);
    if (simd != SimdLevel::kScalar) {
      add("forward/fingerprints/" + level, Engine::kForward, PrefilterKind::kFingerprints, simd);
    }
  }
  add("forward/pairs", Engine::kForward, PrefilterKind::kPairs, SimdLevel::kScalar);
  add("forward/first-bytes", Engine::kForward, PrefilterKind::kFirstBytes, SimdLevel::kScalar);
  // Every node's children past all the cells taken before them (a trie array as spread
  // out as it gets), and among other nodes' children wherever they fit (as packed).
  MatchOptions* spread =
      add("forward/spread-out", Engine::kForward, PrefilterKind::kFirstBytes, SimdLevel::kScalar);
  spread->limits.trie.placementTries = 0;
  MatchOptions* packed =
      add("forward/packed", Engine::kForward, PrefilterKind::kAuto, levels.back());
  packed->limits.trie.placementTries = 100000;
  // The forward walk over two stretches at once, with the seam between them at every
  // few bytes: stretches of one byte over the spread-out array, of three over the packed
  // one; and the one walk it replaces.
  MatchOptions* single =
      add("forward/stretches-of-1", Engine::kForward, PrefilterKind::kFirstBytes, levels.back());
  single->limits.stretchBytes = 1;
  single->limits.trie.placementTries = 0;
  MatchOptions* three =
      add("forward/stretches-of-3", Engine::kForward, PrefilterKind::kAuto, levels.back());
  three->limits.stretchBytes = 3;
  three->limits.trie.placementTries = 100000;
  add("forward/one-walk", Engine::kForward, PrefilterKind::kAuto, levels.back())
      ->limits.stretchBytes = 0;
  // The 8-byte cells that arrays too large for 4-byte ones have, under both walks.
  MatchOptions* wide =
      add("forward/wide-cells", Engine::kForward, PrefilterKind::kFirstBytes, levels.back());
  wide->limits.trie.mostNarrowCells = 0;
  wide->limits.stretchBytes = 1;
  wide->limits.trie.placementTries = 0;
  MatchOptions* wideOne =
      add("forward/wide-cells/one-walk", Engine::kForward, PrefilterKind::kAuto, levels.back());
  wideOne->limits.trie.mostNarrowCells = 0;
  wideOne->limits.stretchBytes = 0;
  add("backward-dfa", Engine::kBackwardDfa, PrefilterKind::kAuto, levels.back());
  add("backward-nfa", Engine::kBackwardNfa, PrefilterKind::kAuto, levels.back());
  add("bytemap", Engine::kByteMap, PrefilterKind::kAuto, levels.back());
  // Walking gives up at once and the backward automaton takes one buffer at a time:
  // the switch in both directions, every buffer.
  MatchOptions* eager =
      add("auto/eager-switch", Engine::kAuto, PrefilterKind::kAuto, levels.back());
  eager->limits.walkBound = 0;
  eager->limits.stepsPer16Dense = 0;
  eager->limits.stepsPer16Long = 0;
  eager->limits.stepsSlack = 0;
  eager->limits.backwardBuffers = 1;
  // The backward automaton for long keys too big for a DFA: failure links beside the walk.
  MatchOptions* links = add("auto/links", Engine::kAuto, PrefilterKind::kAuto, levels.back());
  links->limits.walkBound = 0;
  links->limits.longKeyDfaCells = 0;
  links->limits.stepsSlack = 64;
  for (EngineConfiguration& e : out) {
    e.options.words = words;
    if (words) e.name += "/words";
    e.options.ignoreCase = letters != LetterCase::kExact;
    e.options.keepCase = letters == LetterCase::kKeep;
    if (letters == LetterCase::kIgnore) e.name += "/ignore-case";
    if (letters == LetterCase::kKeep) e.name += "/keep-case";
  }
  return out;
}

// The same, made once for each combination and kept: for loops that ask for them case
// after case.
inline const std::vector<EngineConfiguration>& CachedEngineConfigurations(
    bool words = false, LetterCase letters = LetterCase::kExact) {
  static const std::vector<EngineConfiguration> of[2][3] = {
      {EngineConfigurations(false, LetterCase::kExact),
       EngineConfigurations(false, LetterCase::kIgnore),
       EngineConfigurations(false, LetterCase::kKeep)},
      {EngineConfigurations(true, LetterCase::kExact),
       EngineConfigurations(true, LetterCase::kIgnore),
       EngineConfigurations(true, LetterCase::kKeep)}};
  return of[words ? 1 : 0][static_cast<int>(letters)];
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MODEL_ENGINE_CONFIGURATIONS_H_
