// Writing and loading compiled images. The layout (docs/compiled-format.md): a header,
// the facts (options, plan, scalars), a table of sections, then the sections, each at an
// offset aligned to 64 bytes, in the host's byte order (the header's byte order mark
// says which).
#include "matching/compiled_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "matching/forward_trie.h"
#include "matching/reverse_automaton.h"

namespace wordgrist {

namespace {

constexpr char kMagic[8] = {'W', 'G', 'D', 'I', 'C', 'T', '\r', '\n'};
constexpr uint32_t kByteOrderMark = 0x01020304;
constexpr uint32_t kOtherByteOrder = 0x04030201;
constexpr size_t kAlign = 64;

constexpr uint32_t kWords = 1, kIgnoreCase = 2, kKeepCase = 4;

struct Header {
  char magic[8];
  uint32_t byteOrder;
  uint32_t version;
  uint64_t fileSize;
  uint64_t checksum;  // over every byte after the header
  uint32_t headerSize;
  uint32_t sectionCount;
};

// Options and scalars; engines are Engine values, a missing takeover kAuto.
struct Facts {
  uint32_t flags;
  uint32_t engine;
  uint32_t takeover;
  uint32_t prefilter;
  uint32_t forcedEngine;
  uint32_t forcedPrefilter;
  uint32_t trieClasses;
  uint32_t trieStates;
  uint32_t automatonClasses;
  uint32_t automatonFold;
  uint64_t keyCount;
  uint64_t stepsPer16;
  uint64_t stepsSlack;
  uint64_t backwardBuffers;
};

using namespace image_section;

constexpr std::array<const char*, kSections> kSectionNames = {"key bytes",
                                                              "key entries",
                                                              "key slots",
                                                              "replacements",
                                                              "match entries",
                                                              "prefix keys",
                                                              "plan",
                                                              "trie classes",
                                                              "trie cells",
                                                              "trie keys",
                                                              "automaton classes",
                                                              "automaton nodes",
                                                              "automaton links",
                                                              "automaton rows"};

struct SectionEntry {
  uint32_t id;
  uint32_t elementSize;
  uint64_t offset;
  uint64_t count;
};

constexpr size_t kTableOffset = sizeof(Header) + sizeof(Facts);
constexpr size_t kFirstSection =
    (kTableOffset + kSections * sizeof(SectionEntry) + kAlign - 1) / kAlign * kAlign;

uint64_t Mix(uint64_t h, uint64_t w) {
  h ^= w * 0xC2B2AE3D27D4EB4Full;
  h = (h << 31) | (h >> 33);
  return h * 0x9E3779B185EBCA87ull;
}

// The payload is summed in slices of this many bytes, each on its own, and the slices'
// sums then in order: a load sums the slices on several threads at once.
constexpr size_t kChecksumSlice = size_t{1} << 20;

// Four lanes of multiply and rotate over 8-byte words: above 10 GB/s a thread, and any
// flipped bit changes it. Fed in pieces, it sums them as the one run of bytes they make.
class SliceSum {
 public:
  void Add(const unsigned char* p, size_t size) {
    total_ += size;
    if (held_ > 0) {
      const size_t take = std::min(size, sizeof(block_) - held_);
      std::memcpy(block_ + held_, p, take);
      held_ += take;
      p += take;
      size -= take;
      if (held_ < sizeof(block_)) return;
      Blocks(block_, sizeof(block_));
      held_ = 0;
    }
    const size_t whole = size / sizeof(block_) * sizeof(block_);
    Blocks(p, whole);
    std::memcpy(block_, p + whole, size - whole);
    held_ = size - whole;
  }
  uint64_t Sum() const {
    uint64_t h = Mix(Mix(Mix(lane_[0], lane_[1]), lane_[2]), lane_[3]) ^ total_;
    for (size_t i = 0; i < held_; ++i) h = Mix(h, block_[i]);
    return h ^ (h >> 29);
  }
  size_t Size() const { return static_cast<size_t>(total_); }

 private:
  // One multiply a word, off each lane's chain of steps (an add and a rotation): the
  // lanes keep up with memory. Each step is one to one in the lane and in the word, so
  // a word that differs leaves its lane different to the end.
  void Blocks(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i += sizeof(block_)) {
      for (int j = 0; j < 4; ++j) {
        uint64_t w;
        std::memcpy(&w, p + i + 8 * j, 8);
        const uint64_t h = lane_[j] + w * 0x9E3779B185EBCA87ull;
        lane_[j] = (h << 29) | (h >> 35);
      }
    }
  }

  uint64_t lane_[4] = {1, 2, 3, 4};
  unsigned char block_[32] = {};
  size_t held_ = 0;
  uint64_t total_ = 0;
};

uint64_t SumOfSlice(const unsigned char* p, size_t size) {
  SliceSum sum;
  sum.Add(p, size);
  return sum.Sum();
}

// The image's sum from its slices' sums, in order.
uint64_t SumOfSlices(const uint64_t* sums, size_t count, uint64_t size) {
  uint64_t h = 5;
  for (size_t i = 0; i < count; ++i) h = Mix(h, sums[i]);
  h = Mix(h, size);
  return h ^ (h >> 31);
}

// The sum of a payload written piece by piece.
class Checksum {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    total_ += size;
    while (size > 0) {
      const size_t take = std::min(size, kChecksumSlice - slice_.Size());
      slice_.Add(p, take);
      p += take;
      size -= take;
      if (slice_.Size() == kChecksumSlice) {
        sums_.push_back(slice_.Sum());
        slice_ = SliceSum();
      }
    }
  }
  uint64_t Sum() const {
    std::vector<uint64_t> sums = sums_;
    if (slice_.Size() > 0) sums.push_back(slice_.Sum());
    return SumOfSlices(sums.data(), sums.size(), total_);
  }

 private:
  SliceSum slice_;
  std::vector<uint64_t> sums_;
  uint64_t total_ = 0;
};

class Reader;

}  // namespace

// The matching classes' tables, for writing them and for reading them in place.
struct ImageAccess {
  using KeyEntryRecord = KeySet::Entry;
  struct Piece {
    const void* data;
    uint32_t elementSize;
    uint64_t count;
  };
  struct Layout {
    Facts facts{};
    std::array<Piece, kSections> pieces{};
  };

