// Compiled images (matching/compiled_image.h): a matcher written and mapped back converts
// as the one compiled from the keys, through every engine configuration, and an image
// that is truncated, damaged, of another version or byte order, or inconsistent in an
// offset or a state index (with its checksum mended, as a hostile file would have it) is
// refused with its reason.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "matching/compiled_image.h"
#include "matching/matcher.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/in_memory.h"

namespace wordgrist {
namespace {

// The layout of docs/compiled-format.md, as a tool outside the program would read it.
constexpr size_t kByteOrderAt = 8, kVersionAt = 12, kChecksumAt = 24, kHeaderSize = 40;
constexpr size_t kEngineAt = 44, kFlagsAt = 40, kKeyCountAt = 80, kSectionTableAt = 112;
constexpr size_t kTrieClassesAt = 64, kTrieStatesAt = 68;
// A trie cell: its check (4 bytes), then its base (4), whose top bit says a key ends there.
constexpr size_t kCheck = 0, kBase = 4;
constexpr uint32_t kFreeCell = UINT32_MAX, kKeyEnds = uint32_t{1} << 31;
constexpr size_t kSectionEntrySize = 24;
using namespace image_section;
using SectionId = Section;
constexpr int kSectionCount = kSections;

template <class T>
T Get(const std::string& image, size_t at) {
  T v;
  std::memcpy(&v, image.data() + at, sizeof(T));
  return v;
}
template <class T>
void Put(std::string& image, size_t at, T v) {
  std::memcpy(image.data() + at, &v, sizeof(T));
}

size_t SectionField(SectionId s, size_t field) {
  return kSectionTableAt + static_cast<size_t>(s) * kSectionEntrySize + field;
}
uint64_t OffsetOf(const std::string& image, SectionId s) {
  return Get<uint64_t>(image, SectionField(s, 8));
}
uint64_t CountOf(const std::string& image, SectionId s) {
  return Get<uint64_t>(image, SectionField(s, 16));
}
// Where element i of section s lies.
size_t At(const std::string& image, SectionId s, size_t i) {
  return OffsetOf(image, s) + i * Get<uint32_t>(image, SectionField(s, 4));
}

uint32_t Check(const std::string& image, size_t t) {
  return Get<uint32_t>(image, At(image, kTrieCells, t) + kCheck);
}
uint32_t Base(const std::string& image, size_t t) {
  return Get<uint32_t>(image, At(image, kTrieCells, t) + kBase);
}
// State t made to end no key, as the trie may have it: a key it never reports.
void EndNoKey(std::string& image, size_t t) {
  Put(image, At(image, kTrieKeys, t), kNoKey);
  Put(image, At(image, kTrieCells, t) + kBase, Base(image, t) & ~kKeyEnds);
}
// The states of t's subtree made to end no key.
void EndNoKeyBelow(std::string& image, size_t t) {
  EndNoKey(image, t);
  for (size_t c = t + 1; c < CountOf(image, kTrieCells); ++c) {
    if (Check(image, c) == t) EndNoKeyBelow(image, c);
  }
}
// How many steps state t is from the root.
size_t DepthOf(const std::string& image, size_t t) {
  size_t d = 0;
  for (; t != 0 && d <= CountOf(image, kTrieCells); ++d) t = Check(image, t);
  return d;
}
// The first state after the root for which pick(image, state) holds, in cells of either
// width (a 4-byte cell is a state unless its low byte is 0xFF).
template <class Pick>
size_t FirstState(const std::string& image, Pick pick) {
  const bool narrow = Get<uint32_t>(image, SectionField(kTrieCells, 4)) == 4;
  for (size_t t = 1; t < CountOf(image, kTrieCells); ++t) {
    const bool state = narrow ? (Get<uint32_t>(image, At(image, kTrieCells, t)) & 0xFF) != 0xFF
                              : Check(image, t) != kFreeCell;
    if (state && pick(image, t)) return t;
  }
  ADD_FAILURE() << "no such state";
  return 1;
}

// A 4-byte trie cell: its children's base (23 bits), a bit for a key ending there, and
// its label (8 bits), the class its parent reaches it by; free cells and the root hold
// label 0xFF and nothing else.
constexpr uint32_t kNoLabel = 0xFF, kNarrowKeyEnds = 0x100;
constexpr int kNarrowBaseShift = 9;
uint32_t Narrow(const std::string& image, size_t t) {
  return Get<uint32_t>(image, At(image, kTrieCells, t));
}
uint32_t LabelOf(const std::string& image, size_t t) {
  return Narrow(image, t) & 0xFF;
}
uint32_t NarrowBase(const std::string& image, size_t t) {
  return Narrow(image, t) >> kNarrowBaseShift;
}
void PutNarrow(std::string& image, size_t t, uint32_t base, uint32_t label) {
  Put(image, At(image, kTrieCells, t),
      base << kNarrowBaseShift | (Narrow(image, t) & kNarrowKeyEnds) | label);
}
// State t of a narrow array made to end no key.
void EndNoNarrowKey(std::string& image, size_t t) {
  Put(image, At(image, kTrieKeys, t), kNoKey);
  Put(image, At(image, kTrieCells, t), Narrow(image, t) & ~kNarrowKeyEnds);
}
// The state whose children t is among.
size_t NarrowParent(const std::string& image, size_t t) {
  for (size_t p = 0; p < t; ++p) {
    if ((p == 0 || LabelOf(image, p) != kNoLabel) && NarrowBase(image, p) != 0 &&
        NarrowBase(image, p) + LabelOf(image, t) == t) {
      return p;
    }
  }
  ADD_FAILURE() << "no parent of " << t;
  return 0;
}
size_t NarrowDepth(const std::string& image, size_t t) {
  size_t d = 0;
  for (; t != 0 && d <= CountOf(image, kTrieCells); ++d) t = NarrowParent(image, t);
  return d;
}
void MendChecksum(std::string& image) {
  Put(image, kChecksumAt,
      CompiledImageChecksum(reinterpret_cast<const unsigned char*>(image.data()) + kHeaderSize,
                            image.size() - kHeaderSize));
}

std::string ImageOf(const Matcher& m) {
  std::string image;
  EXPECT_TRUE(WriteCompiledImage(m, [&image](const void* p, size_t n) {
    image.append(static_cast<const char*>(p), n);
    return true;
  }));
  EXPECT_EQ(image.size(), CompiledImageSize(m));
  return image;
}

// The image copied to memory aligned as a mapping is, which the matcher keeps; at, when
// given, is told where.
std::unique_ptr<Matcher> Load(const std::string& image, std::string* why,
                              const unsigned char** at = nullptr) {
  const size_t room = (image.size() + 63) / 64 * 64 + 64;
  std::shared_ptr<unsigned char> memory(static_cast<unsigned char*>(std::aligned_alloc(64, room)),
                                        std::free);
  std::memcpy(memory.get(), image.data(), image.size());
  const unsigned char* data = memory.get();
  if (at != nullptr) *at = data;
  return LoadCompiledImage(data, image.size(), std::move(memory), BestSimdLevel(), why);
}

// "" when the loaded matcher converts and finds the longest keys as the compiled one does.
std::string Compare(const Matcher& compiled, const Matcher& loaded, const std::string& input) {
  if (loaded.plan().engine != compiled.plan().engine ||
      loaded.plan().takeover != compiled.plan().takeover ||
      loaded.WholeWords() != compiled.WholeWords() ||
      loaded.IgnoresCase() != compiled.IgnoresCase() ||
      loaded.KeepsCase() != compiled.KeepsCase() ||
      loaded.MaxKeyLength() != compiled.MaxKeyLength()) {
    return "the plan or options differ: " + loaded.plan().Describe() + " against " +
           compiled.plan().Describe();
  }
  for (size_t fill : {size_t{0}, size_t{7}, size_t{100}}) {
    for (bool pauses : {false, true}) {
      const model::Replaced want = ConvertInMemory(compiled, input, fill, pauses);
      const model::Replaced got = ConvertInMemory(loaded, input, fill, pauses);
      const std::string problem = Difference(got.output, want.output);
      if (!problem.empty()) return "fill " + std::to_string(fill) + ": " + problem;
      if (got.replacements != want.replacements) return "replacements counted differ";
    }
  }
  std::vector<unsigned char> text(input.begin(), input.end());
  text.resize(input.size() + kBufferSlack, 0);
  // Where the walk hands buffers to the backward automaton shows in the state it leaves.
  ConvertState wantState, gotState;
  MemorySink wantOut, gotOut;
  compiled.Convert(text.data(), input.size(), false, wantOut, wantState);
  loaded.Convert(text.data(), input.size(), false, gotOut, gotState);
  if (wantState.backwardBuffers != gotState.backwardBuffers) {
    return "the walk hands over to the automaton elsewhere";
  }
  std::vector<KeyId> want(input.size() + 1), got(input.size() + 1);
  compiled.LongestAt(text.data(), 0, input.size(), input.size(), kNoByte, want.data());
  loaded.LongestAt(text.data(), 0, input.size(), input.size(), kNoByte, got.data());
  if (want != got) return "LongestAt differs";
  return "";
}

// Every configuration, with and without whole words, on random cases: the engines that
// were loaded, by name (a takeover after a '+').
std::set<std::string> RoundTrips(LetterCase letter) {
  std::set<std::string> engines;
  for (bool words : {false, true}) {
    for (const EngineConfiguration& e : EngineConfigurations(words, letter)) {
      for (uint64_t seed = 0; seed < 40; ++seed) {
        const size_t maxKey = seed < 15 ? 4 : seed < 30 ? 16 : 255;
        const RandomCase c = MakeRandomCase(seed, maxKey, seed % 3 == 0 ? 40 : 300, {7, 100});
        std::string why;
        auto compiled = Matcher::Compile(KeysOf(c.dictionary), e.options, &why);
        if (compiled == nullptr) continue;  // an engine forced on keys it cannot serve
        const std::string image = ImageOf(*compiled);
        const unsigned char* at = nullptr;
        auto loaded = Load(image, &why, &at);
        const std::string label = e.name + ", case " + std::to_string(seed) + ": ";
        EXPECT_NE(loaded, nullptr) << label << why;
        if (loaded == nullptr) return engines;
        const Plan& plan = loaded->plan();
        engines.insert(std::string(EngineName(plan.engine)) +
                       (plan.takeover ? "+" + std::string(EngineName(*plan.takeover)) : ""));
        EXPECT_EQ(Compare(*compiled, *loaded, c.input), "") << label;
        // Everything there is to write was read back: written again, the same bytes.
        EXPECT_EQ(ImageOf(*loaded), image) << label;
        // Read in place: the keys and what a match writes are the image's own bytes.
        const auto* key = reinterpret_cast<const unsigned char*>(loaded->keys().key(0).data());
        const auto* written =
            reinterpret_cast<const unsigned char*>(loaded->Replacement(loaded->Entry(0)));
        EXPECT_TRUE(key >= at && key < at + image.size()) << label;
        EXPECT_TRUE(written >= at && written < at + image.size()) << label;
        if (::testing::Test::HasFailure()) return engines;
      }
    }
  }
  return engines;
}

const std::set<std::string> kEveryEngine = {
    "forward",      "forward+backward-dfa", "forward+backward-nfa",
    "backward-dfa", "backward-nfa",         "bytemap"};

TEST(CompiledImage, ConvertsAsTheKeysItWasCompiledFrom) {
  EXPECT_EQ(RoundTrips(LetterCase::kExact), kEveryEngine);
}
TEST(CompiledImage, ConvertsAsTheKeysItWasCompiledFromIgnoringCase) {
  EXPECT_EQ(RoundTrips(LetterCase::kIgnore), kEveryEngine);
}
TEST(CompiledImage, ConvertsAsTheKeysItWasCompiledFromKeepingCase) {
  EXPECT_EQ(RoundTrips(LetterCase::kKeep), kEveryEngine);
}

// The images the damage is done to: each engine's tables, and the sections only some have.
struct Sample {
  std::string image;
  size_t keys;
};
// The forward ones have 8-byte trie cells but for kForwardNarrow's 4-byte ones.
enum SampleKind {
  kForward,
  kForwardSpread,
  kForwardNarrow,
  kBackwardNfa,
  kWholeWords,
  kKeepCase,
  kSampleCount
};

const Sample& SampleOf(SampleKind kind) {
  static const std::vector<Sample> samples = [] {
    const model::Dictionary dictionary = {
        {"colour", "color"}, {"col", "c"}, {"centre", "center"}, {"cent", "¢"}, {"ab", "x"}};
    std::vector<Sample> out;
    for (int k = 0; k < kSampleCount; ++k) {
      MatchOptions o;
      o.simd = SimdLevel::kScalar;
      if (k == kForwardSpread) {
        o.engine = Engine::kForward;
        o.limits.trie.placementTries = 0;
      }
      if (k != kForwardNarrow) o.limits.trie.mostNarrowCells = 0;
      if (k == kBackwardNfa) o.engine = Engine::kBackwardNfa;
      o.words = k == kWholeWords;
      o.ignoreCase = o.keepCase = k == kKeepCase;
      std::string why;
      auto m = Matcher::Compile(KeysOf(dictionary), o, &why);
      EXPECT_NE(m, nullptr) << why;
      out.push_back({ImageOf(*m), m->keys().size()});
    }
    return out;
  }();
  return samples[kind];
}

TEST(CompiledImage, RefusesWhatItDidNotWrite) {
  struct Case {
    const char* name;
    SampleKind sample;
    std::function<void(std::string&)> damage;
    bool mend;  // the checksum mended after the damage, as a hostile file has it
    const char* why;
  };
  auto field = [](size_t at, auto value) {
    return [at, value](std::string& image) { Put(image, at, value); };
  };
  auto element = [](SectionId s, size_t i, size_t within, auto value) {
    return [=](std::string& image) { Put(image, At(image, s, i) + within, value); };
  };
  // TrieNode: edges (4 bytes), key (4), count (2), label (1), dense (1).
  constexpr size_t kEdges = 0;
  const std::vector<Case> cases = {
      {"empty", kForward, [](std::string& i) { i.clear(); }, false, "truncated"},
      {"no magic number", kForward, field(0, uint8_t{'X'}), false, "no magic number"},
      {"the other byte order", kForward, field(kByteOrderAt, uint32_t{0x04030201}), false,
       "other byte order"},
      {"another version", kForward, field(kVersionAt, uint32_t{2}), false,
       "version 2, this program reads version 5"},
      {"a flipped checksum bit", kForward,
       [](std::string& i) { i[kChecksumAt + 3] = static_cast<char>(i[kChecksumAt + 3] ^ 4); },
       false, "checksum does not match"},
      {"a flipped payload bit", kForward,
       [](std::string& i) { i[i.size() / 2] = static_cast<char>(i[i.size() / 2] ^ 1); }, false,
       "checksum does not match"},
      {"bytes after its end", kForward, [](std::string& i) { i.append(64, '\0'); }, false,
       "bytes after its end"},
      {"an unknown engine", kForward, field(kEngineAt, uint32_t{9}), true, "unknown engine"},
      {"--keep-case without -i", kForward, field(kFlagsAt, uint32_t{4}), true, "unknown options"},
      {"no keys", kForward, field(kKeyCountAt, uint64_t{0}), true, "count of keys"},
      {"a section past the end", kForward,
       [](std::string& i) { Put(i, SectionField(kTrieCells, 8), uint64_t{i.size() + 64}); }, true,
       "trie cells lie out of bounds"},
      {"a section not aligned", kForward,
       [](std::string& i) { Put(i, SectionField(kKeyBytes, 8), OffsetOf(i, kKeyBytes) + 8); }, true,
       "key bytes lie out of bounds"},
      {"a section reaching past the end", kForward,
       field(SectionField(kTrieKeys, 16), uint64_t{1} << 60), true, "trie keys reach past"},
      {"a section of another element size", kForward, field(SectionField(kSlotOf, 4), uint32_t{8}),
       true, "the key slots entry"},
      {"a key out of bounds", kForward, element(kKeyEntries, 1, 0, uint64_t{1} << 40), true,
       "key 1 lies out of bounds"},
      {"a key holding a NUL", kForward, element(kKeyBytes, 0, 0, uint8_t{0}), true,
       "key 0 holds a NUL"},
      {"keys out of order", kForward,
       [](std::string& i) {
         const size_t first = At(i, kKeyEntries, 0), second = At(i, kKeyEntries, 1);
         i.replace(second, 16, i.substr(first, 16));
       },
       true, "not in order"},
      {"two keys in one slot", kForward,
       [](std::string& i) { Put(i, At(i, kSlotOf, 1), Get<uint32_t>(i, At(i, kSlotOf, 0))); }, true,
       "the key slots"},
      {"a match entry out of bounds", kForward, element(kEntries, 2, 0, uint64_t{1} << 33), true,
       "match entry 2"},
      {"a match entry of the wrong key length", kForward,
       [](std::string& i) {
         const size_t at = At(i, kEntries, 0) + 12;
         Put(i, at, Get<uint32_t>(i, at) + 1);
       },
       true, "the trie's cells"},
      {"a shape's entry of another key length", kKeepCase,
       [](std::string& i) {
         const size_t at = At(i, kEntries, CountOf(i, kEntries) - 1) + 12;
         Put(i, at, Get<uint32_t>(i, at) - 1);
       },
       true, "match entry"},
      {"a match entry longer than every key", kKeepCase,
       [](std::string& i) { Put(i, At(i, kEntries, 0) + 12, uint32_t{300}); }, true,
       "match entry 0"},
      {"a byte class out of range", kForward, element(kTrieClassOf, 'c', 0, uint8_t{250}), true,
       "the trie's byte classes"},
      {"a class for the NUL", kForward, element(kTrieClassOf, 0, 0, uint8_t{1}), true,
       "the trie's byte classes"},
      {"fewer keys than cells", kForward, field(SectionField(kTrieKeys, 16), uint64_t{3}), true,
       "the trie's sizes"},
      {"the root a child", kForward, element(kTrieCells, 0, kCheck, uint32_t{0}), true,
       "the trie's cells"},
      {"the root ending a key", kForward,
       [](std::string& i) { Put(i, At(i, kTrieCells, 0) + kBase, Base(i, 0) | kKeyEnds); }, true,
       "the trie's cells"},
      {"a base past the array", kForwardSpread,
       [](std::string& i) {
         // The last state has no children, whose checks would tell; a step from it would
         // read past the array.
         size_t s = CountOf(i, kTrieCells) - 1;
         while (Check(i, s) == kFreeCell) --s;
         Put(i, At(i, kTrieCells, s) + kBase,
             static_cast<uint32_t>(CountOf(i, kTrieCells) - 1) | (Base(i, s) & kKeyEnds));
       },
       true, "the trie's cells"},
      {"a loop", kForwardSpread,
       [](std::string& i) {
         // A state of depth one that ends no key is made the child, by class 1, of a leaf
         // of its own subtree: a walk would go round for ever.
         const size_t top = FirstState(i, [](const std::string& j, size_t t) {
           return Check(j, t) == 0 && (Base(j, t) & kKeyEnds) == 0;
         });
         size_t leaf = top;
         for (bool down = true; down;) {
           down = false;
           for (size_t t = leaf + 1; t < CountOf(i, kTrieCells) && !down; ++t) {
             if (Check(i, t) == leaf) leaf = t, down = true;
           }
         }
         ASSERT_GT(leaf, top);
         Put(i, At(i, kTrieCells, top) + kCheck, static_cast<uint32_t>(leaf));
         Put(i, At(i, kTrieCells, leaf) + kBase,
             static_cast<uint32_t>(top - 1) | (Base(i, leaf) & kKeyEnds));
       },
       true, "the trie's cells"},
      {"a child of a free cell", kForwardSpread,
       [](std::string& i) {
         // A state after a free cell, within a class of it and of the array's end, is
         // given the free cell as its parent. Its subtree ends no key: the keys' lengths
         // would tell otherwise.
         const uint32_t classes = Get<uint32_t>(i, kTrieClassesAt);
         size_t free = 1;
         while (Check(i, free) != kFreeCell) ++free;
         const size_t s = FirstState(i, [free, classes](const std::string& j, size_t t) {
           return t > free && t - 1 + classes <= CountOf(j, kTrieCells);
         });
         EndNoKeyBelow(i, s);
         Put(i, At(i, kTrieCells, s) + kCheck, static_cast<uint32_t>(free));
         Put(i, At(i, kTrieCells, free) + kBase, static_cast<uint32_t>(s - 1));
       },
       true, "the trie's cells"},
      {"a state deeper than the longest key", kForwardSpread,
       [](std::string& i) {
         // A state after a leaf as deep as the longest key, and within the classes of a
         // base that fits, is made the leaf's child; its subtree ends no key.
         const size_t longest = 6;  // "centre", "colour"
         const uint32_t classes = Get<uint32_t>(i, kTrieClassesAt);
         const size_t most = CountOf(i, kTrieCells) - classes;  // the largest base
         const size_t leaf =
             FirstState(i, [](const std::string& j, size_t t) { return DepthOf(j, t) == longest; });
         const size_t later =
             FirstState(i, [leaf](const std::string&, size_t t) { return t > leaf; });
         const size_t base = std::min(most, later - 1);
         EndNoKeyBelow(i, later);
         Put(i, At(i, kTrieCells, later) + kCheck, static_cast<uint32_t>(leaf));
         Put(i, At(i, kTrieCells, leaf) + kBase, static_cast<uint32_t>(base) | kKeyEnds);
       },
       true, "the trie's cells"},
      {"a child by class 0", kForwardSpread,
       [](std::string& i) {
         // A state's parent given the state itself as its base, which stays within the
         // array: the NUL's class would lead there.
         const size_t s = FirstState(i, [](const std::string& j, size_t t) {
           return t + Get<uint32_t>(j, kTrieClassesAt) <= CountOf(j, kTrieCells);
         });
         const uint32_t parent = Check(i, s);
         Put(i, At(i, kTrieCells, parent) + kBase,
             static_cast<uint32_t>(s) | (Base(i, parent) & kKeyEnds));
       },
       true, "the trie's cells"},
      {"a child past the classes", kForwardSpread,
       [](std::string& i) {
         // A state's parent's base moved back so far that no class leads to the state.
         const uint32_t classes = Get<uint32_t>(i, kTrieClassesAt);
         const size_t s =
             FirstState(i, [classes](const std::string&, size_t t) { return t >= classes; });
         const uint32_t parent = Check(i, s);
         Put(i, At(i, kTrieCells, parent) + kBase,
             static_cast<uint32_t>(s - classes) | (Base(i, parent) & kKeyEnds));
       },
       true, "the trie's cells"},
      {"a key bit without a key", kForwardSpread,
       [](std::string& i) {
         const size_t s = FirstState(
             i, [](const std::string& j, size_t t) { return (Base(j, t) & kKeyEnds) == 0; });
         Put(i, At(i, kTrieCells, s) + kBase, Base(i, s) | kKeyEnds);
       },
       true, "the trie's cells"},
      {"a key without its bit", kForwardSpread,
       [](std::string& i) {
         const size_t s = FirstState(
             i, [](const std::string& j, size_t t) { return (Base(j, t) & kKeyEnds) != 0; });
         Put(i, At(i, kTrieCells, s) + kBase, Base(i, s) & ~kKeyEnds);
       },
       true, "the trie's cells"},
      {"a free cell ending a key", kForwardSpread,
       [](std::string& i) {
         for (size_t t = 1;; ++t) {
           if (Check(i, t) != kFreeCell) continue;
           Put(i, At(i, kTrieCells, t) + kBase, Base(i, t) | kKeyEnds);
           Put(i, At(i, kTrieKeys, t), uint32_t{0});
           return;
         }
       },
       true, "the trie's cells"},
      {"a trie key of another length", kForwardSpread,
       [](std::string& i) {
         // The first state that ends a key reports the longest key instead.
         const size_t s = FirstState(
             i, [](const std::string& j, size_t t) { return (Base(j, t) & kKeyEnds) != 0; });
         uint32_t longest = 0, length = 0;
         for (uint32_t k = 0; k < CountOf(i, kEntries); ++k) {
           const uint32_t l = Get<uint32_t>(i, At(i, kEntries, k) + 12);
           if (l > length) length = l, longest = k;
         }
         Put(i, At(i, kTrieKeys, s), longest);
       },
       true, "the trie's cells"},
      {"a trie key out of range", kForwardSpread,
       [](std::string& i) {
         const size_t s = FirstState(
             i, [](const std::string& j, size_t t) { return (Base(j, t) & kKeyEnds) != 0; });
         Put(i, At(i, kTrieKeys, s), uint32_t{77});
       },
       true, "the trie's cells"},
      {"4-byte cells of another width", kForwardNarrow,
       field(SectionField(kTrieCells, 4), uint32_t{2}), true, "the trie cells entry"},
      {"a shared base", kForwardNarrow,
       [](std::string& i) {
         // A leaf is given the base of a state with children as deep as it: a walk would
         // go on from the leaf into the other's subtree, every check passed.
         const size_t leaf =
             FirstState(i, [](const std::string& j, size_t t) { return NarrowBase(j, t) == 0; });
         const size_t depth = NarrowDepth(i, leaf);
         const size_t other = FirstState(i, [depth](const std::string& j, size_t t) {
           return NarrowBase(j, t) != 0 && NarrowDepth(j, t) == depth;
         });
         ASSERT_EQ(NarrowDepth(i, other), depth);
         PutNarrow(i, leaf, NarrowBase(i, other), LabelOf(i, leaf));
       },
       true, "the trie's cells"},
      {"a 4-byte cell's label past the classes", kForwardNarrow,
       [](std::string& i) {
         // The last state, made to end no key, is labelled as the root's child by a class
         // there is not.
         const uint32_t classes = Get<uint32_t>(i, kTrieClassesAt);
         size_t s = CountOf(i, kTrieCells) - 1;
         while (LabelOf(i, s) == kNoLabel) --s;
         const size_t label = s - NarrowBase(i, 0);
         ASSERT_TRUE(NarrowBase(i, s) == 0 && label >= classes && label < kNoLabel);
         EndNoNarrowKey(i, s);
         Put(i, At(i, kTrieCells, s), static_cast<uint32_t>(label));
       },
       true, "the trie's cells"},
      {"a 4-byte cell's base past the array", kForwardNarrow,
       [](std::string& i) {
         // A leaf given the one base past the largest that keeps its steps in the array.
         const size_t leaf =
             FirstState(i, [](const std::string& j, size_t t) { return NarrowBase(j, t) == 0; });
         const uint32_t classes = Get<uint32_t>(i, kTrieClassesAt);
         PutNarrow(i, leaf, static_cast<uint32_t>(CountOf(i, kTrieCells) - classes + 1),
                   LabelOf(i, leaf));
       },
       true, "the trie's cells"},
      {"the root's 4-byte cell with the largest base", kForwardNarrow,
       [](std::string& i) { PutNarrow(i, 0, (uint32_t{1} << 23) - 1, kNoLabel); }, true,
       "the trie's cells"},
      {"a 4-byte cell labelled 0", kForwardNarrow,
       [](std::string& i) {
         // The cell at a state's base, free because no class but 0 leads there, is made
         // a state (the count of states says so): a walk would take the NUL after a
         // buffer, and read on past it.
         const size_t s = FirstState(i, [](const std::string& j, size_t t) {
           return NarrowBase(j, t) > t && LabelOf(j, NarrowBase(j, t)) == kNoLabel;
         });
         Put(i, At(i, kTrieCells, NarrowBase(i, s)), uint32_t{0});
         Put(i, kTrieStatesAt, Get<uint32_t>(i, kTrieStatesAt) + 1);
       },
       true, "the trie's cells"},
      {"a 4-byte free cell holding a base", kForwardNarrow,
       [](std::string& i) {
         size_t t = 1;
         while (LabelOf(i, t) != kNoLabel) ++t;
         PutNarrow(i, t, 1, kNoLabel);
       },
       true, "the trie's cells"},
      {"a 4-byte cell ending a key with no key", kForwardNarrow,
       [](std::string& i) {
         const size_t s = FirstState(i, [](const std::string& j, size_t t) {
           return (Narrow(j, t) & kNarrowKeyEnds) == 0;
         });
         Put(i, At(i, kTrieCells, s), Narrow(i, s) | kNarrowKeyEnds);
       },
       true, "the trie's cells"},
      {"a count of states that is not the cells'", kForward,
       [](std::string& i) { Put(i, kTrieStatesAt, Get<uint32_t>(i, kTrieStatesAt) + 1); }, true,
       "the trie's cells"},
      {"a transition into a row's middle", kForward,
       [](std::string& i) {
         const size_t at = At(i, kAutomatonDfa, 1);
         Put(i, at, Get<uint32_t>(i, at) + 1);
       },
       true, "the automaton's transitions"},
      {"a transition past the rows", kForward,
       element(kAutomatonDfa, 1, 0, static_cast<uint32_t>(1u << 30)), true,
       "the automaton's transitions"},
      {"the start state reporting a key", kForward, element(kAutomatonDfa, 0, 0, uint32_t{0}), true,
       "the automaton's keys"},
      {"a failure link forwards", kBackwardNfa, element(kAutomatonFail, 1, 0, uint32_t{1}), true,
       "the automaton's states"},
      {"an automaton child out of range", kBackwardNfa,
       element(kAutomatonNodes, 0, kEdges, uint32_t{5000}), true, "the automaton's states"},
      {"a section the engine has not", kBackwardNfa,
       [](std::string& i) {
         Put(i, SectionField(kTrieKeys, 8), OffsetOf(i, kKeyBytes));
         Put(i, SectionField(kTrieKeys, 16), uint64_t{1});
       },
       true, "trie keys where the engine has none"},
      {"a prefix key of itself", kWholeWords,
       [](std::string& i) {
         for (uint32_t s = 0;; ++s) {
           if (Get<uint32_t>(i, At(i, kPrefixKey, s)) != kNoKey) {
             Put(i, At(i, kPrefixKey, s), s);
             return;
           }
         }
       },
       true, "prefix key"},
  };
  for (int k = 0; k < kSampleCount; ++k) {
    std::string why;
    ASSERT_NE(Load(SampleOf(static_cast<SampleKind>(k)).image, &why), nullptr) << why;
  }
  for (const Case& c : cases) {
    std::string image = SampleOf(c.sample).image;
    c.damage(image);
    if (c.mend) MendChecksum(image);
    std::string why;
    EXPECT_EQ(Load(image, &why), nullptr) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }
}

// Images damaged so that every table the checks compare still agrees: the checks cannot
// tell them from sound ones and a conversion may go wrong, but the walk of what has
// arrived from a pipe that pauses writes only what arrived, and stops where it ends.
TEST(CompiledImage, ConvertsWhatTheChecksCannotTellWithinWhatArrived) {
  struct Case {
    const char* name;
    SampleKind sample;
    Section nodes;  // the engine's nodes (or keys by state), whose report of "ab" is taken away
    size_t keyAt;   // where in one of them the key lies
    const char* arrived;
    const char* written;  // what the walk of what has arrived writes
  };
  const std::vector<Case> cases = {
      {"a key the trie never reports, of the longest key's length", kForwardSpread, kTrieKeys, 0,
       "xx abzz", "xx xzz"},
      // TrieNode: edges (4 bytes), key (4), ...
      {"a key the automaton never reports, of the longest key's length", kBackwardNfa,
       kAutomatonNodes, 4, "xx abzz", "xx xzz"},
  };
  for (const Case& c : cases) {
    std::string image = SampleOf(c.sample).image;
    // "ab" is the one key of two bytes: its engine reports it nowhere, and its entry
    // claims the length of the longest key.
    uint32_t slot = 0;
    while (Get<uint32_t>(image, At(image, kEntries, slot) + 12) != 2) ++slot;
    Put(image, At(image, kEntries, slot) + 12, uint32_t{6});
    for (size_t node = 0; node < CountOf(image, c.nodes); ++node) {
      if (Get<uint32_t>(image, At(image, c.nodes, node) + c.keyAt) != slot) continue;
      Put(image, At(image, c.nodes, node) + c.keyAt, kNoKey);
      // A trie's state says a key ends there in its cell too.
      if (c.nodes == kTrieKeys) {
        Put(image, At(image, kTrieCells, node) + kBase, Base(image, node) & ~kKeyEnds);
      }
    }
    MendChecksum(image);
    std::string why;
    auto m = Load(image, &why);
    ASSERT_NE(m, nullptr) << c.name << ": " << why;
    const std::string arrived = c.arrived;
    std::vector<unsigned char> buffer(arrived.begin(), arrived.end());
    buffer.resize(arrived.size() + kBufferSlack, 0);
    MemorySink out;
    ConvertState state;
    const size_t done = m->Convert(buffer.data(), arrived.size(), false, out, state);
    const size_t through = m->ConvertArrived(buffer.data(), done, arrived.size(), out, state);
    EXPECT_LE(through, arrived.size()) << c.name;
    EXPECT_EQ(out.Take(), c.written) << c.name;
  }
}

// A dictionary whose key set, match entries and trie each take more than one slice of
// the checks, and its image more than one slice of the checksum; the keys of the last
// slice alone begin with z, for the prefilter made of every slice's pairs.
const std::string& ImageInSlices() {
  static const std::string image = [] {
    model::Dictionary dictionary;
    for (int i = 0; i < 70000; ++i) {
      char key[16];
      std::snprintf(key, sizeof(key), "%c%06d", i < 65536 ? 'k' : 'z', i);
      dictionary.push_back({key, std::to_string(i % 97)});
    }
    MatchOptions o;
    o.simd = SimdLevel::kScalar;
    o.engine = Engine::kForward;
    o.prefilter = PrefilterKind::kPairs;
    o.limits.trie.mostNarrowCells = 0;  // the cells its damage reads are 8 bytes
    std::string why;
    auto m = Matcher::Compile(KeysOf(dictionary), o, &why);
    EXPECT_NE(m, nullptr) << why;
    return m == nullptr ? std::string() : ImageOf(*m);
  }();
  return image;
}

// Slices checked at once on threads of their own refuse an image as one walk from the
// start would: for the fault it meets first, wherever the slices' seams fall.
TEST(CompiledImage, RefusesInSlicesWhatOneWalkRefuses) {
  constexpr size_t kSeam = 65536;  // the first element of a check's second slice
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    bool mend;
    const char* why;
  };
  auto keyOutOfBounds = [](size_t key) {
    return [key](std::string& i) { Put(i, At(i, kKeyEntries, key), uint64_t{1} << 40); };
  };
  const std::vector<Case> cases = {
      {"a flipped bit in the last slice summed",
       [](std::string& i) { i[i.size() - 1] = static_cast<char>(i[i.size() - 1] ^ 8); }, false,
       "checksum does not match"},
      {"keys out of order across a seam",
       [](std::string& i) {
         const std::string before = i.substr(At(i, kKeyEntries, kSeam - 1), 16);
         i.replace(At(i, kKeyEntries, kSeam - 1), 16, i.substr(At(i, kKeyEntries, kSeam), 16));
         i.replace(At(i, kKeyEntries, kSeam), 16, before);
       },
       true, "the keys are not in order"},
      {"a key out of bounds after a seam", keyOutOfBounds(kSeam), true,
       "key 65536 lies out of bounds"},
      {"keys out of bounds on both sides of a seam",
       [&](std::string& i) {
         keyOutOfBounds(kSeam + 5)(i);
         keyOutOfBounds(10)(i);
       },
       true, "key 10 lies out of bounds"},
      {"two keys in one slot across a seam",
       [](std::string& i) { Put(i, At(i, kSlotOf, kSeam), Get<uint32_t>(i, At(i, kSlotOf, 3))); },
       true, "the key slots"},
      {"a match entry out of bounds after a seam",
       [](std::string& i) { Put(i, At(i, kEntries, kSeam + 4), uint64_t{1} << 33); }, true,
       "match entry 65540"},
      {"a trie cell after a seam naming a later cell",
       [](std::string& i) {
         const size_t last = CountOf(i, kTrieCells) - 1;
         size_t s = last;
         while (Check(i, s) == kFreeCell) --s;
         Put(i, At(i, kTrieCells, s) + kCheck, static_cast<uint32_t>(last + 1));
       },
       true, "the trie's cells"},
  };
  const std::string& whole = ImageInSlices();
  ASSERT_GT(CountOf(whole, kTrieCells), kSeam);
  ASSERT_GT(whole.size(), size_t{2} << 20);
  // Every task at once, each on a thread of its own.
  const RunTasks onThreads = [](size_t count, const std::function<void(size_t)>& task) {
    std::vector<std::thread> threads;
    for (size_t t = 0; t < count; ++t) threads.emplace_back(task, t);
    for (std::thread& t : threads) t.join();
  };
  auto load = [](const std::string& image, std::string* why, const RunTasks& run) {
    const size_t room = (image.size() + 63) / 64 * 64;
    std::shared_ptr<unsigned char> memory(static_cast<unsigned char*>(std::aligned_alloc(64, room)),
                                          std::free);
    std::memcpy(memory.get(), image.data(), image.size());
    const unsigned char* data = memory.get();
    return LoadCompiledImage(data, image.size(), std::move(memory), SimdLevel::kScalar, why,
                             nullptr, run);
  };
  std::string why;
  auto sound = load(whole, &why, onThreads);
  ASSERT_NE(sound, nullptr) << why;
  EXPECT_EQ(ConvertInMemory(*sound, "k000001 z069999 k07 z065536", 0).output,
            "1 " + std::to_string(69999 % 97) + " k07 " + std::to_string(65536 % 97));
  for (const Case& c : cases) {
    std::string image = whole;
    c.damage(image);
    if (c.mend) MendChecksum(image);
    std::string inOneWalk, inSlices;
    EXPECT_EQ(load(image, &inOneWalk, nullptr), nullptr) << c.name;
    EXPECT_EQ(load(image, &inSlices, onThreads), nullptr) << c.name;
    EXPECT_NE(inSlices.find(c.why), std::string::npos) << c.name << ": " << inSlices;
    EXPECT_EQ(inSlices, inOneWalk) << c.name;
  }
}

// Where a section has no elements its offset says nothing, wherever it points: the
// image loads, and the load lets go of no bytes for it.
TEST(CompiledImage, TakesAnEmptySectionAtAnyOffset) {
  std::string image = SampleOf(kForwardSpread).image;
  ASSERT_EQ(CountOf(image, kAutomatonDfa), 0u);
  Put(image, SectionField(kAutomatonDfa, 8), uint64_t{1} << 62);
  MendChecksum(image);
  const size_t room = (image.size() + 63) / 64 * 64;
  std::shared_ptr<unsigned char> memory(static_cast<unsigned char*>(std::aligned_alloc(64, room)),
                                        std::free);
  std::memcpy(memory.get(), image.data(), image.size());
  const unsigned char* data = memory.get();
  bool inside = true;
  std::string why;
  auto m = LoadCompiledImage(data, image.size(), memory, SimdLevel::kScalar, &why,
                             [&](const unsigned char* at, size_t n) {
                               inside = inside && at >= data && n <= image.size() &&
                                        at - data <= static_cast<ptrdiff_t>(image.size() - n);
                             });
  ASSERT_NE(m, nullptr) << why;
  EXPECT_TRUE(inside);
  EXPECT_EQ(ConvertInMemory(*m, "the colour of the centre", 0).output, "the color of the center");
}

// Cut short at the start and the end of every section, and one byte before each.
TEST(CompiledImage, RefusesAnImageCutShortAnywhere) {
  for (int k = 0; k < kSampleCount; ++k) {
    const std::string& whole = SampleOf(static_cast<SampleKind>(k)).image;
    std::vector<size_t> cuts = {kHeaderSize - 1, kHeaderSize, kSectionTableAt, whole.size() - 1};
    for (int s = 0; s < kSectionCount; ++s) {
      const uint64_t start = OffsetOf(whole, static_cast<SectionId>(s));
      const uint64_t end =
          At(whole, static_cast<SectionId>(s), CountOf(whole, static_cast<SectionId>(s)));
      for (uint64_t cut : {start - 1, start, end - 1, end}) {
        if (cut < whole.size()) cuts.push_back(cut);
      }
    }
    for (size_t cut : cuts) {
      std::string why;
      EXPECT_EQ(Load(whole.substr(0, cut), &why), nullptr) << cut;
      EXPECT_NE(why.find("truncated"), std::string::npos) << "cut at " << cut << ": " << why;
    }
  }
}

}  // namespace
}  // namespace wordgrist
