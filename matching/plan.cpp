// Choosing the engine for a key set from the keys and the options alone. Every size
// that decides is in Limits (plan.h); the matcher builds what the plan says.
#include "matching/plan.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "matching/byte_map.h"
#include "matching/double_array.h"
#include "matching/greedy_walk.h"
#include "matching/letter_case.h"
#include "matching/word_bytes.h"

namespace wordgrist {

namespace {

// The prefilter for the forward walk, with simd the level the processor runs, or kAuto
// with why in *error when a forced one cannot serve.
PrefilterKind ChoosePrefilter(const KeySet& keys, const MatchOptions& options, SimdLevel simd,
                              std::string* why) {
  const size_t shortest = keys.MinKeyLength();
  const size_t length = std::min<size_t>(3, shortest);
  switch (options.prefilter) {
    case PrefilterKind::kAuto: {
      const size_t most = options.limits.fingerprintsByLength[length];
      if (simd != SimdLevel::kScalar && !Fingerprints(keys, length, most).empty()) {
        return PrefilterKind::kFingerprints;
      }
      return shortest >= 2 ? PrefilterKind::kPairs : PrefilterKind::kFirstBytes;
    }
    case PrefilterKind::kFingerprints:
      if (simd == SimdLevel::kScalar) {
        *why = "the fingerprint prefilter needs vector instructions (SSSE3, AVX2 or NEON)";
        return PrefilterKind::kAuto;
      }
      if (Fingerprints(keys, length, kMaxFingerprints).empty()) {
        *why = "the fingerprint prefilter takes at most " + std::to_string(kMaxFingerprints) +
               " distinct fingerprints of " + Count(length, "bytes");
        return PrefilterKind::kAuto;
      }
      return PrefilterKind::kFingerprints;
    case PrefilterKind::kPairs:
      if (shortest < 2 && !keys.empty()) {
        *why = "the pairs prefilter needs every key to have two bytes";
        return PrefilterKind::kAuto;
      }
      return PrefilterKind::kPairs;
    case PrefilterKind::kFirstBytes:
      return PrefilterKind::kFirstBytes;
  }
  return PrefilterKind::kFirstBytes;
}

}  // namespace

std::string Count(size_t n, std::string what) {
  if (n == 1 && !what.empty() && what.back() == 's') what.pop_back();
  return std::to_string(n) + " " + what;
}

std::string Shape(const KeySet& keys) {
  return Count(keys.size(), "keys") + " of " + std::to_string(keys.MinKeyLength()) + "-" +
         Count(keys.MaxKeyLength(), "bytes");
}

std::string Refusal(Engine engine, const std::string& why) {
  return std::string(EngineName(engine)) + ": " + why;
}

uint64_t EngineMemoryEstimate(const KeySet& keys, const MatchOptions& options) {
  if ((options.ignoreCase || options.keepCase) && !keys.empty()) {
    // The engines are built from every spelling of the keys' multi-byte letters, after a
    // folded copy of the keys, and with --keep-case hold every replacement in three shapes.
    uint64_t spellings = 0, replacementBytes = 0;
    for (KeyId id = 0; id < keys.size(); ++id) {
      const uint64_t count =
          CaseSpellingCount(FoldCase(keys.key(id)), options.limits.caseSpellingsPerKey);
      spellings += count;
      replacementBytes += count * keys.replacement(id).size();
    }
    MatchOptions exact = options;
    exact.ignoreCase = exact.keepCase = false;
    const uint64_t each = EngineMemoryEstimate(keys, exact) / keys.size() + 1;
    return keys.ByteCount() + spellings * each + (options.keepCase ? 2 * replacementBytes : 0);
  }
  const uint64_t n = keys.size(), bytes = keys.ByteCount();
  // The key set's copy and the matcher's table, replacements and numbering.
  uint64_t total = 2 * bytes + n * (sizeof(KeyEntry) + 24);
  if (ByteMap::Serves(keys) && options.engine != Engine::kForward &&
      options.engine != Engine::kBackwardDfa && options.engine != Engine::kBackwardNfa) {
    return total;
  }
  // Trie nodes, with what laying them out takes beside them; without sharing, as many as
  // the key bytes. While the nodes are placed in the trie's array, each has its state
  // beside it, and the array (a cell and a key per state, and the free cells' links)
  // grows by halves to a little more than a cell a node: two cells a node, then the
  // array copied to where it stays (in 4-byte cells where they fit: less). The bit a
  // cell for the bases taken fits in what a node's cells leave over.
  uint64_t keyBytes = 0;
  for (KeyId id = 0; id < n; ++id) keyBytes += keys.key(id).size();
  constexpr uint64_t kPerCell = sizeof(TrieCell) + sizeof(KeyId) + sizeof(uint32_t);
  total +=
      keyBytes * (sizeof(TrieNode) + sizeof(uint32_t) + 2 * kPerCell) + n * (sizeof(TrieKey) + 12);
  const bool backward = options.engine == Engine::kBackwardDfa ||
                        options.engine == Engine::kBackwardNfa ||
                        keys.MaxKeyLength() > options.limits.walkBound;
  if (backward) total += keyBytes * (sizeof(TrieNode) + sizeof(uint32_t)) + bytes;
  return total;
}

std::string Plan::Describe() const {
  std::string out(EngineName(engine));
  if (words) out += " (whole words)";
  if (keepCase) {
    out += " (keeping case)";
  } else if (ignoreCase) {
    out += " (ignoring case)";
  }
  if (engine == Engine::kForward) {
    out += " (" + std::string(PrefilterName(prefilter)) + " prefilter, " +
           std::string(SimdLevelName(simd)) + ")";
    if (takeover) out += ", " + std::string(EngineName(*takeover)) + " for dense buffers";
  }
  return out + ": " + reason;
}

namespace {

// Whether some key has a word byte: the byte map cannot tell words apart.
bool HasWordByte(const KeySet& keys) {
  for (KeyId id = 0; id < keys.size(); ++id) {
    for (char c : keys.key(id)) {
      if (kWordByte[static_cast<unsigned char>(c)]) return true;
    }
  }
  return false;
}

// The keys as the engines take them when letter case is ignored: folded, the first pair of
// keys equal but for case kept, and each key's multi-byte letters spelt out in all their
// forms (the engines read ASCII letters folded). Empty, with why, past the limits.
std::optional<KeySet> CaseKeys(const KeySet& keys, const Limits& limits, std::string* why) {
  KeySet folded;
  folded.Reserve(keys.size(), keys.ByteCount());
  for (KeyId id = 0; id < keys.size(); ++id)
    folded.Add(FoldCase(keys.key(id)), keys.replacement(id));
  folded.Normalize();
  size_t total = 0;
  for (KeyId id = 0; id < folded.size(); ++id) {
    const size_t count = CaseSpellingCount(folded.key(id), limits.caseSpellingsPerKey);
    if (count > limits.caseSpellingsPerKey) {
      *why = "ignoring case: the key \"" + std::string(folded.key(id)) + "\" has more than " +
             Count(limits.caseSpellingsPerKey, "spellings") + " by the case of its letters";
      return std::nullopt;
    }
    total += count;
  }
  if (total > limits.caseSpellings) {
    *why = "ignoring case: the keys have " + Count(total, "spellings") +
           " by the case of their letters, more than " + std::to_string(limits.caseSpellings);
    return std::nullopt;
  }
  if (total == folded.size()) return folded;
  KeySet spelt;
  std::vector<std::string> spellings;
  for (KeyId id = 0; id < folded.size(); ++id) {
    CaseSpellings(folded.key(id), limits.caseSpellingsPerKey, &spellings);
    for (const std::string& key : spellings) spelt.Add(key, folded.replacement(id));
  }
  spelt.Normalize();
  return spelt;
}

}  // namespace

std::optional<KeySet> KeysForEngines(KeySet keys, const MatchOptions& options, std::string* error) {
  if (options.ignoreCase || options.keepCase) {
    std::string why;
    std::optional<KeySet> caseKeys = CaseKeys(keys, options.limits, &why);
    if (!caseKeys) {
      // Not the engine's doing unless one was forced.
      if (error != nullptr) {
        *error = options.engine == Engine::kAuto ? why : Refusal(options.engine, why);
      }
      return std::nullopt;
    }
    keys = std::move(*caseKeys);
  }
  keys.Normalize();
  return keys;
}

std::optional<Plan> ChoosePlan(const KeySet& k, const MatchOptions& options, std::string* error) {
  Plan plan;
  // What the caller allows, within what this processor runs: a level asked for that it
  // lacks, or one of another family, must not reach a kernel the build has not got.
  plan.simd = CapSimdLevel(BestSimdLevel(), options.simd);
  plan.words = options.words;
  plan.ignoreCase = options.ignoreCase || options.keepCase;
  plan.keepCase = options.keepCase;
  auto refuse = [&](Engine engine, const std::string& why) -> std::optional<Plan> {
    if (error != nullptr) *error = Refusal(engine, why);
    return std::nullopt;
  };
  const Engine wanted = options.engine;
  switch (wanted) {
    case Engine::kByteMap:
    case Engine::kAuto: {
      const bool mapServes = ByteMap::Serves(k) && !(options.words && HasWordByte(k));
      if (wanted == Engine::kAuto && !mapServes) break;
      if (!ByteMap::Serves(k)) {
        return refuse(wanted, "needs every key to be one byte and every replacement at most " +
                                  Count(ByteMap::kMaxReplacement, "bytes"));
      }
      if (!mapServes) return refuse(wanted, "cannot tell whole words: a key is a word byte");
      plan.engine = Engine::kByteMap;
      plan.reason = Count(k.size(), "keys") + ", all single bytes";
      return plan;
    }
    case Engine::kBackwardDfa:
    case Engine::kBackwardNfa:
      // Whether the DFA fits is known once the automaton is laid out: the matcher refuses
      // it then.
      plan.engine = wanted;
      return plan;
    case Engine::kForward:
      break;
  }
  // The forward walk, forced or chosen.
  std::string why;
  plan.prefilter = ChoosePrefilter(k, options, plan.simd, &why);
  if (plan.prefilter == PrefilterKind::kAuto) return refuse(Engine::kForward, why);
  plan.engine = Engine::kForward;
  // Where text is dense with key beginnings, walking from every position re-reads bytes;
  // one backward pass reads each once. Long keys need the pass in any case, to keep
  // every input linear in time. Whether it pays otherwise depends on the sizes of what
  // is built (Limits::denseDfaCells), which the matcher weighs.
  plan.tryTakeover = wanted == Engine::kAuto;
  plan.longKeys = k.MaxKeyLength() > options.limits.walkBound;
  return plan;
}

}  // namespace wordgrist