  static const ReverseAutomaton* AutomatonOf(const Matcher& m) {
    if (const auto* f = std::get_if<ForwardEngine>(&m.engine_)) return f->takeover.get();
    if (const auto* b = std::get_if<BackwardEngine>(&m.engine_)) return b->automaton.get();
    return nullptr;
  }

  template <class T>
  static Piece Of(const T* data, size_t count) {
    return {data, sizeof(T), count};
  }

  static Layout Lay(const Matcher& m) {
    Layout l;
    Facts& f = l.facts;
    f.flags = (m.words_ ? kWords : 0u) | (m.fold_ ? kIgnoreCase : 0u) | (m.keep_ ? kKeepCase : 0u);
    f.engine = static_cast<uint32_t>(m.plan_.engine);
    f.takeover = static_cast<uint32_t>(m.plan_.takeover.value_or(Engine::kAuto));
    f.prefilter = static_cast<uint32_t>(m.plan_.prefilter);
    f.forcedEngine = static_cast<uint32_t>(m.forcedEngine_);
    f.forcedPrefilter = static_cast<uint32_t>(m.forcedPrefilter_);
    f.keyCount = m.keys_.size();
    f.stepsSlack = m.limits_.stepsSlack;
    f.backwardBuffers = m.limits_.backwardBuffers;
    const KeySet& k = m.keys_;
    l.pieces[kKeyBytes] = Of(k.Bytes(), k.ByteCount());
    l.pieces[kKeyEntries] = Of(k.Entries(), k.size());
    l.pieces[kSlotOf] = Of(m.slotOf_.data(), m.slotOf_.size());
    l.pieces[kReplacements] = Of(m.replacements_.data(), m.replacements_.size());
    l.pieces[kEntries] = Of(m.table_.data(), m.table_.size());
    l.pieces[kPrefixKey] = Of(m.prefixKey_.data(), m.prefixKey_.size());
    l.pieces[kReason] = Of(m.plan_.reason.data(), m.plan_.reason.size());
    if (const auto* fw = std::get_if<ForwardEngine>(&m.engine_)) {
      const ForwardTrie& t = *fw->trie;
      f.stepsPer16 = fw->stepsPer16;
      f.trieClasses = t.classes_;
      f.trieStates = static_cast<uint32_t>(t.states_);
      l.pieces[kTrieClassOf] = Of(t.classOf_.data(), t.classOf_.size());
      // The cells' width is the section's element size.
      l.pieces[kTrieCells] = t.narrow_.empty() ? Of(t.cells_.data(), t.cells_.size())
                                               : Of(t.narrow_.data(), t.narrow_.size());
      l.pieces[kTrieKeys] = Of(t.keyOf_.data(), t.keyOf_.size());
    } else {
      l.pieces[kTrieClassOf] = Of(static_cast<const uint8_t*>(nullptr), 0);
      l.pieces[kTrieCells] = Of(static_cast<const TrieCell*>(nullptr), 0);
      l.pieces[kTrieKeys] = Of(static_cast<const KeyId*>(nullptr), 0);
    }
    if (const ReverseAutomaton* a = AutomatonOf(m)) {
      f.automatonClasses = a->classes_;
      f.automatonFold = a->foldAscii_;
      l.pieces[kAutomatonClassOf] = Of(a->classOf_.data(), a->classOf_.size());
      l.pieces[kAutomatonNodes] = Of(a->nodes_.data(), a->nodes_.size());
      l.pieces[kAutomatonFail] = Of(a->fail_.data(), a->fail_.size());
      l.pieces[kAutomatonDfa] = Of(a->dfa_.data(), a->dfa_.size());
    } else {
      l.pieces[kAutomatonClassOf] = Of(static_cast<const uint8_t*>(nullptr), 0);
      l.pieces[kAutomatonNodes] = Of(static_cast<const TrieNode*>(nullptr), 0);
      l.pieces[kAutomatonFail] = Of(static_cast<const uint32_t*>(nullptr), 0);
      l.pieces[kAutomatonDfa] = Of(static_cast<const uint32_t*>(nullptr), 0);
    }
    return l;
  }

  static std::unique_ptr<Matcher> Load(const unsigned char* data, size_t size,
                                       std::shared_ptr<const void> backing, SimdLevel simd,
                                       std::string* why, const ReadThrough& read,
                                       const RunTasks& run);
  // One section or engine of a load each, in the order a load checks them; false, with
  // the reason given to the reader, at the first fault.
  static bool LoadKeys(Reader& r, size_t n, KeySet* keys);
  static bool LoadSlots(Reader& r, Matcher& m);
  static bool LoadEntries(Reader& r, Matcher& m);
  static bool LoadPrefixKeys(Reader& r, Matcher& m);
  static bool LoadTrie(Reader& r, const Matcher& m, std::unique_ptr<ForwardTrie>* trie);
  static bool LoadAutomaton(Reader& r, const Matcher& m, bool dfa,
                            std::unique_ptr<ReverseAutomaton>* automaton);
  static bool MakeEngine(Reader& r, Matcher& m, SimdLevel simd, std::unique_ptr<ForwardTrie> trie,
                         std::unique_ptr<ReverseAutomaton> automaton);
};

namespace {

// Where each section lies, in the order they are written.
std::array<SectionEntry, kSections> PlaceSections(const ImageAccess::Layout& l,
                                                  uint64_t* fileSize) {
  std::array<SectionEntry, kSections> table{};
  uint64_t at = kFirstSection;
  for (uint32_t s = 0; s < kSections; ++s) {
    const ImageAccess::Piece& p = l.pieces[s];
    table[s] = {s, p.elementSize, at, p.count};
    at += p.count * p.elementSize;
    at = (at + kAlign - 1) / kAlign * kAlign;
  }
  *fileSize = at;
  return table;
}

}  // namespace

uint64_t CompiledImageSize(const Matcher& m) {
  uint64_t size = 0;
  PlaceSections(ImageAccess::Lay(m), &size);
  return size;
}

