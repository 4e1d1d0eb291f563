// Matcher::Compile: building the engine the plan chose (plan.h), and laying out what
// each match writes in the order the engine numbers its keys.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "matching/matcher.h"

namespace wordgrist {

namespace {

std::string AutomatonSize(const ReverseAutomaton& a) {
  return Count(a.StateCount(), "states") + " x " + Count(a.ClassCount(), "byte classes");
}

}  // namespace

Matcher::Matcher(KeySet keys, const MatchOptions& options)
    : keys_(std::move(keys)),
      limits_(options.limits),
      words_(options.words),
      fold_(options.ignoreCase || options.keepCase),
      keep_(options.keepCase),
      forcedEngine_(options.engine),
      forcedPrefilter_(options.prefilter) {}

std::unique_ptr<Matcher> Matcher::Compile(KeySet keys, const MatchOptions& options,
                                          std::string* error) {
  std::optional<KeySet> engineKeys = KeysForEngines(std::move(keys), options, error);
  if (!engineKeys) return nullptr;
  std::optional<Plan> plan = ChoosePlan(*engineKeys, options, error);
  if (!plan) return nullptr;
  std::unique_ptr<Matcher> m(new Matcher(std::move(*engineKeys), options));
  m->plan_ = std::move(*plan);
  if (!m->Build(options, error)) return nullptr;
  m->NumberKeys();
  return m;
}

bool Matcher::Build(const MatchOptions& options, std::string* error) {
  const KeySet& k = keys_;
  const Limits& limits = options.limits;
  Plan& plan = plan_;
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = Refusal(plan.engine, why);
    return false;
  };
  switch (plan.engine) {
    case Engine::kByteMap:
      engine_.emplace<ByteMapEngine>(k, fold_, keep_);
      return true;
    case Engine::kBackwardDfa:
    case Engine::kBackwardNfa: {
      const bool dfa = plan.engine == Engine::kBackwardDfa;
      auto automaton = ReverseAutomaton::Build(
          k, dfa ? ReverseAutomaton::Form::kDfaOnly : ReverseAutomaton::Form::kNfaOnly,
          limits.longKeyDfaCells, fold_);
      if (automaton == nullptr) {
        return refuse("the automaton would need more than " +
                      Count(limits.longKeyDfaCells, "cells") + " (" + Shape(k) + ")");
      }
      plan.automatonStates = automaton->StateCount();
      plan.reason = Shape(k) + "; " + AutomatonSize(*automaton);
      engine_.emplace<BackwardEngine>().automaton = std::move(automaton);
      return true;
    }
    case Engine::kForward:
      BuildForward(limits);
      return true;
    case Engine::kAuto:
      break;
  }
  return refuse("no engine was chosen");
}

void Matcher::BuildForward(const Limits& limits) {
  const KeySet& k = keys_;
  Plan& plan = plan_;
  ForwardEngine& e = engine_.emplace<ForwardEngine>();
  e.prefilter = Prefilter::Build(k, plan.prefilter, plan.simd, fold_);
  e.trie = std::make_unique<ForwardTrie>(k, limits.trie);
  const ForwardTrie& trie = *e.trie;
  plan.trieNodes = trie.NodeCount();
  plan.trieCells = trie.CellCount();
  plan.reason = Shape(k) + "; trie of " + Count(trie.NodeCount(), "nodes") + " in " +
                Count(trie.CellCount(), "cells") + " x " + Count(trie.ClassCount(), "byte classes");
  if (plan.prefilter == PrefilterKind::kFingerprints) {
    plan.reason += "; " + Count(e.prefilter.FingerprintCount(), "fingerprints") + " of " +
                   Count(static_cast<size_t>(e.prefilter.FingerprintLength()), "bytes");
  }
  if (!plan.tryTakeover) return;
  // The pass pays where it is a DFA small enough to stay in cache, judged on the
  // reversed keys' own automaton (the forward trie's size only says which key sets are
  // worth trying); long keys take it as a DFA where it fits, with failure links beyond.
  if (!plan.longKeys && trie.NodeCount() * (trie.ClassCount() + 1) > limits.denseDfaCells) {
    plan.reason += "; no backward automaton: keys of at most " + Count(limits.walkBound, "bytes") +
                   " and a trie too large for a cached DFA";
    return;
  }
  auto backward = ReverseAutomaton::Build(
      k, plan.longKeys ? ReverseAutomaton::Form::kDfaOrNfa : ReverseAutomaton::Form::kDfaOnly,
      plan.longKeys ? limits.longKeyDfaCells : limits.denseDfaCells, fold_);
  const bool dense = backward != nullptr && backward->IsDfa() &&
                     backward->DfaCellsNeeded() <= limits.denseDfaCells;
  if (!plan.longKeys && !dense) {
    plan.reason += "; no backward automaton: its DFA would not stay in cache";
    return;
  }
  e.stepsPer16 = dense ? limits.stepsPer16Dense : limits.stepsPer16Long;
  plan.takeover = backward->IsDfa() ? Engine::kBackwardDfa : Engine::kBackwardNfa;
  plan.automatonStates = backward->StateCount();
  plan.reason += "; backward automaton of " + AutomatonSize(*backward) + " after " +
                 Count(e.stepsPer16, "walk steps") + " per 16 bytes" +
                 (plan.longKeys ? " (keys over " + Count(limits.walkBound, "bytes") + ")" : "");
  e.takeover = std::move(backward);
}

void Matcher::NumberKeys() {
  const size_t n = keys_.size();
  slotOf_ = std::visit([n](auto& e) { return e.NumberKeys(n); }, engine_);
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
  std::vector<KeyEntry> table(n * shapes);
  char* const start = replacements_.data();
  char* at = start;
  for (size_t shape = 0; shape < shapes; ++shape) {
    for (KeyId slot = 0; slot < n; ++slot) {
      const std::string_view written = keys_.replacement(idOf[slot]);
      const std::string shaped =
          shape == 0 ? std::string() : WithShape(written, static_cast<CaseShape>(shape));
      const std::string_view replacement = shape == 0 ? written : std::string_view(shaped);
      std::memcpy(at, replacement.data(), replacement.size());
      table[shape * n + slot] = {static_cast<uint64_t>(at - start),
                                 static_cast<uint32_t>(replacement.size()),
                                 static_cast<uint32_t>(keys_.key(idOf[slot]).size())};
      at += replacement.size();
    }
  }
  table_ = std::move(table);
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

}  // namespace wordgrist
