// The dictionary tree: the shapes insertions build, their result codes, the longest-key
// counter, and insertions that run out of memory.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "tests/case_name.h"
#include "tests/dictionary_view.h"

namespace wordgrist {
namespace {

using PairList = std::vector<std::pair<std::string, std::string>>;

// The first replacement of every non-empty key.
std::map<std::string, std::string> FirstWins(const PairList& pairs) {
  std::map<std::string, std::string> dictionary;
  for (const auto& [key, text] : pairs) {
    // emplace leaves an entry that is already there alone, so a:x followed by a:y stays a:x;
    // assigning through [] would keep the last one instead.
    if (!key.empty()) dictionary.emplace(key, text);
  }
  return dictionary;
}

struct ShapeCase {
  const char* name;
  PairList pairs;            // inserted in this order
  // 0 for the first key of an empty tree and for an empty key, 1 for a later key that is new, -1
  // for a key already there, whose new text is dropped.
  std::vector<int> results;  // DodajDoListy's result for each
  // A node that ends no key prints only its byte, and its first child goes on in the same line;
  // other nodes start a line indented by their depth. So abc and abd give "abc - 1", then "d - 2"
  // two spaces in.
  std::string dump;          // Lista::Print of the root afterwards
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TreeShape, InsertionsBuildTheSortedTree) {
  const ShapeCase& c = GetParam();
  Konwersja k;
  std::vector<int> results;
  for (const auto& [key, text] : c.pairs)
    results.push_back(k.DodajDoListy(key.c_str(), text.c_str()));
  EXPECT_EQ(results, c.results);
  // The dump pins the exact shape, while the pairs below are compared with a plain map, so a
  // mistake in a hand-written dump cannot agree with both.
  EXPECT_EQ(Dump(k.Root), c.dump);
  EXPECT_EQ(TreeProblem(k.Root), "");
  EXPECT_EQ(Pairs(k.Root), FirstWins(c.pairs));
}

// The cases with high bytes fix the order as that of unsigned bytes: compared as signed
// characters, \x80 and \xff would come before A. In MixedOrder, ca and c arrive after cab, so
// their texts land on nodes that are already there, and the result is still 1.
INSTANTIATE_TEST_SUITE_P(
    Shapes, TreeShape,
    ::testing::Values(
        ShapeCase{"SharedPrefixThenSortedLevel",
                  {{"abc", "1"}, {"abd", "2"}},
                  {0, 1},
                  "abc - 1\n  d - 2\n"},
        ShapeCase{"BeforeTheRoot", {{"b", "1"}, {"a", "2"}}, {0, 1}, "a - 2\nb - 1\n"},
        ShapeCase{
            "BeforeTheFirstNodeBelow", {{"ac", "1"}, {"ab", "2"}}, {0, 1}, "ab - 2\n c - 1\n"},
        ShapeCase{"BeforeTheFirstNodeBelowAfterWalkingTheTop",
                  {{"b", "1"}, {"ad", "2"}, {"ac", "3"}},
                  {0, 1, 1},
                  "ac - 3\n d - 2\nb - 1\n"},
        ShapeCase{"InsideTheTopLevel",
                  {{"a", "1"}, {"c", "2"}, {"b", "3"}},
                  {0, 1, 1},
                  "a - 1\nb - 3\nc - 2\n"},
        ShapeCase{"InsideALowerLevel",
                  {{"xa", "1"}, {"xc", "2"}, {"xb", "3"}},
                  {0, 1, 1},
                  "xa - 1\n b - 3\n c - 2\n"},
        ShapeCase{"AtTheEndOfALowerLevel",
                  {{"xa", "1"}, {"xb", "2"}, {"xc", "3"}},
                  {0, 1, 1},
                  "xa - 1\n b - 2\n c - 3\n"},
        ShapeCase{
            "PrefixAfterItsExtension", {{"abc", "1"}, {"ab", "2"}}, {0, 1}, "ab - 2\n  c - 1\n"},
        ShapeCase{
            "ExtensionAfterItsPrefix", {{"ab", "1"}, {"abc", "2"}}, {0, 1}, "ab - 1\n  c - 2\n"},
        ShapeCase{"DuplicatesKeepTheFirstReplacement",
                  {{"a", "x"}, {"a", "y"}, {"ab", "z"}, {"ab", "w"}},
                  {0, -1, 1, -1},
                  "a - x\n b - z\n"},
        ShapeCase{"HighBytesSortAfterAscii",
                  {{"\xff", "1"}, {"z", "2"}, {"\x80", "3"}, {"A", "4"}, {"\x7f", "5"}},
                  {0, 1, 1, 1, 1},
                  "A - 4\nz - 2\n\x7f - 5\n\x80 - 3\n\xff - 1\n"},
        ShapeCase{"HighBytesSortAfterAsciiBelowTheTop",
                  {{"a\xe9", "1"}, {"aA", "2"}},
                  {0, 1},
                  "aA - 2\n \xe9 - 1\n"},
        ShapeCase{"EmptyReplacementIsStored", {{"a", ""}, {"b", "y"}}, {0, 1}, "a - \nb - y\n"},
        ShapeCase{"EmptyKeyAddsNothing", {{"", "x"}, {"a", "y"}, {"", "z"}}, {0, 0, 0}, "a - y\n"},
        ShapeCase{"MixedOrder",
                  {{"cab", "1"}, {"ca", "2"}, {"b", "3"}, {"cb", "4"}, {"c", "5"}},
                  {0, 1, 1, 1, 1},
                  "b - 3\nc - 5\n a - 2\n  b - 1\n b - 4\n"}),
    CaseName());

// Whatever the order of insertion, the tree is the one the first-wins dictionary gives.
TEST(TreeOrder, AnyInsertionOrderGivesTheSameTree) {
  // The bytes lie on both sides of the sign boundary, and so few of them make shared prefixes and
  // duplicates frequent. None is zero, since keys are passed as C strings.
  const std::string alphabet = "ab\x7f\x80\xff";
  // A fixed seed and arithmetic that wraps at 64 bits give the same rounds on every run; the top
  // 31 bits are used because the low bits of such a generator repeat soon.
  uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<size_t>(state >> 33);
  };
  for (int round = 0; round < 200; ++round) {
    PairList pairs;
    size_t count = 1 + next() % 40;
    for (size_t i = 0; i < count; ++i) {
      // Lengths run from 0 to 4, so empty keys come up too.
      std::string key(next() % 5, '\0');
      for (char& ch : key) ch = alphabet[next() % alphabet.size()];
      // The index as text makes every replacement in a round different, which shows which of two
      // duplicates was kept.
      pairs.emplace_back(key, std::to_string(i));
    }
    std::map<std::string, std::string> expected = FirstWins(pairs);

    Konwersja k;
    std::map<std::string, std::string> seen;
    bool first = true;
    for (const auto& [key, text] : pairs) {
      int result = k.DodajDoListy(key.c_str(), text.c_str());
      // The order of the tests matters: an empty key gives 0 even when repeated, and it does not
      // use up the 0 of the first real key. The keys "", a, a, b want 0, 0, -1, 1.
      int want = key.empty() ? 0 : seen.count(key) ? -1 : first ? 0 : 1;
      if (!key.empty() && first) first = false;
      // Only after want is worked out, or every key would look like a duplicate.
      seen.emplace(key, text);
      ASSERT_EQ(result, want) << "round " << round << " key " << ::testing::PrintToString(key);
    }
    ASSERT_EQ(Pairs(k.Root), expected) << "round " << round;
    ASSERT_EQ(TreeProblem(k.Root), "") << "round " << round;

    // The map iterates in unsigned byte order and holds no duplicates or empty keys, so this tree
    // is built by plain appending. Equal dumps then show equal shapes, not just equal pairs.
    Konwersja sorted;  // the same dictionary inserted in byte order
    for (const auto& [key, text] : expected) sorted.DodajDoListy(key.c_str(), text.c_str());
    ASSERT_EQ(Dump(k.Root), Dump(sorted.Root)) << "round " << round;
  }
}

// Maxlength is class-wide and never decreases, so it is at least what it was before.
TEST(TreeMaxlength, IsTheLongestKeyAddedIncludingTheSharedPrefix) {
  const unsigned long before = Lista::Maxlength;
  Konwersja k;
  struct Step {
    const char* key;
    unsigned long longest;
  };
  // abcde adds only four bytes below a but counts as 5, and the shorter or repeated keys after
  // abcdefgh leave 8 standing.
  for (Step s : {Step{"a", 1}, Step{"abcde", 5}, Step{"xy", 5}, Step{"abcdefgh", 8},
                 Step{"abcdefgh", 8}, Step{"abc", 8}, Step{"", 8}}) {
    k.DodajDoListy(s.key, "r");
    EXPECT_EQ(Lista::Maxlength, std::max(before, s.longest)) << s.key;
  }
  std::string longKey(255, '\xee');
  k.DodajDoListy(longKey.c_str(), "r");
  EXPECT_EQ(Lista::Maxlength, std::max(before, 255ul));
}

// With the pool capped just above what the tree holds, an insertion either succeeds or
// gives -3 and leaves the tree and the pool's use exactly as they were; once memory is
// there again, the same pair goes in.
struct OutOfMemoryCase {
  const char* name;
  const char* key;
};

// ctest lists a case by this name, not by the bytes of the struct.
void PrintTo(const OutOfMemoryCase& c, std::ostream* os) {
  *os << c.name;
}

class TreeOutOfMemory : public ::testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(TreeOutOfMemory, FailedInsertionLeavesTheTreeAsItWas) {
  const OutOfMemoryCase& c = GetParam();
  // Top level a and b; below a, which has no text of its own, d and f; below d, q. Each key tried
  // goes in at a different place of this tree.
  const PairList base = {{"b", "1"}, {"ad", "2"}, {"af", "3"}, {"adq", "4"}};
  int failures = 0;
  // The allowance grows by one byte a round until the insertion fits, so every smaller shortage is
  // tried. Each round builds a new tree, because the retry at its end adds the key.
  for (uint64_t extra = 0;; ++extra) {
    ASSERT_LT(extra, 10000u) << "never succeeded";
    Konwersja k;
    for (const auto& [key, text] : base) k.DodajDoListy(key.c_str(), text.c_str());
    const std::string dump = Dump(k.Root);
    // Measured after the base is in and before the cap is set, so extra is only what the tried
    // insertion may add.
    const uint64_t inUse = PoolBytesInUse(Konwersja::poolHeader);
    SetPoolLimit(Konwersja::poolHeader, inUse + extra);

    int result = k.DodajDoListy(c.key, "replacement");
    if (result == 1) {
      EXPECT_EQ(Pairs(k.Root).at(c.key), "replacement");
      break;
    }
    ASSERT_EQ(result, -3) << "limit " << inUse + extra;
    ++failures;
    ASSERT_EQ(Dump(k.Root), dump) << "limit " << inUse + extra;
    // The dump cannot show memory that was taken and not given back; this count does.
    ASSERT_EQ(PoolBytesInUse(Konwersja::poolHeader), inUse) << "limit " << inUse + extra;
    ASSERT_EQ(TreeProblem(k.Root), "");

    // A limit of 0 takes the cap off, so the retry has to succeed on the very tree that the
    // failure left.
    SetPoolLimit(Konwersja::poolHeader, 0);
    ASSERT_EQ(k.DodajDoListy(c.key, "later"), 1);
    ASSERT_EQ(Pairs(k.Root).at(c.key), "later");
  }
  // Without a failure in the first rounds the cap would not have been felt, and the checks above
  // would never have run.
  EXPECT_GT(failures, 0);
}

// Most keys end in xyz, so that a chain of new nodes is needed and memory can run out partway. The
// key a needs no new node, only a text, and LongChain shares adq and adds 19 bytes below it.
INSTANTIATE_TEST_SUITE_P(Shapes, TreeOutOfMemory,
                         ::testing::Values(OutOfMemoryCase{"BeforeTheRoot", "0xyz"},
                                           OutOfMemoryCase{"EndOfTheTopLevel", "cxyz"},
                                           OutOfMemoryCase{"BeforeTheFirstNodeBelow", "acxyz"},
                                           OutOfMemoryCase{"InsideALowerLevel", "aexyz"},
                                           OutOfMemoryCase{"EndOfALowerLevel", "agxyz"},
                                           OutOfMemoryCase{"BelowAKey", "bxyz"},
                                           OutOfMemoryCase{"TextOnAnInnerNode", "a"},
                                           OutOfMemoryCase{"LongChain", "adqrstuvwxyz0123456789"}),
                         CaseName());

}  // namespace
}  // namespace wordgrist