bool WriteCompiledImage(const Matcher& m,
                        const std::function<bool(const void* data, size_t size)>& write) {
  const ImageAccess::Layout l = ImageAccess::Lay(m);
  uint64_t fileSize = 0;
  const std::array<SectionEntry, kSections> table = PlaceSections(l, &fileSize);
  static const unsigned char kZeros[kAlign] = {};
  // The payload as written, piece by piece, once to sum it and once to write it.
  auto payload = [&](const std::function<bool(const void*, size_t)>& take) {
    uint64_t at = sizeof(Header);
    auto put = [&](const void* p, size_t n) {
      at += n;
      return n == 0 || take(p, n);
    };
    if (!put(&l.facts, sizeof(Facts)) || !put(table.data(), sizeof(table)) ||
        !put(kZeros, kFirstSection - at)) {
      return false;
    }
    for (uint32_t s = 0; s < kSections; ++s) {
      if (!put(l.pieces[s].data, l.pieces[s].count * l.pieces[s].elementSize)) return false;
      const uint64_t end = s + 1 < kSections ? table[s + 1].offset : fileSize;
      if (!put(kZeros, end - at)) return false;
    }
    return true;
  };
  Checksum sum;
  payload([&sum](const void* p, size_t n) {
    sum.Add(p, n);
    return true;
  });
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof(kMagic));
  h.byteOrder = kByteOrderMark;
  h.version = kCompiledImageVersion;
  h.fileSize = fileSize;
  h.checksum = sum.Sum();
  h.headerSize = sizeof(Header);
  h.sectionCount = kSections;
  return write(&h, sizeof(h)) && payload(write);
}

namespace {

// Elements a slice of a check walks: enough that a slice costs far more than handing it
// to a thread, few enough that a large dictionary's tables give every thread some.
constexpr size_t kKeysPerSlice = size_t{1} << 16;
constexpr size_t kNodesPerSlice = size_t{1} << 16;

// The checks of one load: each refusal says what is wrong in one line. A check that
// walks a large table walks it in slices, through run (on several threads, where the
// caller gives them), each slice on its own; its refusal is then that of the first slice
// at fault, the one a walk from the start would have met first.
class Reader {
 public:
  Reader(const unsigned char* data, size_t size, std::string* why, const ReadThrough& read,
         const RunTasks& run)
      : data_(data), size_(size), why_(why), read_(read), run_(run) {}

  // Done with section s, or with bytes [at, at + n) of the image, for now.
  void Through(const unsigned char* at, size_t n) const {
    if (read_) read_(at, n);
  }
  // A section of no elements may name any offset: only its elements are checked.
  void Through(Section s) const {
    const SectionEntry& e = sections_[s];
    if (e.count == 0 || e.elementSize == 0 || e.offset > size_ ||
        e.count > (size_ - e.offset) / e.elementSize) {
      return;
    }
    Through(data_ + e.offset, static_cast<size_t>(e.count * e.elementSize));
  }

  bool Fail(const std::string& what) {
    if (why_ != nullptr) *why_ = what;
    return false;
  }

  // task(0) ... task(count - 1), through run when there is more than one.
  void Run(size_t count, const std::function<void(size_t)>& task) const {
    if (run_ && count > 1) {
      run_(count, task);
      return;
    }
    for (size_t i = 0; i < count; ++i) task(i);
  }

  // check(begin, end) over [0, count) in slices of grain elements, each giving "" or the
  // reason of its first fault. False, with the first slice's reason, at any fault.
  template <class Check>
  bool InSlices(size_t count, size_t grain, Check check) {
    const size_t slices = (count + grain - 1) / grain;
    std::vector<std::string> found(slices);
    Run(slices, [&](size_t s) { found[s] = check(s * grain, std::min(count, (s + 1) * grain)); });
    for (const std::string& f : found) {
      if (!f.empty()) return Fail(f);
    }
    return true;
  }

  bool Header() {
    ::wordgrist::Header h{};
    // What is there of the magic number first: a file of another kind is no truncated one.
    if (std::memcmp(data_, kMagic, std::min(size_, sizeof(kMagic))) != 0) {
      return Fail("not a compiled dictionary (no magic number)");
    }
    if (size_ < sizeof(h)) {
      return Fail("truncated: " + std::to_string(size_) + " bytes, less than a header");
    }
    std::memcpy(&h, data_, sizeof(h));
    if (h.byteOrder == kOtherByteOrder) {
      return Fail("compiled on a machine of the other byte order; compile it again here");
    }
    if (h.byteOrder != kByteOrderMark) return Fail("damaged: the byte order mark is wrong");
    if (h.version != kCompiledImageVersion) {
      return Fail("compiled dictionary version " + std::to_string(h.version) +
                  ", this program reads version " + std::to_string(kCompiledImageVersion) +
                  "; compile it again");
    }
    if (h.headerSize != sizeof(h) || h.sectionCount != kSections) {
      return Fail("damaged: the header's sizes are wrong");
    }
    if (h.fileSize != size_) {
      return Fail(h.fileSize > size_
                      ? "truncated: " + std::to_string(size_) + " bytes of " +
                            std::to_string(h.fileSize)
                      : "damaged: " + std::to_string(size_ - h.fileSize) + " bytes after its end");
    }
    if (size_ < kFirstSection) return Fail("truncated: no room for its section table");
    // Slice by slice, each let go once summed: the sum is what touches the whole image.
    const size_t payload = size_ - sizeof(h);
    const size_t slices = (payload + kChecksumSlice - 1) / kChecksumSlice;
    std::vector<uint64_t> sums(slices);
    Run(slices, [&](size_t i) {
      const unsigned char* at = data_ + sizeof(h) + i * kChecksumSlice;
      const size_t n = std::min(kChecksumSlice, payload - i * kChecksumSlice);
      sums[i] = SumOfSlice(at, n);
      Through(at, n);
    });
    if (SumOfSlices(sums.data(), slices, payload) != h.checksum) {
      return Fail("damaged: the checksum does not match");
    }
    std::memcpy(&facts_, data_ + sizeof(h), sizeof(facts_));
    std::memcpy(sections_.data(), data_ + kTableOffset, sizeof(sections_));
    return true;
  }

