// Matcher::Compile: choosing the engines for a key set and building them. Every size
// that decides is in Limits (plan.h); the engines themselves only build what they are
// told.
#include "matching/plan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "matching/letter_case.h"
#include "matching/matcher.h"

namespace wordgrist {

namespace {

// "3 keys", "1 key".
std::string Count(size_t n, std::string what) {
  if (n == 1 && !what.empty() && what.back() == 's') what.pop_back();
  return std::to_string(n) + " " + what;
}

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

std::string Shape(const KeySet& keys) {
  return Count(keys.size(), "keys") + " of " + std::to_string(keys.MinKeyLength()) + "-" +
         Count(keys.MaxKeyLength(), "bytes");
}

std::string AutomatonSize(const ReverseAutomaton& a) {
  return Count(a.StateCount(), "states") + " x " + Count(a.ClassCount(), "byte classes");
}

}  // namespace

std::string_view EngineName(Engine engine) {
  switch (engine) {
    case Engine::kAuto:
      return "auto";
    case Engine::kForward:
      return "forward";
    case Engine::kBackwardDfa:
      return "backward-dfa";
    case Engine::kBackwardNfa:
      return "backward-nfa";
    case Engine::kByteMap:
      return "bytemap";
  }
  return "auto";
}

std::optional<Engine> EngineFromName(std::string_view name) {
  for (Engine e : {Engine::kAuto, Engine::kForward, Engine::kBackwardDfa, Engine::kBackwardNfa,
                   Engine::kByteMap}) {
    if (name == EngineName(e)) return e;
  }
  return std::nullopt;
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
  // the key bytes.
  uint64_t keyBytes = 0;
  for (KeyId id = 0; id < n; ++id) keyBytes += keys.key(id).size();
  total += keyBytes * sizeof(TrieNode) + n * (sizeof(TrieKey) + 12);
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

Matcher::Matcher(KeySet keys, const MatchOptions& options)
    : keys_(std::move(keys)),
      limits_(options.limits),
      words_(options.words),
      fold_(options.ignoreCase || options.keepCase),
      keep_(options.keepCase) {
  // What the caller allows, within what this processor runs: a level asked for that it
  // lacks, or one of another family, must not reach a kernel the build has not got.
  plan_.simd = CapSimdLevel(BestSimdLevel(), options.simd);
  plan_.words = options.words;
  plan_.ignoreCase = fold_;
  plan_.keepCase = keep_;
}

void Matcher::NumberKeys() {
  const size_t n = keys_.size();
  if (trie_ != nullptr) {
    slotOf_ = trie_->NumberKeysInNodeOrder(n);
    if (backward_ != nullptr) backward_->RenumberKeys(slotOf_);
  } else {
    slotOf_.resize(n);
    for (KeyId id = 0; id < n; ++id) slotOf_[id] = id;
  }
  std::vector<KeyId> idOf(n);
  size_t bytes = KeySet::kSlack;
  for (KeyId id = 0; id < n; ++id) {
    idOf[slotOf_[id]] = id;
    bytes += keys_.replacement(id).size();
  }
  // Replacements side by side in slot order, with slack after the last, so that short
  // ones are copied in fixed-size moves from memory the frequent ones share.
  // With --keep-case every shape has a table of its own, after the one as written; a
  // shape never changes a length.
  const size_t shapes = keep_ ? 3 : 1;
  replacements_.assign(KeySet::kSlack + (bytes - KeySet::kSlack) * shapes, '\0');
  table_.resize(n * shapes);
  char* at = replacements_.data();
  for (size_t shape = 0; shape < shapes; ++shape) {
    for (KeyId slot = 0; slot < n; ++slot) {
      const std::string_view written = keys_.replacement(idOf[slot]);
      const std::string shaped =
          shape == 0 ? std::string() : WithShape(written, static_cast<CaseShape>(shape));
      const std::string_view replacement = shape == 0 ? written : std::string_view(shaped);
      std::memcpy(at, replacement.data(), replacement.size());
      table_[shape * n + slot] = {at, static_cast<uint32_t>(replacement.size()),
                                  static_cast<uint32_t>(keys_.key(idOf[slot]).size())};
      at += replacement.size();
    }
  }
  if (byteMap_ != nullptr) {
    for (KeyId& k : byteKey_) k = k == kNoKey ? kNoKey : slotOf_[k];
  }
  if (words_) {
    // In sorted order a key's prefixes that are keys come before it, each a prefix of
    // the next: a stack of them, popped down to the ones that are prefixes of the key.
    prefixKey_.assign(n, kNoKey);
    std::vector<KeyId> stack;
    for (KeyId id = 0; id < n; ++id) {
      const std::string_view key = keys_.key(id);
      while (!stack.empty() &&
             key.substr(0, keys_.key(stack.back()).size()) != keys_.key(stack.back())) {
        stack.pop_back();
      }
      if (!stack.empty()) prefixKey_[slotOf_[id]] = slotOf_[stack.back()];
      stack.push_back(id);
    }
  }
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

std::unique_ptr<Matcher> Matcher::Compile(KeySet keys, const MatchOptions& options,
                                          std::string* error) {
  const bool fold = options.ignoreCase || options.keepCase;
  if (fold) {
    std::string why;
    std::optional<KeySet> caseKeys = CaseKeys(keys, options.limits, &why);
    if (!caseKeys) {
      // Not the engine's doing unless one was forced.
      if (error != nullptr) {
        *error = options.engine == Engine::kAuto
                     ? why
                     : std::string(EngineName(options.engine)) + ": " + why;
      }
      return nullptr;
    }
    keys = std::move(*caseKeys);
  }
  keys.Normalize();
  std::unique_ptr<Matcher> m(new Matcher(std::move(keys), options));
  const KeySet& k = m->keys_;
  const Limits& limits = options.limits;
  Plan& plan = m->plan_;
  auto refuse = [&](Engine engine, const std::string& why) {
    if (error != nullptr) *error = std::string(EngineName(engine)) + ": " + why;
    return nullptr;
  };

  const Engine wanted = options.engine;
  const bool mapServes = ByteMap::Serves(k) && !(options.words && HasWordByte(k));
  if (wanted == Engine::kByteMap || (wanted == Engine::kAuto && mapServes)) {
    if (!ByteMap::Serves(k)) {
      return refuse(wanted, "needs every key to be one byte and every replacement at most " +
                                Count(ByteMap::kMaxReplacement, "bytes"));
    }
    if (!mapServes) {
      return refuse(wanted, "cannot tell whole words: a key is a word byte");
    }
    m->byteMap_ = std::make_unique<ByteMap>(k, fold, options.keepCase);
    m->byteKey_.fill(kNoKey);
    for (KeyId id = 0; id < k.size(); ++id) {
      const auto b = static_cast<unsigned char>(k.key(id)[0]);
      m->byteKey_[b] = id;
      if (fold && b >= 'a' && b <= 'z') m->byteKey_[static_cast<unsigned char>(b - 32)] = id;
    }
    plan.engine = Engine::kByteMap;
    plan.reason = Count(k.size(), "keys") + ", all single bytes";
    m->NumberKeys();
    return m;
  }

  if (wanted == Engine::kBackwardDfa || wanted == Engine::kBackwardNfa) {
    const bool dfa = wanted == Engine::kBackwardDfa;
    m->backward_ = ReverseAutomaton::Build(
        k, dfa ? ReverseAutomaton::Form::kDfaOnly : ReverseAutomaton::Form::kNfaOnly,
        limits.longKeyDfaCells, fold);
    if (m->backward_ == nullptr) {
      return refuse(wanted, "the automaton would need more than " +
                                Count(limits.longKeyDfaCells, "cells") + " (" + Shape(k) + ")");
    }
    plan.engine = wanted;
    plan.automatonStates = m->backward_->StateCount();
    plan.reason = Shape(k) + "; " + AutomatonSize(*m->backward_);
    m->NumberKeys();
    return m;
  }

  // The forward walk, forced or chosen.
  std::string why;
  plan.prefilter = ChoosePrefilter(k, options, plan.simd, &why);
  if (plan.prefilter == PrefilterKind::kAuto) return refuse(Engine::kForward, why);
  m->prefilter_ = Prefilter::Build(k, plan.prefilter, plan.simd, fold);
  m->trie_ = std::make_unique<ForwardTrie>(k, limits.trie, fold);
  plan.engine = Engine::kForward;
  const ForwardTrie& trie = *m->trie_;
  plan.trieNodes = trie.NodeCount();
  plan.trieAllDense = trie.AllDense();
  plan.reason = Shape(k) + "; trie of " + Count(trie.NodeCount(), "nodes") + " x " +
                Count(trie.ClassCount(), "byte classes") + ", " +
                Count(trie.DenseRows(), "dense rows");
  if (plan.prefilter == PrefilterKind::kFingerprints) {
    plan.reason += "; " + Count(m->prefilter_.FingerprintCount(), "fingerprints") + " of " +
                   Count(static_cast<size_t>(m->prefilter_.FingerprintLength()), "bytes");
  }
  if (wanted == Engine::kForward) {
    m->NumberKeys();
    return m;
  }

  // Where text is dense with key beginnings, walking from every position re-reads bytes;
  // one backward pass reads each once. That pays when the pass is a DFA small enough to
  // stay in cache, judged on the reversed keys' own automaton (the forward trie's size
  // only says which key sets are worth trying). Long keys need the pass in any case, to
  // keep every input linear in time, as a DFA where it fits or with failure links.
  const bool longKeys = k.MaxKeyLength() > limits.walkBound;
  if (!longKeys && trie.NodeCount() * (trie.ClassCount() + 1) > limits.denseDfaCells) {
    plan.reason += "; no backward automaton: keys of at most " + Count(limits.walkBound, "bytes") +
                   " and a trie too large for a cached DFA";
    m->NumberKeys();
    return m;
  }
  auto backward = ReverseAutomaton::Build(
      k, longKeys ? ReverseAutomaton::Form::kDfaOrNfa : ReverseAutomaton::Form::kDfaOnly,
      longKeys ? limits.longKeyDfaCells : limits.denseDfaCells, fold);
  const bool dense = backward != nullptr && backward->IsDfa() &&
                     backward->DfaCellsNeeded() <= limits.denseDfaCells;
  if (!longKeys && !dense) {
    plan.reason += "; no backward automaton: its DFA would not stay in cache";
    m->NumberKeys();
    return m;
  }
  m->stepsPer16_ = dense ? limits.stepsPer16Dense : limits.stepsPer16Long;
  plan.takeover = backward->IsDfa() ? Engine::kBackwardDfa : Engine::kBackwardNfa;
  plan.automatonStates = backward->StateCount();
  plan.reason += "; backward automaton of " + AutomatonSize(*backward) + " after " +
                 Count(m->stepsPer16_, "walk steps") + " per 16 bytes" +
                 (longKeys ? " (keys over " + Count(limits.walkBound, "bytes") + ")" : "");
  m->backward_ = std::move(backward);
  m->NumberKeys();
  return m;
}

}  // namespace wordgrist
