#include "conversion/reverse_automaton.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "dictionary/lista.h"

namespace wordgrist {

namespace {

struct ReversedKey {
  std::string bytes;  // the key, last byte first
  uint32_t key;
};

// Every key of the tree, reversed, with its number; depth-first with an explicit stack
// since keys may be 255 bytes deep.
std::vector<ReversedKey> ReversedKeys(const Lista* root, const KeyTable& keys) {
  std::unordered_map<const Lista*, uint32_t> number;
  number.reserve(keys.size());
  for (uint32_t i = 0; i < keys.size(); ++i) number.emplace(keys[i].node, i);
  std::vector<ReversedKey> out;
  out.reserve(keys.size());
  std::string path;
  std::vector<const Lista*> stack;  // stack[d]: the node at depth d being visited
  for (const Lista* top = root; top != nullptr; top = top->Next) {
    stack.assign(1, top);
    path.assign(1, static_cast<char>(top->Char));
    while (!stack.empty()) {
      const Lista* node = stack.back();
      if (node->Text != nullptr) {
        auto it = number.find(node);
        if (it != number.end())
          out.push_back({std::string(path.rbegin(), path.rend()), it->second});
      }
      if (node->Child != nullptr) {
        stack.push_back(node->Child);
        path.push_back(static_cast<char>(node->Child->Char));
        continue;
      }
      // No child: move to the next sibling, climbing while there is none.
      while (!stack.empty()) {
        const Lista* done = stack.back();
        stack.pop_back();
        path.pop_back();
        if (!stack.empty() && done->Next != nullptr) {
          stack.push_back(done->Next);
          path.push_back(static_cast<char>(done->Next->Char));
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace

ReverseAutomaton::ReverseAutomaton(const Lista* root, const KeyTable& keys, size_t maxKeyLength,
                                   size_t maxDfaCells, bool dfaOnly)
    : maxKeyLength_(maxKeyLength) {
  std::vector<ReversedKey> reversed = ReversedKeys(root, keys);
  std::sort(reversed.begin(), reversed.end(), [](const ReversedKey& a, const ReversedKey& b) {
    return std::lexicographical_compare(
        a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });

  // A trie of the sorted reversed keys: first child / next sibling while building.
  struct Building {
    uint32_t firstChild = 0, lastChild = 0, next = 0, key = 0;
    unsigned char label = 0;
  };
  std::vector<Building> b(1);
  std::vector<uint32_t> path{0};
  const std::string* previous = nullptr;
  for (const ReversedKey& r : reversed) {
    size_t common = 0;
    if (previous != nullptr) {
      while (common < previous->size() && common < r.bytes.size() &&
             (*previous)[common] == r.bytes[common]) {
        ++common;
      }
    }
    path.resize(common + 1);
    for (size_t d = common; d < r.bytes.size(); ++d) {
      uint32_t id = static_cast<uint32_t>(b.size());
      b.push_back({});
      b[id].label = static_cast<unsigned char>(r.bytes[d]);
      uint32_t parent = path.back();
      if (b[parent].firstChild == 0)
        b[parent].firstChild = id;
      else
        b[b[parent].lastChild].next = id;
      b[parent].lastChild = id;
      path.push_back(id);
    }
    if (b[path.back()].key == 0) b[path.back()].key = r.key + 1;
    previous = &r.bytes;
  }

  // The states are known now; an automaton wanted only as a DFA stops here if too big.
  size_t n = b.size();
  {
    bool seen[256] = {};
    uint32_t classes = 1;
    for (size_t i = 1; i < n; ++i) {
      if (seen[b[i].label]) continue;
      seen[b[i].label] = true;
      ++classes;
    }
    if (dfaOnly && n * (classes + 1) > maxDfaCells) return;
  }

  // Flatten breadth-first so that the children of a state have consecutive ids.
  std::vector<uint32_t> order{0}, newId(n, 0);
  for (size_t i = 0; i < order.size(); ++i) {
    for (uint32_t c = b[order[i]].firstChild; c != 0; c = b[c].next) {
      newId[c] = static_cast<uint32_t>(order.size());
      order.push_back(c);
    }
  }
  firstChild_.assign(n, 0);
  childCount_.assign(n, 0);
  label_.assign(n, 0);
  outKey_.assign(n, 0);
  fail_.assign(n, 0);
  bool used[256] = {};
  for (size_t i = 0; i < n; ++i) {
    const Building& s = b[order[i]];
    label_[i] = s.label;
    outKey_[i] = s.key;
    if (i > 0) used[s.label] = true;
    if (s.firstChild != 0) firstChild_[i] = newId[s.firstChild];
    for (uint32_t c = s.firstChild; c != 0; c = b[c].next) ++childCount_[i];
  }
  for (size_t c = 0; c < 256; ++c) {
    if (used[c]) classOf_[c] = static_cast<uint8_t>(classes_++);
  }

  // Failure links and the longest key each state reports, in breadth-first order so
  // that a state's failure target is always done before it.
  for (uint32_t s = 0; s < n; ++s) {
    for (uint32_t i = 0; i < childCount_[s]; ++i) {
      uint32_t child = firstChild_[s] + i;
      uint32_t f = 0;
      if (s != 0) {
        uint32_t t = fail_[s];
        for (;;) {
          uint32_t g = Goto(t, label_[child]);
          if (g != 0) {
            f = g;
            break;
          }
          if (t == 0) break;
          t = fail_[t];
        }
      }
      fail_[child] = f;
      if (outKey_[child] == 0) outKey_[child] = outKey_[f];
    }
  }

  // The DFA: one row per state, its reported key first, then for each byte class the
  // next state's row offset. Keeping the report in the row and the offsets
  // premultiplied leaves a single dependent load per byte.
  const size_t stride = classes_ + 1;
  if (n * stride <= maxDfaCells) {
    dfa_.assign(n * stride, 0);
    for (uint32_t s = 0; s < n; ++s) {
      uint32_t* row = dfa_.data() + s * stride;
      row[0] = outKey_[s];
      for (size_t c = 0; c < 256; ++c) {
        if (!used[c]) continue;
        uint32_t cls = classOf_[c];
        uint32_t g = Goto(s, static_cast<unsigned char>(c));
        row[1 + cls] = g != 0 ? static_cast<uint32_t>(g * stride)
                              : (s == 0 ? 0 : dfa_[fail_[s] * stride + 1 + cls]);
      }
    }
    // The DFA holds everything a pass needs.
    for (auto* v : {&firstChild_, &childCount_, &fail_, &outKey_}) std::vector<uint32_t>().swap(*v);
    std::vector<unsigned char>().swap(label_);
  }
}

uint32_t ReverseAutomaton::Goto(uint32_t state, unsigned char c) const {
  uint32_t first = firstChild_[state];
  for (uint32_t i = 0, e = childCount_[state]; i < e; ++i) {
    unsigned char l = label_[first + i];
    if (l >= c) return l == c ? first + i : 0;
  }
  return 0;
}

void ReverseAutomaton::LongestAt(const unsigned char* text, size_t begin, size_t end, size_t filled,
                                 uint32_t* best) const {
  // Starting this far after end gives every position below end its full lookahead; the
  // state then only depends on the last maxKeyLength_ bytes read.
  size_t start = end + maxKeyLength_ - 1 < filled ? end + maxKeyLength_ - 1 : filled;
  if (!dfa_.empty()) {
    LongestAtDfa(text, begin, end, start, best);
    return;
  }
  uint32_t s = 0;
  auto step = [this](uint32_t state, unsigned char c) {
    for (;;) {
      uint32_t g = Goto(state, c);
      if (g != 0) return g;
      if (state == 0) return uint32_t{0};
      state = fail_[state];
    }
  };
  for (size_t i = start; i > end; --i) s = step(s, text[i - 1]);
  for (size_t i = end; i > begin; --i) {
    s = step(s, text[i - 1]);
    best[i - 1 - begin] = outKey_[s];
  }
}

void ReverseAutomaton::LongestAtDfa(const unsigned char* text, size_t begin, size_t end,
                                    size_t start, uint32_t* best) const {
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