  // Section s as count elements of T, each one checked to lie inside the file.
  template <class T>
  bool Take(Section s, const T** at, size_t* count) {
    const SectionEntry& e = sections_[s];
    const std::string name = kSectionNames[s];
    if (e.id != s || e.elementSize != sizeof(T)) return Fail("damaged: the " + name + " entry");
    if (e.offset % kAlign != 0 || e.offset < kFirstSection || e.offset > size_) {
      return Fail("damaged: the " + name + " lie out of bounds");
    }
    if (e.count > (size_ - e.offset) / sizeof(T)) {
      return Fail("damaged: the " + name + " reach past the end");
    }
    *at = reinterpret_cast<const T*>(data_ + e.offset);
    *count = static_cast<size_t>(e.count);
    return true;
  }
  template <class T>
  bool Take(Section s, StoredArray<T>* into) {
    const T* at = nullptr;
    size_t count = 0;
    if (!Take(s, &at, &count)) return false;
    *into = StoredArray<T>::View(count == 0 ? nullptr : at, count);
    return true;
  }
  template <class T, size_t N>
  bool TakeArray(Section s, std::array<T, N>* into) {
    const T* at = nullptr;
    size_t count = 0;
    if (!Take(s, &at, &count)) return false;
    if (count != N) return Fail(std::string("damaged: the ") + kSectionNames[s] + " size");
    std::memcpy(into->data(), at, sizeof(T) * N);
    return true;
  }
  uint32_t ElementSize(Section s) const { return sections_[s].elementSize; }
  bool Empty(Section s) {
    if (sections_[s].count == 0) return true;
    return Fail(std::string("damaged: ") + kSectionNames[s] + " where the engine has none");
  }

  const Facts& facts() const { return facts_; }
  const RunTasks& run() const { return run_; }

 private:
  const unsigned char* data_;
  size_t size_;
  std::string* why_;
  const ReadThrough& read_;
  const RunTasks& run_;
  Facts facts_{};
  std::array<SectionEntry, kSections> sections_{};
};

// Between 1 and 256 byte classes, and every byte's among them.
bool ClassesFit(const std::array<uint8_t, 256>& classOf, size_t classes) {
  if (classes == 0 || classes > 256) return false;
  for (uint8_t c : classOf) {
    if (c >= classes) return false;
  }
  return true;
}

bool KnownEngine(uint32_t e) {
  return e == static_cast<uint32_t>(Engine::kForward) ||
         e == static_cast<uint32_t>(Engine::kBackwardDfa) ||
         e == static_cast<uint32_t>(Engine::kBackwardNfa) ||
         e == static_cast<uint32_t>(Engine::kByteMap);
}

// The checks of a trie laid out breadth first (trie_layout.h): the children of the nodes
// in id order are the ids from 1 on, in order, so each node has one parent before it, no
// walk can loop, and a node's depth is known from where it lies. countOf(id) is node id's
// number of children; children(id, next, &first, &count) checks them, next being the
// first id not yet anyone's child; depth(id, d) is told every node's depth.
//
// Where a slice of nodes begins (the first id not yet a child, and the depth) follows
// from the counts of children before it: they are summed first, slice by slice, and the
// slices are then checked each on its own. The work is a walk of the nodes and a
// second one, whatever the trie.
template <class CountOf, class ChildrenOf, class Depth>
bool BreadthFirst(const Reader& r, size_t count, CountOf countOf, ChildrenOf children,
                  Depth depth) {
  if (count == 0 || count > std::numeric_limits<uint32_t>::max()) return false;
  const size_t slices = (count + kNodesPerSlice - 1) / kNodesPerSlice;
  // nextAt[s]: the first id not yet anyone's child where slice s begins.
  std::vector<uint64_t> nextAt(slices + 1);
  r.Run(slices, [&](size_t s) {
    uint64_t sum = 0;
    const size_t end = std::min(count, (s + 1) * kNodesPerSlice);
    for (size_t id = s * kNodesPerSlice; id < end; ++id) sum += countOf(id);
    nextAt[s + 1] = sum;
  });
  nextAt[0] = 1;
  for (size_t s = 0; s < slices; ++s) nextAt[s + 1] += nextAt[s];
  if (nextAt[slices] != count) return false;
  // levelEnd[d]: the end of the ids at depth d. The root alone is at depth 0; the
  // children of depth d's nodes are depth d + 1. The ends only grow, so one cursor finds
  // them all, reading each node's count at most once.
  std::vector<uint64_t> levelEnd = {1};
  uint64_t at = 0, nextThere = 1;  // the first id not yet a child where at begins
  while (levelEnd.back() < count) {
    const uint64_t end = levelEnd.back();
    if (end / kNodesPerSlice != at / kNodesPerSlice) {
      at = end / kNodesPerSlice * kNodesPerSlice;
      nextThere = nextAt[at / kNodesPerSlice];
    }
    for (; at < end; ++at) nextThere += countOf(static_cast<size_t>(at));
    if (nextThere <= end) return false;  // a node that is no one's child
    levelEnd.push_back(nextThere);
  }
  std::vector<char> fine(slices);
  r.Run(slices, [&](size_t s) {
    const size_t begin = s * kNodesPerSlice, end = std::min(count, begin + kNodesPerSlice);
    auto d = static_cast<uint32_t>(std::upper_bound(levelEnd.begin(), levelEnd.end(), begin) -
                                   levelEnd.begin());
    uint64_t next = nextAt[s];
    for (size_t id = begin; id < end; ++id) {
      if (id == levelEnd[d]) ++d;
      if (id >= next && id != 0) return;  // no parent
      uint64_t first = 0, n = 0;
      if (!children(static_cast<uint32_t>(id), next, &first, &n)) return;
      if (n != 0 && first != next) return;
      next += n;
      if (next > count) return;
      if (!depth(static_cast<uint32_t>(id), d)) return;
    }
    fine[s] = next == nextAt[s + 1];
  });
  return std::all_of(fine.begin(), fine.end(), [](char f) { return f != 0; });
}

}  // namespace

