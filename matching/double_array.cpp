#include "matching/double_array.h"

#include <algorithm>

namespace wordgrist {

namespace {

// The free cells, as a union of runs: Find(i) is the first free cell from i on. Cells
// past the end are free.
class FreeCells {
 public:
  explicit FreeCells(size_t expected) { next_.reserve(expected); }
  size_t Find(size_t i) {
    size_t root = i;
    while (root < next_.size() && next_[root] != root) root = next_[root];
    // Halve the paths walked, so that a crowded stretch is crossed in one hop next time.
    while (i < next_.size() && next_[i] != i) {
      const size_t up = next_[i];
      next_[i] = static_cast<uint32_t>(root);
      i = up;
    }
    return root;
  }
  bool IsFree(size_t i) const { return i >= next_.size() || next_[i] == i; }
  void Take(size_t i) {
    Grow(i + 2);
    next_[i] = static_cast<uint32_t>(i + 1);
  }
  void Grow(size_t size) {
    for (size_t j = next_.size(); j < size; ++j) next_.push_back(static_cast<uint32_t>(j));
  }

 private:
  std::vector<uint32_t> next_;
};

}  // namespace

bool LayOutDoubleArray(const std::vector<TrieNode>& nodes, const std::array<uint8_t, 256>& classOf,
                       uint32_t classes, uint32_t placementTries, std::vector<TrieCell>& cells,
                       std::vector<KeyId>& keyOf) {
  std::vector<uint32_t> stateOf(nodes.size(), 0);
  // The array ends up a little longer than the nodes are many (a dictionary of words:
  // 232,260 cells for 232,190 nodes), so it is made that long at once rather than grown
  // by halves, each growth a copy.
  const size_t expected = nodes.size() + nodes.size() / 64 + classes + 1;
  FreeCells free(expected);
  free.Take(0);
  size_t end = 1;  // one past the last cell taken
  cells.assign(expected, TrieCell{kFreeCell, 0});
  keyOf.assign(cells.size(), kNoKey);
  // No two states with children share a base, and base 0 is the leaves': what lets a
  // narrow cell's label stand for its parent.
  std::vector<bool> baseTaken(expected, false);
  baseTaken[0] = true;
  auto fits = [&](size_t base, const TrieNode& n) {
    if (base < baseTaken.size() && baseTaken[base]) return false;
    for (uint32_t i = 1; i < n.count; ++i) {
      if (!free.IsFree(base + classOf[nodes[n.edges + i].label])) return false;
    }
    return true;
  };
  auto place = [&](size_t id) {
    const TrieNode& n = nodes[id];
    const uint32_t s = stateOf[id];
    keyOf[s] = n.key;
    if (n.key != kNoKey) cells[s].base |= kKeyEnds;
    if (n.count == 0) return true;
    const size_t first = classOf[nodes[n.edges].label];
    // The first child after its parent and at or past its class, so that the base is a
    // cell index and every child lies after its parent.
    size_t at = free.Find(std::max<size_t>(s + 1, first));
    for (uint32_t tries = 0; !fits(at - first, n); ++tries) {
      // Past the tries, cells from the end on are all free: only a taken base moves it on.
      at = tries < placementTries    ? free.Find(at + 1)
           : tries == placementTries ? std::max({end, size_t{s} + 1, first})
                                     : at + 1;
    }
    const size_t base = at - first;
    if (base + classes > kBaseBits) return false;
    if (base + classes + 1 > cells.size()) {
      const size_t size = std::max(base + classes + 1, cells.size() + cells.size() / 2);
      cells.resize(size, TrieCell{kFreeCell, 0});
      keyOf.resize(size, kNoKey);
    }
    cells[s].base |= static_cast<uint32_t>(base);
    if (base >= baseTaken.size()) {
      baseTaken.resize(std::max(base + 1, baseTaken.size() + baseTaken.size() / 2), false);
    }
    baseTaken[base] = true;
    for (uint32_t i = 0; i < n.count; ++i) {
      const size_t t = base + classOf[nodes[n.edges + i].label];
      cells[t].check = s;
      free.Take(t);
      end = std::max(end, t + 1);
      stateOf[n.edges + i] = static_cast<uint32_t>(t);
    }
    return true;
  };
  // Parents come before their children in the depth-first layout, so each node's state
  // is known when its children are placed.
  for (size_t id = 0; id < nodes.size(); ++id) {
    if (!place(id)) return false;
  }
  // Room for the step from every state by every class, none past the array.
  size_t size = end;
  for (size_t t = 0; t < end; ++t)
    size = std::max<size_t>(size, (cells[t].base & kBaseBits) + classes);
  cells.resize(size, TrieCell{kFreeCell, 0});
  keyOf.resize(size, kNoKey);
  return true;
}

void NarrowDoubleArray(const std::vector<TrieCell>& cells, uint32_t* narrow) {
  for (size_t t = 0; t < cells.size(); ++t) {
    const TrieCell c = cells[t];
    uint32_t label = kNoLabel;
    if (t != 0 && c.check != kFreeCell) {
      label = static_cast<uint32_t>(t) - (cells[c.check].base & kBaseBits);
    }
    narrow[t] = (c.base & kBaseBits) << kNarrowBaseShift |
                ((c.base & kKeyEnds) != 0 ? kNarrowKeyEnds : 0) | label;
  }
}

}  // namespace wordgrist
