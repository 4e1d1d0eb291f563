#include "matching/reverse_automaton.h"

#include <algorithm>
#include <cstring>

#include "matching/letter_case.h"

namespace wordgrist {

std::unique_ptr<ReverseAutomaton> ReverseAutomaton::Build(const KeySet& keys, Form form,
                                                          size_t maxDfaCells, bool foldAscii) {
  std::unique_ptr<ReverseAutomaton> a(new ReverseAutomaton(keys.MaxKeyLength()));
  a->LayOutReversedTrie(keys);
  const bool fits = a->DfaCellsNeeded() <= maxDfaCells;
  if (form == Form::kDfaOnly && !fits) return nullptr;
  a->AddFailureLinks();
  if (form != Form::kNfaOnly && fits) a->MakeDfa();
  if (foldAscii) {
    // Only now: the DFA's rows are made per byte class from the keys' own bytes, and no
    // key holds A-Z. From here on they read as a-z, in a DFA step for free.
    a->foldAscii_ = true;
    for (size_t c = 'A'; c <= 'Z'; ++c) a->classOf_[c] = a->classOf_[kAsciiFold[c]];
  }
  return a;
}

void ReverseAutomaton::LayOutReversedTrie(const KeySet& keys) {
  std::vector<unsigned char> reversed(keys.ByteCount());
  std::vector<TrieKey> sorted;
  sorted.reserve(keys.size());
  size_t at = 0;
  for (KeyId id = 0; id < keys.size(); ++id) {
    const std::string_view key = keys.key(id);
    std::reverse_copy(key.begin(), key.end(), reinterpret_cast<char*>(reversed.data() + at));
    sorted.push_back({reversed.data() + at, static_cast<uint32_t>(key.size()), id});
    at += key.size();
  }
  std::sort(sorted.begin(), sorted.end(), [](const TrieKey& a, const TrieKey& b) {
    const int c = std::memcmp(a.bytes, b.bytes, std::min(a.length, b.length));
    return c != 0 ? c < 0 : a.length < b.length;
  });
  nodes_ = LayOutTrie(sorted);
  states_ = nodes_.size();
  bool used[256] = {};
  for (size_t i = 1; i < states_; ++i) used[nodes_[i].label] = true;
  for (size_t c = 0; c < 256; ++c) {
    if (used[c]) classOf_[c] = static_cast<uint8_t>(classes_++);
  }
}

void ReverseAutomaton::AddFailureLinks() {
  // Breadth-first order: a state's failure target is shallower, so it is always done
  // before the state itself.
  fail_.assign(states_, 0);
  for (uint32_t s = 0; s < states_; ++s) {
    const TrieNode& n = nodes_[s];
    for (uint32_t i = 0; i < n.count; ++i) {
      const uint32_t child = n.edges + i;
      uint32_t f = 0;
      if (s != 0) f = Step(fail_[s], nodes_[child].label);
      fail_[child] = f;
      if (nodes_[child].key == kNoKey) nodes_[child].key = nodes_[f].key;
    }
  }
}

void ReverseAutomaton::MakeDfa() {
  // The report in the row and the offsets premultiplied leave a single dependent load
  // per byte.
  const size_t stride = classes_ + 1;
  dfa_.assign(states_ * stride, 0);
  for (uint32_t s = 0; s < states_; ++s) {
    uint32_t* row = dfa_.data() + s * stride;
    row[0] = nodes_[s].key;
    for (size_t c = 0; c < 256; ++c) {
      if (classOf_[c] == 0) continue;
      const uint32_t cls = classOf_[c];
      const uint32_t g = Goto(s, static_cast<unsigned char>(c));
      row[1 + cls] = g != 0 ? static_cast<uint32_t>(g * stride)
                            : (s == 0 ? 0 : dfa_[fail_[s] * stride + 1 + cls]);
    }
  }
  nodes_.clear();
  fail_.clear();
}

void ReverseAutomaton::RenumberKeys(const std::vector<KeyId>& newNumber) {
  auto renumber = [&newNumber](KeyId k) { return k == kNoKey ? kNoKey : newNumber[k]; };
  for (TrieNode& n : nodes_) n.key = renumber(n.key);
  const size_t stride = classes_ + 1;
  for (size_t row = 0; row < dfa_.size(); row += stride) dfa_[row] = renumber(dfa_[row]);
}

uint32_t ReverseAutomaton::Step(uint32_t state, unsigned char c) const {
  for (;;) {
    const uint32_t g = Goto(state, c);
    if (g != 0) return g;
    if (state == 0) return 0;
    state = fail_[state];
  }
}

void ReverseAutomaton::LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                                 KeyId* best) const {
  // Starting this far after end gives every position below end its full lookahead; the
  // state then only depends on the last maxKeyLength_ bytes read.
  const size_t start = std::min(end + maxKeyLength_ - 1, filled);
  if (!dfa_.empty()) {
    LongestAtDfa(text, begin, end, start, best);
    return;
  }
  auto pass = [&](auto byte) {
    uint32_t s = 0;
    for (size_t i = start; i > end; --i) s = Step(s, byte(text[i - 1]));
    for (size_t i = end; i > begin; --i) {
      s = Step(s, byte(text[i - 1]));
      best[i - 1 - begin] = nodes_[s].key;
    }
  };
  if (foldAscii_) {
    pass([](unsigned char c) { return kAsciiFold[c]; });
  } else {
    pass([](unsigned char c) { return c; });
  }
}

void ReverseAutomaton::LongestAtDfa(const unsigned char* text, size_t begin, size_t end,
                                    size_t start, KeyId* best) const {
  const uint32_t* dfa = dfa_.data();
  const uint8_t* classOf = classOf_.data();
  auto next = [&](uint32_t state, size_t i) { return dfa[state + 1 + classOf[text[i]]]; };
  // Each step waits for the one before; four chains over four stretches of the block,
  // each warmed up over the longest key's bytes after its stretch, keep the processor
  // busy while a lookup is on its way. Short blocks go as one chain.
  constexpr size_t kChains = 4;
  const size_t warm = maxKeyLength_ - 1;
  const size_t length = end - begin;
  if (length < kChains * (warm + 64)) {
    uint32_t s = 0;
    for (size_t i = start; i > end; --i) s = next(s, i - 1);
    for (size_t i = end; i > begin; --i) {
      s = next(s, i - 1);
      best[i - 1 - begin] = dfa[s];
    }
    return;
  }
  const size_t piece = length / kChains;
  size_t top[kChains];  // chain j decides [top[j] - piece, top[j]); the last one more
  uint32_t state[kChains] = {};
  for (size_t j = 0; j < kChains; ++j) {
    top[j] = j + 1 < kChains ? begin + (j + 1) * piece : end;
    const size_t from = j + 1 < kChains ? std::min(top[j] + warm, start) : start;
    for (size_t i = from; i > top[j]; --i) state[j] = next(state[j], i - 1);
  }
  for (size_t k = 1; k <= piece; ++k) {
    for (size_t j = 0; j < kChains; ++j) {
      const size_t i = top[j] - k;
      state[j] = next(state[j], i);
      best[i - begin] = dfa[state[j]];
    }
  }
  uint32_t s = state[kChains - 1];
  for (size_t i = top[kChains - 1] - piece; i > begin + (kChains - 1) * piece; --i) {
    s = next(s, i - 1);
    best[i - 1 - begin] = dfa[s];
  }
}

}  // namespace wordgrist