// The key set: sorted, unique, no NUL (the walk stops at the NUL after a buffer), every
// pair inside the bytes with the slack after them.
bool ImageAccess::LoadKeys(Reader& r, size_t n, KeySet* keys) {
  size_t byteCount = 0, entryCount = 0;
  const char* bytes = nullptr;
  const KeySet::Entry* entries = nullptr;
  if (!r.Take(kKeyBytes, &bytes, &byteCount) || !r.Take(kKeyEntries, &entries, &entryCount)) {
    return false;
  }
  if (entryCount != n || byteCount < KeySet::kSlack) return r.Fail("damaged: the key set's sizes");
  const uint64_t room = byteCount - KeySet::kSlack;
  auto inside = [room](const KeySet::Entry& e) {
    return e.keyLength != 0 && e.offset <= room && e.keyLength <= room - e.offset &&
           e.replacementLength <= room - e.offset - e.keyLength;
  };
  auto key = [bytes, entries](size_t i) {
    return std::string_view(bytes + entries[i].offset, entries[i].keyLength);
  };
  struct Lengths {
    size_t longest = 0, shortest = SIZE_MAX;
  };
  std::vector<Lengths> lengths((n + kKeysPerSlice - 1) / kKeysPerSlice);
  const bool fine = r.InSlices(n, kKeysPerSlice, [&](size_t begin, size_t end) -> std::string {
    Lengths l;  // written to its slice's place at the end: slices share cache lines
    for (size_t i = begin; i < end; ++i) {
      if (!inside(entries[i])) return "damaged: key " + std::to_string(i) + " lies out of bounds";
      if (key(i).find('\0') != std::string_view::npos) {
        return "damaged: key " + std::to_string(i) + " holds a NUL";
      }
      // The key before a slice's first is its slice's to refuse when out of bounds.
      if (i > 0 && inside(entries[i - 1]) && !(key(i - 1) < key(i))) {
        return "damaged: the keys are not in order";
      }
      l.longest = std::max<size_t>(l.longest, entries[i].keyLength);
      l.shortest = std::min<size_t>(l.shortest, entries[i].keyLength);
    }
    lengths[begin / kKeysPerSlice] = l;
    return "";
  });
  if (!fine) return false;
  keys->view_ = bytes;
  keys->viewEntries_ = entries;
  keys->viewCount_ = n;
  keys->viewByteCount_ = byteCount;
  keys->maxKeyLength_ = 0;
  keys->minKeyLength_ = SIZE_MAX;
  for (const Lengths& l : lengths) {
    keys->maxKeyLength_ = std::max(keys->maxKeyLength_, l.longest);
    keys->minKeyLength_ = std::min(keys->minKeyLength_, l.shortest);
  }
  return true;
}

// The slots: a numbering of the keys.
bool ImageAccess::LoadSlots(Reader& r, Matcher& m) {
  const size_t n = m.keys_.size();
  if (!r.Take(kSlotOf, &m.slotOf_)) return false;
  if (m.slotOf_.size() != n) return r.Fail("damaged: the key slots' size");
  const std::unique_ptr<std::atomic<uint64_t>[]> taken(new std::atomic<uint64_t>[(n + 63) / 64]());
  const KeyId* slotOf = std::as_const(m.slotOf_).data();
  return r.InSlices(n, kKeysPerSlice, [&](size_t begin, size_t end) -> std::string {
    for (size_t id = begin; id < end; ++id) {
      const KeyId slot = slotOf[id];
      const uint64_t bit = uint64_t{1} << (slot % 64);
      if (slot >= n || (taken[slot / 64].fetch_or(bit, std::memory_order_relaxed) & bit) != 0) {
        return "damaged: the key slots";
      }
    }
    return "";
  });
}

// What a match writes: inside the replacements, with the slack the short copies read.
// Its key's length is what the walks move on by: every shape's the same, and each
// engine's tables are checked against it below (a trie node ends a key of its depth;
// an automaton's state reports none longer than the bytes it has read), so that no
// walk moves past what it matched. Compared in slot order, not with the key set's own
// lengths: that would be a cache miss per key, a third of a large dictionary's load.
bool ImageAccess::LoadEntries(Reader& r, Matcher& m) {
  static_assert(sizeof(KeyEntry) == 16, "the match entries as the image holds them");
  const size_t n = m.keys_.size();
  if (!r.Take(kReplacements, &m.replacements_) || !r.Take(kEntries, &m.table_)) return false;
  const size_t shapes = m.keep_ ? 3 : 1;
  if (m.table_.size() != n * shapes || m.replacements_.size() < KeySet::kSlack) {
    return r.Fail("damaged: the match entries' size");
  }
  const uint64_t room = m.replacements_.size() - KeySet::kSlack;
  const size_t longest = m.keys_.MaxKeyLength();
  const KeyEntry* table = std::as_const(m.table_).data();
  return r.InSlices(m.table_.size(), kKeysPerSlice, [&](size_t begin, size_t end) -> std::string {
    for (size_t i = begin; i < end; ++i) {
      const KeyEntry& e = table[i];
      if (e.offset > room || e.replacementLength > room - e.offset || e.keyLength == 0 ||
          e.keyLength > longest || e.keyLength != table[i % n].keyLength) {
        return "damaged: match entry " + std::to_string(i);
      }
    }
    return "";
  });
}

// With whole words, each key's shorter prefix key: shorter, so the chain ends.
bool ImageAccess::LoadPrefixKeys(Reader& r, Matcher& m) {
  const size_t n = m.keys_.size();
  if (!r.Take(kPrefixKey, &m.prefixKey_)) return false;
  if (m.prefixKey_.size() != (m.words_ ? n : 0)) return r.Fail("damaged: the prefix keys' size");
  const KeyId* prefixKey = std::as_const(m.prefixKey_).data();
  const KeyEntry* table = std::as_const(m.table_).data();
  return r.InSlices(
      m.prefixKey_.size(), kKeysPerSlice, [&](size_t begin, size_t end) -> std::string {
        for (size_t slot = begin; slot < end; ++slot) {
          const KeyId p = prefixKey[slot];
          if (p != kNoKey && (p >= n || table[p].keyLength >= table[slot].keyLength)) {
            return "damaged: prefix key " + std::to_string(slot);
          }
        }
        return "";
      });
}

// The checks of the forward trie's cells (double_array.h), in one pass in the array's
// order, each state after the one it is a child of: every step from a state stays within
// the array, a state is the child of a state before it by a class other than 0 (so no
// walk loops, nor takes the NUL after a buffer), and a state ending a key ends a key of
// its depth. states is told how many cells are states, the root among them. Written with
// few branches: a large trie has millions of cells, and a branch on each would be a
// misprediction every few of them.
template <class Depth>
bool TrieCellsFit(const TrieCell* cells, const KeyId* keyOf, size_t size, size_t classes,
                  size_t longest, const KeyEntry* table, size_t keyCount, size_t* states) {
  std::vector<Depth> depth(size, 0);
  // The root is a cell no state names as its own (its check is free, or it would need a
  // parent before it) and ends no key (a free cell ends none).
  bool fine = true;
  size_t count = 1;
  for (size_t s = 0; fine && s < size; ++s) {
    const TrieCell c = cells[s];
    const KeyId key = keyOf[s];
    const bool ends = (c.base & kKeyEnds) != 0;
    fine &= (c.base & kBaseBits) <= size - classes;
    fine &= ends == (key != kNoKey);
    if (c.check == kFreeCell) {
      fine &= !ends;
      continue;
    }
    ++count;
    // Cells before this one are checked already, the parent's base among them.
    const uint32_t parent = c.check;
    const bool before = parent < s;
    const TrieCell above = cells[before ? parent : 0];
    const size_t parentBase = above.base & kBaseBits;
    fine &= before && (parent == 0 || above.check != kFreeCell);
    fine &= s > parentBase && s - parentBase < classes;
    const size_t d = size_t{depth[before ? parent : 0]} + 1;
    fine &= d <= longest;
    depth[s] = static_cast<Depth>(d);
    const bool known = key < keyCount;
    fine &= !ends || (known && table[known ? key : 0].keyLength == d);
  }
  *states = count;
  return fine;
}

// The same checks of 4-byte cells, and what lets a label stand for the parent's index:
// no two states with children share a base, and none has base 0 (every leaf's). A
// state's parent is the state whose base is the cell's index less its label, which must
// come before it; a cell no state's step can reach as a child is refused. Labels are
// classes other than 0, or kNoLabel on free cells (which hold nothing else) and the root.
// Beside the array, by base, one more than the depth of the state whose base it is (0:
// none yet): both places it is read and written lie near the cell checked, so the pass
// reads in order.
template <class Depth>
bool NarrowTrieCellsFit(const uint32_t* cells, const KeyId* keyOf, size_t size, size_t classes,
                        size_t longest, const KeyEntry* table, size_t keyCount, size_t* states) {
  std::vector<Depth> below(size, 0);
  // The root ends no key.
  const uint32_t rootBase = cells[0] >> kNarrowBaseShift;
  bool fine = rootBase <= size - classes && (cells[0] & kNarrowKeyEnds) == 0 &&
              (cells[0] & kLabelMask) == kNoLabel && keyOf[0] == kNoKey;
  if (fine && rootBase != 0) below[rootBase] = 1;
  size_t count = 1;
  for (size_t s = 1; fine && s < size; ++s) {
    const uint32_t c = cells[s];
    const KeyId key = keyOf[s];
    const uint32_t label = c & kLabelMask;
    const size_t base = c >> kNarrowBaseShift;
    const bool ends = (c & kNarrowKeyEnds) != 0;
    fine &= ends == (key != kNoKey);
    if (label == kNoLabel) {
      fine &= c == kFreeNarrowCell;
      continue;
    }
    ++count;
    // Indices are clamped before use, so that a damaged cell is read past no table.
    const size_t inside = base <= size - classes ? base : 0;
    fine &= label != 0 && label < classes && label <= s && inside == base;
    const size_t d = below[label <= s ? s - label : 0];  // the parent's depth, plus one
    fine &= d != 0 && d <= longest;
    if (inside != 0) {
      fine &= below[inside] == 0;
      below[inside] = static_cast<Depth>(d + 1);
    }
    const bool inTable = key < keyCount;
    fine &= !ends || (inTable && table[inTable ? key : 0].keyLength == d);
  }
  *states = count;
  return fine;
}

bool ImageAccess::LoadTrie(Reader& r, const Matcher& m, std::unique_ptr<ForwardTrie>* trie) {
  const Facts& f = r.facts();
  const size_t n = m.keys_.size();
  const KeyEntry* table = std::as_const(m.table_).data();
  trie->reset(new ForwardTrie());
  ForwardTrie& built = **trie;
  const bool narrow = r.ElementSize(kTrieCells) == sizeof(uint32_t);
  if (!r.TakeArray(kTrieClassOf, &built.classOf_) ||
      !(narrow ? r.Take(kTrieCells, &built.narrow_) : r.Take(kTrieCells, &built.cells_)) ||
      !r.Take(kTrieKeys, &built.keyOf_)) {
    return false;
  }
  built.classes_ = f.trieClasses;
  built.states_ = f.trieStates;
  const ForwardTrie& t = built;
  const size_t classes = t.classes_;
  const size_t size = narrow ? t.narrow_.size() : t.cells_.size();
  // Class 0 is the NUL's, which the walk must never take: it stops at the one after the
  // buffer.
  if (!ClassesFit(t.classOf_, classes) || t.classOf_[0] != 0) {
    return r.Fail("damaged: the trie's byte classes");
  }
  if (size < classes || size > kBaseBits || t.keyOf_.size() != size ||
      (narrow && !NarrowCellsFit(size, classes))) {
    return r.Fail("damaged: the trie's sizes");
  }
  const size_t longest = m.keys_.MaxKeyLength();
  // Depths are kept a byte each where every key has at most 255 bytes, as the word and
  // pairs files allow: the pass then holds a quarter of the array beside it.
  bool fine = false;
  size_t states = 0;
  if (narrow && longest < UINT8_MAX) {
    fine = NarrowTrieCellsFit<uint8_t>(t.narrow_.data(), t.keyOf_.data(), size, classes, longest,
                                       table, n, &states);
  } else if (narrow) {
    fine = NarrowTrieCellsFit<uint32_t>(t.narrow_.data(), t.keyOf_.data(), size, classes, longest,
                                        table, n, &states);
  } else if (longest <= UINT8_MAX) {
    fine = TrieCellsFit<uint8_t>(t.cells_.data(), t.keyOf_.data(), size, classes, longest, table, n,
                                 &states);
  } else {
    fine = TrieCellsFit<uint32_t>(t.cells_.data(), t.keyOf_.data(), size, classes, longest, table,
                                  n, &states);
  }
  if (!fine || states != t.states_) return r.Fail("damaged: the trie's cells");
  return true;
}

bool ImageAccess::LoadAutomaton(Reader& r, const Matcher& m, bool dfa,
                                std::unique_ptr<ReverseAutomaton>* automaton) {
  const Facts& f = r.facts();
  const size_t n = m.keys_.size();
  const KeyEntry* table = std::as_const(m.table_).data();
  auto keyLength = [table](KeyId slot) { return table[slot].keyLength; };
  automaton->reset(new ReverseAutomaton(m.keys_.MaxKeyLength()));
  ReverseAutomaton& built = **automaton;
  if (!r.TakeArray(kAutomatonClassOf, &built.classOf_) || !r.Take(kAutomatonNodes, &built.nodes_) ||
      !r.Take(kAutomatonFail, &built.fail_) || !r.Take(kAutomatonDfa, &built.dfa_)) {
    return false;
  }
  built.classes_ = f.automatonClasses;
  built.foldAscii_ = f.automatonFold != 0;
  const ReverseAutomaton& a = built;
  const size_t classes = a.classes_;
  if (!ClassesFit(a.classOf_, classes)) return r.Fail("damaged: the automaton's byte classes");
  if (!dfa) {
    // The reversed trie with failure links, each to a state before it: the chains end.
    if (!a.dfa_.empty() || a.nodes_.empty() || a.fail_.size() != a.nodes_.size() ||
        a.fail_[0] != 0) {
      return r.Fail("damaged: the automaton's sizes");
    }
    built.states_ = a.nodes_.size();
    const size_t states = a.states_;
    auto countOf = [&a](size_t id) { return a.nodes_[id].count; };
    auto children = [&](uint32_t id, uint64_t, uint64_t* first, uint64_t* count) {
      const TrieNode& node = a.nodes_[id];
      *first = node.edges;
      *count = node.count;
      if (node.dense != 0 || node.edges > states || node.count > states - node.edges) {
        return false;
      }
      for (uint32_t i = 1; i < node.count; ++i) {
        if (a.nodes_[node.edges + i - 1].label >= a.nodes_[node.edges + i].label) return false;
      }
      return true;
    };
    auto depth = [&](uint32_t id, uint32_t d) {
      const TrieNode& node = a.nodes_[id];
      return d <= m.keys_.MaxKeyLength() && (id == 0 || a.fail_[id] < id) &&
             (node.key == kNoKey || (node.key < n && keyLength(node.key) <= d));
    };
    if (!BreadthFirst(r, states, countOf, children, depth)) {
      return r.Fail("damaged: the automaton's states");
    }
    return true;
  }
  // Rows of the report and one premultiplied offset per class, each a row's start. A
  // state is reached after at least as many bytes as it is deep (its fewest steps from
  // the start), and reports no key longer: a match never reaches past the bytes the pass
  // has read.
  const size_t stride = classes + 1;
  const size_t cells = a.dfa_.size();
  if (!a.nodes_.empty() || !a.fail_.empty() || cells == 0 || cells % stride != 0 ||
      cells / stride >= kNoKey) {
    return r.Fail("damaged: the automaton's sizes");
  }
  built.states_ = cells / stride;
  const bool rows = r.InSlices(a.states_, kNodesPerSlice, [&](size_t begin, size_t end) {
    for (size_t row = begin * stride; row < end * stride; row += stride) {
      const KeyId key = a.dfa_[row];
      if (key != kNoKey && key >= n) return std::string("damaged: the automaton's keys");
      for (size_t c = 1; c < stride; ++c) {
        if (a.dfa_[row + c] % stride != 0 || a.dfa_[row + c] >= cells) {
          return std::string("damaged: the automaton's transitions");
        }
      }
    }
    return std::string();
  });
  if (!rows) return false;
  constexpr uint16_t kUnreached = UINT16_MAX;
  std::vector<uint16_t> depth(a.states_, kUnreached);
  std::vector<uint32_t> queue;
  queue.reserve(a.states_);
  depth[0] = 0;
  queue.push_back(0);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t s = queue[head];
    const uint32_t* row = a.dfa_.data() + size_t{s} * stride;
    if (row[0] != kNoKey && keyLength(row[0]) > depth[s]) {
      return r.Fail("damaged: the automaton's keys");
    }
    for (size_t c = 1; c < stride; ++c) {
      const uint32_t t = static_cast<uint32_t>(row[c] / stride);
      if (depth[t] != kUnreached) continue;
      depth[t] = static_cast<uint16_t>(std::min<uint32_t>(depth[s] + 1u, kUnreached - 1u));
      queue.push_back(t);
    }
  }
  return true;
}

bool ImageAccess::MakeEngine(Reader& r, Matcher& m, SimdLevel simd,
                             std::unique_ptr<ForwardTrie> trie,
                             std::unique_ptr<ReverseAutomaton> automaton) {
  Plan& plan = m.plan_;
  const KeySet& k = m.keys_;
  if (automaton != nullptr) plan.automatonStates = automaton->states_;
  switch (plan.engine) {
    case Engine::kForward: {
      ForwardEngine& e = m.engine_.emplace<ForwardEngine>();
      // The prefilter is the processor's: a vector scan only where this one has it.
      plan.simd = simd;
      const bool vector = simd != SimdLevel::kScalar;
      if (plan.prefilter == PrefilterKind::kFingerprints &&
          (!vector ||
           Fingerprints(k, std::min<size_t>(3, k.MinKeyLength()), kMaxFingerprints).empty())) {
        plan.prefilter = PrefilterKind::kFirstBytes;
      }
      if (plan.prefilter == PrefilterKind::kPairs && k.MinKeyLength() < 2) {
        return r.Fail("damaged: the pairs prefilter with a key of one byte");
      }
      if (plan.prefilter == PrefilterKind::kAuto) plan.prefilter = PrefilterKind::kFirstBytes;
      e.prefilter = Prefilter::Build(k, plan.prefilter, simd, m.fold_, r.run());
      plan.trieNodes = trie->NodeCount();
      plan.trieCells = trie->CellCount();
      e.trie = std::move(trie);
      e.takeover = std::move(automaton);
      e.stepsPer16 = r.facts().stepsPer16;
      return true;
    }
    case Engine::kBackwardDfa:
    case Engine::kBackwardNfa:
      m.engine_.emplace<BackwardEngine>().automaton = std::move(automaton);
      return true;
    case Engine::kByteMap:
      if (!ByteMap::Serves(k)) return r.Fail("damaged: a byte map of keys longer than a byte");
      m.engine_.emplace<ByteMapEngine>(k, m.fold_, m.keep_);
      return true;
    case Engine::kAuto:
      break;
  }
  return r.Fail("damaged: unknown engine");
}

std::unique_ptr<Matcher> ImageAccess::Load(const unsigned char* data, size_t size,
                                           std::shared_ptr<const void> backing, SimdLevel simd,
                                           std::string* why, const ReadThrough& read,
                                           const RunTasks& run) {
  Reader r(data, size, why, read, run);
  if (reinterpret_cast<uintptr_t>(data) % kAlign != 0) {
    r.Fail("not aligned in memory");
    return nullptr;
  }
  if (!r.Header()) return nullptr;
  const Facts& f = r.facts();
  auto fail = [&r](const std::string& what) {
    r.Fail(what);
    return nullptr;
  };
  if ((f.flags & ~uint32_t{kWords | kIgnoreCase | kKeepCase}) != 0 ||
      ((f.flags & kKeepCase) != 0 && (f.flags & kIgnoreCase) == 0)) {
    return fail("damaged: unknown options");
  }
  if (!KnownEngine(f.engine) || (f.takeover != 0 && !KnownEngine(f.takeover)) ||
      (f.takeover != 0 && f.engine != static_cast<uint32_t>(Engine::kForward)) ||
      f.prefilter > static_cast<uint32_t>(PrefilterKind::kFirstBytes) ||
      f.forcedEngine > static_cast<uint32_t>(Engine::kByteMap) ||
      f.forcedPrefilter > static_cast<uint32_t>(PrefilterKind::kFirstBytes)) {
    return fail("damaged: unknown engine");
  }
  if (f.keyCount == 0 || f.keyCount >= kNoKey) return fail("damaged: the count of keys");
  const size_t n = static_cast<size_t>(f.keyCount);

  MatchOptions options;
  options.words = (f.flags & kWords) != 0;
  options.ignoreCase = (f.flags & kIgnoreCase) != 0;
  options.keepCase = (f.flags & kKeepCase) != 0;
  options.engine = static_cast<Engine>(f.forcedEngine);
  options.prefilter = static_cast<PrefilterKind>(f.forcedPrefilter);
  options.limits.stepsSlack = f.stepsSlack;
  options.limits.backwardBuffers = static_cast<unsigned>(
      std::min<uint64_t>(f.backwardBuffers, std::numeric_limits<unsigned>::max()));

  KeySet keys;
  if (!LoadKeys(r, n, &keys)) return nullptr;
  std::unique_ptr<Matcher> m(new Matcher(std::move(keys), options));
  m->backing_ = std::move(backing);
  Plan& plan = m->plan_;
  plan.engine = static_cast<Engine>(f.engine);
  if (f.takeover != 0) plan.takeover = static_cast<Engine>(f.takeover);
  plan.prefilter = static_cast<PrefilterKind>(f.prefilter);
  plan.words = options.words;
  plan.ignoreCase = options.ignoreCase;
  plan.keepCase = options.keepCase;
  r.Through(kKeyBytes);
  r.Through(kKeyEntries);

  if (!LoadSlots(r, *m) || !LoadEntries(r, *m)) return nullptr;
  r.Through(kSlotOf);
  r.Through(kEntries);
  r.Through(kReplacements);
  if (!LoadPrefixKeys(r, *m)) return nullptr;
  const char* reason = nullptr;
  size_t reasonLength = 0;
  if (!r.Take(kReason, &reason, &reasonLength)) return nullptr;
  plan.reason.assign(reason, reasonLength);

  std::unique_ptr<ForwardTrie> trie;
  if (plan.engine == Engine::kForward) {
    if (!LoadTrie(r, *m, &trie)) return nullptr;
  } else if (!r.Empty(kTrieClassOf) || !r.Empty(kTrieCells) || !r.Empty(kTrieKeys)) {
    return nullptr;
  }
  r.Through(kTrieCells);
  r.Through(kTrieKeys);

  const bool backward = plan.engine == Engine::kBackwardDfa || plan.engine == Engine::kBackwardNfa;
  std::unique_ptr<ReverseAutomaton> automaton;
  if (backward || plan.takeover.has_value()) {
    const bool dfa = (backward ? plan.engine : *plan.takeover) == Engine::kBackwardDfa;
    if (!LoadAutomaton(r, *m, dfa, &automaton)) return nullptr;
  } else if (!r.Empty(kAutomatonClassOf) || !r.Empty(kAutomatonNodes) || !r.Empty(kAutomatonFail) ||
             !r.Empty(kAutomatonDfa)) {
    return nullptr;
  }
  r.Through(kAutomatonNodes);
  r.Through(kAutomatonFail);
  r.Through(kAutomatonDfa);

  if (!MakeEngine(r, *m, simd, std::move(trie), std::move(automaton))) return nullptr;
  r.Through(data, size);
  return m;
}

uint64_t CompiledImageChecksum(const unsigned char* payload, size_t size) {
  Checksum sum;
  sum.Add(payload, size);
  return sum.Sum();
}

std::unique_ptr<Matcher> LoadCompiledImage(const unsigned char* data, size_t size,
                                           std::shared_ptr<const void> backing, SimdLevel simd,
                                           std::string* why, const ReadThrough& read,
                                           const RunTasks& run) {
  return ImageAccess::Load(data, size, std::move(backing), simd, why, read, run);
}

}  // namespace wordgrist
