// The matching engines against the model of leftmost-longest replacement, in memory:
// every engine and prefilter that can serve a case, at every vector level this
// processor has, on the whole input at once and fill by fill, bytes and replacement
// counts alike, and the walk over the longest key at every position that the seams of a
// conversion on several threads are made of (matching/chunk_seam.h).
//
// A failure prints the configuration, the case (WORDGRIST_MODEL_CASE=<seed> runs that
// case alone), the dictionary and the first difference.
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matching/chunk_seam.h"
#include "matching/matcher.h"

#include <wordgrist/replacer.h>

#include "tests/case_name.h"
#include "tests/model/case_model.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/in_memory.h"
#include "tests/model/replace_model.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// Whether an engine may refuse these keys: only for what its plan says it cannot serve.
bool MayRefuse(const MatchOptions& o, const KeySet& keys, const std::string& why) {
  switch (o.engine) {
    case Engine::kByteMap:
      return keys.MaxKeyLength() > 1 || [&] {
        for (KeyId id = 0; id < keys.size(); ++id) {
          if (keys.replacement(id).size() > ByteMap::kMaxReplacement) return true;
          // With whole words it cannot tell a word byte's neighbours.
          if (o.words && model::IsWordByte(keys.key(id)[0])) return true;
        }
        return false;
      }();
    case Engine::kBackwardDfa:
      // With letter case ignored the automaton is of the keys' spellings, not of keys.
      if (o.ignoreCase) return why.find("cells") != std::string::npos;
      return ReverseAutomaton::Build(keys, ReverseAutomaton::Form::kNfaOnly, 0)->DfaCellsNeeded() >
             o.limits.longKeyDfaCells;
    case Engine::kForward:
      return (o.prefilter == PrefilterKind::kFingerprints) ||
             (o.prefilter == PrefilterKind::kPairs && keys.MinKeyLength() < 2);
    default:
      return false;
  }
}

// Runs a case through every configuration and fill, matching all keys or (words) whole
// words only; "" when all agree with the model. With longestLengths, also the length of
// the longest key (that qualifies) at every position, 0 for none, as every configuration
// reports it for a seam.
std::string CheckEngines(const std::string& label, const model::Dictionary& dictionary,
                         const std::string& input, const std::vector<size_t>& fills,
                         bool words = false, LetterCase letters = LetterCase::kExact,
                         const std::vector<size_t>* longestLengths = nullptr) {
  const std::vector<EngineConfiguration>& configurations =
      CachedEngineConfigurations(words, letters);
  const model::Replaced expected =
      letters == LetterCase::kExact
          ? model::Replace(dictionary, input, words)
          : model::ReplaceIgnoringCase(dictionary, input, words, letters == LetterCase::kKeep);
  KeySet keys = KeysOf(dictionary);
  // Ignoring case, of two keys equal but for case the one added first counts: the order
  // of adding must reach the compiler.
  if (letters == LetterCase::kExact) keys.Normalize();
  std::vector<unsigned char> text(input.begin(), input.end());
  text.resize(input.size() + kBufferSlack, 0);
  for (const EngineConfiguration& e : configurations) {
    std::string refused;
    auto matcher = Matcher::Compile(keys, e.options, &refused);
    if (matcher == nullptr) {
      if (MayRefuse(e.options, keys, refused)) continue;
      return label + ", " + e.name + ": refused: " + refused + "\n" + Describe(dictionary);
    }
    if (e.options.engine != Engine::kAuto && matcher->plan().engine != e.options.engine) {
      return label + ", " + e.name + ": the plan runs " +
             std::string(EngineName(matcher->plan().engine));
    }
    if (longestLengths != nullptr) {
      std::vector<KeyId> longest(input.size());
      matcher->LongestAt(text.data(), 0, input.size(), input.size(), kNoByte, longest.data());
      for (size_t p = 0; p < input.size(); ++p) {
        const size_t length = longest[p] == kNoKey ? 0 : matcher->Entry(longest[p]).keyLength;
        if (length != (*longestLengths)[p]) {
          return label + ", " + e.name + ": the longest key at " + std::to_string(p) + " has " +
                 std::to_string(length) + " bytes, expected " +
                 std::to_string((*longestLengths)[p]) + "\ndictionary:\n" + Describe(dictionary);
        }
      }
    }
    // Ignoring case, also as from a pipe that pauses after every fill.
    std::vector<std::pair<size_t, bool>> runs;
    for (size_t fill : fills) {
      runs.push_back({fill, false});
      if (letters != LetterCase::kExact && fill != 0) runs.push_back({fill, true});
    }
    for (const auto& [fill, pauses] : runs) {
      const model::Replaced got = ConvertInMemory(*matcher, input, fill, pauses);
      std::string problem = Difference(got.output, expected.output);
      if (problem.empty() && got.replacements != expected.replacements) {
        problem = "replacements counted: " + std::to_string(got.replacements) + ", expected " +
                  std::to_string(expected.replacements);
      }
      if (!problem.empty()) {
        return label + ", " + e.name + ", fill " + std::to_string(fill) +
               (pauses ? " pausing" : "") + ": " + problem +
               "\nplan: " + matcher->plan().Describe() + "\ninput of " +
               std::to_string(input.size()) + " bytes, dictionary:\n" + Describe(dictionary);
      }
    }
    if (letters != LetterCase::kExact) {
      // What the seams of a conversion on several threads are made of: the longest key at
      // every position, and the true walk over them written from the input.
      std::vector<KeyId> longest(input.size() + 1);
      matcher->LongestAt(text.data(), 0, input.size(), input.size(), kNoByte, longest.data());
      const SeamPlan plan = PlanSeam(*matcher, longest.data(), 0, input.size(), input.size(), 0);
      MemorySink out;
      std::string problem = WriteSeam(*matcher, text.data(), 0, 0, plan, out)
                                ? Difference(out.Take(), expected.output)
                                : "WriteSeam failed";
      if (problem.empty() && plan.matches.size() != expected.replacements) {
        problem = "keys replaced: " + std::to_string(plan.matches.size());
      }
      if (!problem.empty()) {
        return label + ", " + e.name + ", the walk over LongestAt: " + problem +
               "\nplan: " + matcher->plan().Describe() + "\ndictionary:\n" + Describe(dictionary);
      }
    }
  }
  return "";
}

// Small dictionaries over small alphabets: keys that are prefixes of each other, empty
// replacements, NUL and 0xFF in the text; key lengths grow through the run to 255.
TEST(Engines, RandomCasesAgreeWithTheModel) {
  constexpr uint64_t kCases = 1200;
  const size_t lengths[] = {0, 5, 40, 300, 1023, 4092};
  for (uint64_t seed = 0; seed < kCases; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = GrowingKeyLength(seed, kCases);
    const size_t base = lengths[Rng(~seed).Below(std::size(lengths))];
    const RandomCase c = MakeRandomCase(seed, maxKey, base, {7, 100});
    ASSERT_EQ(CheckEngines("case " + std::to_string(seed), c.dictionary, c.input, {0, 7, 100}), "");
  }
}

// Whole words by hand, each case also checked against the model and through every engine
// and fill: where a word begins and ends, keys that start or end in a byte that is no word
// byte, prefixes where the longer key fails the boundary and the shorter passes, the
// input's start and end, and UTF-8 letters (0x80-0xFF count as word bytes).
TEST(WholeWords, ReplaceOnlyWhereNoWordIsCut) {
  struct Case {
    const char* name;
    model::Dictionary dictionary;
    std::string input, output;
  };
  const Case cases[] = {
      {"inside longer words",
       {{"cat", "dog"}},
       "concatenate scatter cat",
       "concatenate scatter dog"},
      {"at the start and the end", {{"cat", "dog"}}, "cat", "dog"},
      {"punctuation around", {{"cat", "dog"}}, "(cat), cat-cat.", "(dog), dog-dog."},
      {"digits and underscores are word bytes",
       {{"cat", "dog"}},
       "cat1 _cat cat_ 2cat",
       "cat1 _cat cat_ 2cat"},
      {"the longer key fails, the shorter passes",
       {{"grey", "gray"}, {"greyhound", "X"}},
       "greyhounds grey greyhound",
       "greyhounds gray X"},
      {"the shorter key fails, the longer passes",
       {{"ab", "1"}, {"abc", "2"}},
       "abc abd ab",
       "2 abd 1"},
      {"a key that begins with no word byte", {{"-x", "Y"}}, "a-x -x b-xc", "aY Y b-xc"},
      {"a key that ends with no word byte", {{"x-", "Y"}}, "x-a ax- x-", "Ya ax- Y"},
      {"a key with a space inside",
       {{"foo bar", "baz"}},
       "foo bar foo barn afoo bar",
       "baz foo barn afoo bar"},
      {"a key of no word bytes at all", {{"--", "="}}, "a--b ---", "a=b =-"},
      {"UTF-8 letters are word bytes",
       {{"caf", "X"}, {"caf\xc3\xa9", "Y"}},
       "caf\xc3\xa9 caf caf\xc3",
       "Y X caf\xc3"},
      {"NUL is no word byte", {{"ab", "X"}}, "ab\0ab\0cab"s, "X\0X\0cab"s},
      {"boundaries judged on the input, not on replacements",
       {{"a", "bb"}, {"b", "c"}},
       "a b ab",
       "bb c ab"},
      {"the leftmost qualifying key wins", {{"ab", "X"}, {"b c", "Y"}}, "ab c", "X c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model::Replace(c.dictionary, c.input, true).output, c.output);
    EXPECT_EQ(CheckEngines(c.name, c.dictionary, c.input, {0, 1, 2, 3, 5}, true), "");
  }
}

std::string Repeated(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The length of the longest key at every position that qualifies as a whole word there
// (0 for none): what the seams of a conversion on several threads are built from.
std::vector<size_t> ModelLongestWholeWords(const model::Dictionary& dictionary,
                                           const std::string& input) {
  std::vector<size_t> longest(input.size(), 0);
  for (size_t p = 0; p < input.size(); ++p) {
    for (const model::Pair& pair : dictionary) {
      const size_t n = pair.key.size();
      if (n > longest[p] && input.compare(p, n, pair.key) == 0 && model::WholeWordAt(input, p, n)) {
        longest[p] = n;
      }
    }
  }
  return longest;
}

// Whole words where the longest key at a place ends inside a word and gives way to the
// longest of its prefixes that is a key, and that one to its own, as the backward
// automaton (and the switch to it on dense text) finds them: each case through every
// engine and fill, and the longest whole-word key at every position as every engine
// reports it for a seam.
TEST(WholeWords, ALongerKeyCutInsideAWordGivesWayToItsPrefixes) {
  struct Case {
    const char* name;
    model::Dictionary dictionary;
    std::string input, output;
  };
  const model::Dictionary abcd = {{"ab", "X"}, {"ab-cd", "Y"}};
  const Case cases[] = {
      {"to its prefix", abcd, "ab-cde ab-cd ab-c", "X-cde Y X-c"},
      {"down a chain of three",
       {{"a", "1"}, {"a-b", "2"}, {"a-b-c", "3"}},
       "a-b-cd a-b-c a-bx a-",
       "2-cd 3 1-bx 1-"},
      {"past a prefix that is no key to one that fails too",
       {{"ab", "X"}, {"abcd", "Y"}},
       "abcde abc abcd",
       "abcde abc Y"},
      {"to a prefix that ends in no word byte",
       {{"x-", "A"}, {"x-yz", "B"}},
       "x-yzw x-y x-yz",
       "Ayzw Ay B"},
      {"never where the key starts inside a word", abcd, "cab-cd xab-c ab-cd", "cab-cd xab-c Y"},
      {"at the input's end", abcd, "ab-cd ab-", "Y X-"},
      {"UTF-8 letters after it",
       {{"caf", "X"}, {"caf\xc3\xa9s", "Y"}},
       "caf\xc3\xa9 caf\xc3\xa9s",
       "caf\xc3\xa9 Y"},
      {"dense text", abcd, Repeated("ab-cde ab-c ", 500), Repeated("X-cde X-c ", 500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model::Replace(c.dictionary, c.input, true).output, c.output);
    const std::vector<size_t> longest = ModelLongestWholeWords(c.dictionary, c.input);
    EXPECT_EQ(CheckEngines(c.name, c.dictionary, c.input, {0, 1, 2, 3, 5}, true, LetterCase::kExact,
                           &longest),
              "");
  }
}

// Letter case by hand, each case also checked against the model and through every engine
// and fill, with case ignored and with case kept: letters of each UTF-8 length (forms that
// differ in the last byte and in the lead byte), the letters whose forms differ in length
// and match only as written, keys equal but for case, the case patterns, and keys that
// begin or end inside a letter's bytes.
TEST(LetterCase, KeysMatchWhateverTheCaseAndReplacementsFollowIt) {
  struct Case {
    const char* name;
    model::Dictionary dictionary;
    std::string input, ignored, kept;
    bool words = false;
  };
  const std::string eAcute = "\xc3\xa9", EAcute = "\xc3\x89";
  const std::string er = "\xd1\x80", Er = "\xd0\xa0";
  const std::string wideA = "\xef\xbc\xa1", widea = "\xef\xbd\x81";
  const std::string deseretI = "\xf0\x90\x90\x80", desereti = "\xf0\x90\x90\xa8";
  const std::string sharpS = "\xc3\x9f", capitalSharpS = "\xe1\xba\x9e", longS = "\xc5\xbf";
  const std::string kelvin = "\xe2\x84\xaa", dottedI = "\xc4\xb0", dotlessi = "\xc4\xb1";
  const std::string Sigma = "\xce\xa3", sigma = "\xcf\x83", finalSigma = "\xcf\x82";
  const Case cases[] = {
      {"ASCII in every pattern",
       {{"colour", "color"}},
       "colour Colour COLOUR cOLOUR CoLoUr",
       "color color color color color",
       "color Color COLOR color color"},
      {"a single capital", {{"i", "we"}}, "i I", "we we", "we We"},
      {"two-byte letters",
       {{eAcute + "t" + eAcute, "summer"}},
       eAcute + "t" + eAcute + " " + EAcute + "T" + EAcute + " " + EAcute + "t" + eAcute,
       "summer summer summer",
       "summer SUMMER Summer"},
      {"forms that differ in the lead byte",
       {{er + "x", "ok"}},
       er + "x " + Er + "x " + Er + "X",
       "ok ok ok",
       "ok Ok OK"},
      {"three-byte letters", {{widea, "a"}}, widea + wideA, "aa", "aA"},
      {"four-byte letters", {{desereti, "x"}}, deseretI + desereti, "xx", "Xx"},
      {"sigma in three forms", {{sigma, "s"}}, Sigma + sigma + finalSigma, "sss", "Sss"},
      {"sharp s and its capital match only as written",
       {{"stra" + sharpS + "e", "street"}},
       "STRA" + sharpS + "E STRA" + capitalSharpS + "E stra" + sharpS + "e",
       "street STRA" + capitalSharpS + "E street",
       "STREET STRA" + capitalSharpS + "E street"},
      {"long s, Kelvin sign, dotted and dotless i match only as written",
       {{"s", "1"}, {"k", "2"}, {"i", "3"}},
       longS + kelvin + dottedI + dotlessi + "SKI",
       longS + kelvin + dottedI + dotlessi + "123",
       longS + kelvin + dottedI + dotlessi + "123"},
      {"keys equal but for case: the first counts",
       {{"Colour", "first"}, {"colour", "second"}, {"COLOUR", "third"}},
       "colour",
       "first",
       "first"},
      {"the longest key wins, whatever the case of either",
       {{"AB", "1"}, {"abc", "2"}},
       "aBC ab Ab",
       "2 1 1",
       "2 1 1"},
      {"a key that begins inside a letter matches the bytes as written",
       {{"\x89", "#"}},
       EAcute + eAcute + "\x89",
       "\xc3#" + eAcute + "#",
       "\xc3#" + eAcute + "#"},
      {"a key that ends inside a letter",
       {{"x\xd0", "#"}},
       "x" + Er + "X\xd0\xb4",
       "#\xa0#\xb4",
       "#\xa0#\xb4"},
      {"an overlong form, a surrogate and a code point past U+10FFFF are no letters",
       {{"\xe0\x83\x89", "1"}, {"\xc1\x89", "2"}, {"\xed\xa0\x80", "3"}, {"\xf4\x90\x80\x80", "4"}},
       "\xe0\x83\x89\xe0\x83\xa9\xc1\x89\xc1\xa9I\xed\xa0\x80\xf4\x90\x80\x80",
       "1\xe0\x83\xa9"
       "2\xc1\xa9I"
       "34",
       "1\xe0\x83\xa9"
       "2\xc1\xa9I"
       "34"},
      {"bytes that are no letters match only themselves",
       {{"1-a", "X"}},
       "1-A 1_a",
       "X 1_a",
       "X 1_a"},
      {"replacement letters of every length made upper",
       {{"k", eAcute + desereti + widea}, {"qq", eAcute + desereti + widea + sharpS}},
       "k K qq QQ",
       eAcute + desereti + widea + " " + eAcute + desereti + widea + " " + eAcute + desereti +
           widea + sharpS + " " + eAcute + desereti + widea + sharpS,
       eAcute + desereti + widea + " " + EAcute + desereti + widea + " " + eAcute + desereti +
           widea + sharpS + " " + EAcute + deseretI + wideA + sharpS},
      {"the first letter of the replacement, after what is none",
       {{"tis", "'tis"}},
       "Tis",
       "'tis",
       "'Tis"},
      {"whole words", {{"cat", "dog"}}, "Cat CATS cat", "dog CATS dog", "Dog CATS dog", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model::ReplaceIgnoringCase(c.dictionary, c.input, c.words, false).output, c.ignored);
    EXPECT_EQ(model::ReplaceIgnoringCase(c.dictionary, c.input, c.words, true).output, c.kept);
    for (LetterCase letters : {LetterCase::kIgnore, LetterCase::kKeep}) {
      EXPECT_EQ(CheckEngines(c.name, c.dictionary, c.input, {0, 1, 2, 3, 5}, c.words, letters), "");
    }
  }
}

// Keys whose multi-byte letters have too many spellings, one key or all together, are
// refused whatever the engine, with why; up to the limits they convert.
TEST(LetterCase, SpellingsPastTheLimitsAreRefusedWithWhy) {
  struct Case {
    const char* name;
    size_t perKey, total;
    Engine engine;
    std::string refusal;  // "" for none
  };
  const Case cases[] = {
      {"within both limits", 4, 6, Engine::kAuto, ""},
      {"one key over its limit", 3, 100, Engine::kAuto,
       "ignoring case: the key \"\xc3\xa9\xc3\xa9\" has more than 3 spellings by the case of "
       "its letters"},
      {"all keys over theirs", 4, 5, Engine::kAuto,
       "ignoring case: the keys have 6 spellings by the case of their letters, more than 5"},
      {"a forced engine says which", 3, 100, Engine::kBackwardNfa,
       "backward-nfa: ignoring case: the key \"\xc3\xa9\xc3\xa9\" has more than 3 spellings by "
       "the case of its letters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeySet keys;
    keys.Add("\xc3\xa9\xc3\xa9", "ee");  // four spellings
    keys.Add("\xc3\xbc", "u");           // two
    MatchOptions options;
    options.ignoreCase = true;
    options.engine = c.engine;
    options.limits.caseSpellingsPerKey = c.perKey;
    options.limits.caseSpellings = c.total;
    std::string why;
    auto matcher = Matcher::Compile(std::move(keys), options, &why);
    EXPECT_EQ(matcher == nullptr, !c.refusal.empty());
    EXPECT_EQ(why, c.refusal);
  }
}

// Random keys of letters of every length in any form, and inputs holding them in other
// forms, through every engine and fill, case ignored and kept, whole words or not.
TEST(LetterCase, RandomCasesAgreeWithTheModel) {
  for (uint64_t seed = 7000000; seed < 7000200; ++seed) {
    if (!Selected(seed)) continue;
    const RandomCase c = MakeLetterCaseCase(seed, seed % 5 == 0 ? 3000 : 150);
    const bool words = seed % 4 == 3;
    const LetterCase letters = seed % 2 == 0 ? LetterCase::kIgnore : LetterCase::kKeep;
    ASSERT_EQ(CheckEngines("letter case " + std::to_string(seed), c.dictionary, c.input, {0, 5, 64},
                           words, letters),
              "");
  }
}

// Runs of one byte under keys that almost match them for up to 255 bytes ('a' x L + 'b'
// next to 'a'), where every position begins a long partial match and a walk restarts
// after every short match.
TEST(Engines, NearMissRunsAgreeWithTheModel) {
  for (uint64_t seed = 2000000; seed < 2000040; ++seed) {
    if (!Selected(seed)) continue;
    Rng rng(seed);
    model::Dictionary dictionary;
    const size_t longest = 33 + rng.Below(223);
    dictionary.push_back({std::string(longest, 'a') + "b", "<L>"});
    dictionary.push_back({"a", rng.OneIn(3) ? "" : "s"});
    if (rng.OneIn(2)) dictionary.push_back({std::string(longest / 2, 'a') + "c", "<M>"});
    if (rng.OneIn(2)) dictionary.push_back({"b", "B"});
    std::string input;
    while (input.size() < 6000) {
      input.append(rng.Below(seed % 2 == 0 ? 400 : 3 * longest), 'a');
      input += rng.Pick("bcx\0"s);
    }
    ASSERT_EQ(CheckEngines("near misses " + std::to_string(seed), dictionary, input, {0, 300}), "");
  }
}

// The forward walk over two stretches at once, where a stretch's own walk and the true
// walk part: a match that runs over the seam into the next stretch (and over several
// stretches of a few bytes), walks that never meet (a key of two equal bytes over a run
// of them, the seam at the wrong parity), a match that ends at the input's last byte,
// and a block of fewer bytes than stretches. Each case through every configuration
// (among them stretches of 1 and 3 bytes and the default's blocks cut in two) and fill.
TEST(Engines, StretchSeamsAgreeWithTheModel) {
  struct Case {
    const char* name;
    model::Dictionary dictionary;
    std::string input;
  };
  const model::Dictionary overlapping = {
      {"ab", "1"}, {"abcd", "2"}, {"bcd", "3"}, {"cd", "4"}, {"d", ""}};
  std::string shifted;
  for (size_t i = 0; i < 300; ++i) shifted += std::string(i % 7, 'x') + "abcd" + "bc";
  const Case cases[] = {
      {"matches running over seams", overlapping, Repeated("abcdbcdab", 700)},
      {"matches at every offset from a seam", overlapping, shifted},
      {"walks that never meet", {{"aa", "X"}}, std::string(4097, 'a')},
      {"walks that meet after a while",
       {{"aa", "X"}, {"ab", "Y"}},
       Repeated(std::string(37, 'a') + "b", 120)},
      {"a key longer than several stretches",
       {{"abcdefghijklmnopqrstu", "<>"}, {"fgh", "!"}, {"a", "A"}},
       Repeated("abcdefghijklmnopqrstu abcdefgh ", 150)},
      {"a match that ends at the last byte", overlapping, "xxabcdbcd"},
      {"one byte", {{"a", "bc"}}, "a"},
      {"two bytes, one key", {{"ab", "X"}}, "ab"},
      {"fewer bytes than a key reaches", {{"abc", "X"}, {"b", "Y"}}, "abab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckEngines(c.name, c.dictionary, c.input, {0, 1, 2, 5, 300}), "");
  }
}

// Dictionaries large enough that the automatic plan takes the paths small ones never
// reach: a big trie's array packed by the default placement, a backward DFA for long
// keys, failure links where a DFA would be too big.
struct LargeCase {
  const char* name;
  size_t keys, minLength, maxLength;
  std::string alphabet;
  std::optional<Engine> takeover;  // what the automatic plan puts beside the walk
};

void PrintTo(const LargeCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Letters(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>(i < 26 ? 'a' + i : 0x80 + i);
  return out;
}

class LargeDictionary : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeDictionary, AgreesWithTheModelOnEveryEngine) {
  const LargeCase& c = GetParam();
  const RandomCase r = MakeLargeCase(7, c.keys, c.minLength, c.maxLength, c.alphabet, 60000);
  MatchOptions automatic;
  automatic.simd = BestSimdLevel();
  auto matcher = Matcher::Compile(KeysOf(r.dictionary), automatic, nullptr);
  ASSERT_NE(matcher, nullptr);
  const Plan& plan = matcher->plan();
  EXPECT_EQ(plan.takeover, c.takeover) << plan.Describe();
  // The placement fills the holes between children: an array much larger than the trie
  // would be a cache line for every few steps.
  EXPECT_LE(plan.trieCells, plan.trieNodes + plan.trieNodes / 8) << plan.Describe();
  EXPECT_EQ(CheckEngines(c.name, r.dictionary, r.input, {0, 4096}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LargeDictionary,
    testing::Values(LargeCase{"words_20000", 20000, 3, 12, Letters(26), std::nullopt},
                    LargeCase{"long_keys_3000", 3000, 33, 64, Letters(20), Engine::kBackwardDfa},
                    LargeCase{"long_keys_30000_wide", 30000, 33, 40, Letters(100),
                              Engine::kBackwardNfa}),
    CaseName());

// Dictionaries of 1,500 keys, short ones and ones over 32 bytes (the backward automaton
// beside the walk for good), with upper-case forms in the keys and the text alike, with
// letter case ignored and kept.
TEST(LetterCase, LargeDictionariesAgreeWithTheModel) {
  for (uint64_t seed : {uint64_t{11}, uint64_t{12}}) {
    RandomCase r =
        MakeLargeCase(seed, 1500, seed == 11 ? 3 : 33, seed == 11 ? 10 : 50, Letters(26), 12000);
    // Upper-case forms in the keys and the text alike.
    Rng rng(seed);
    for (model::Pair& p : r.dictionary) {
      for (char& ch : p.key) {
        if (ch >= 'a' && ch <= 'z' && rng.OneIn(4)) ch = static_cast<char>(ch - 32);
      }
    }
    for (char& ch : r.input) {
      if (ch >= 'a' && ch <= 'z' && rng.OneIn(3)) ch = static_cast<char>(ch - 32);
    }
    for (LetterCase letters : {LetterCase::kIgnore, LetterCase::kKeep}) {
      EXPECT_EQ(CheckEngines("large " + std::to_string(seed), r.dictionary, r.input, {0, 4096},
                             false, letters),
                "");
    }
  }
}

// The replacer of c's dictionary gives the expected output and count, in memory and
// streamed.
void ExpectReplacerGives(const RandomCase& c, const MatchOptions& options,
                         const model::Replaced& expected, uint64_t seed) {
  std::string error;
  auto replacer = Replacer::Create(KeysOf(c.dictionary), options, &error);
  ASSERT_NE(replacer, nullptr) << error;
  uint64_t count = 0;
  EXPECT_EQ(Difference(replacer->Replace(c.input, &count), expected.output), "") << seed;
  EXPECT_EQ(count, expected.replacements) << seed;
  std::istringstream in(c.input);
  std::ostringstream out;
  EXPECT_TRUE(replacer->Stream(in, out, &count));
  EXPECT_EQ(Difference(out.str(), expected.output), "") << seed;
  EXPECT_EQ(count, expected.replacements) << seed;
}

// The library's own front: in memory, and as a stream through its 64 KiB buffer, with keys
// across every multiple of it.
TEST(Replacer, InMemoryAndStreamedAgreeWithTheModel) {
  for (uint64_t seed = 5000000; seed < 5000030; ++seed) {
    const RandomCase c =
        MakeRandomCase(seed, seed % 2 == 0 ? 8 : 255, seed % 3 == 0 ? 300 : 3 * 65536, {65536});
    const model::Replaced expected = model::Replace(c.dictionary, c.input);
    ExpectReplacerGives(c, {}, expected, seed);
  }
}

// The library's options carry letter case: in memory and streamed, ignored and kept.
TEST(Replacer, IgnoresAndKeepsCaseAsTheModelDoes) {
  for (uint64_t seed = 5100000; seed < 5100020; ++seed) {
    const RandomCase c = MakeLetterCaseCase(seed, seed % 2 == 0 ? 200 : 70000);
    MatchOptions options;
    options.ignoreCase = true;
    options.keepCase = seed % 3 != 0;
    const model::Replaced expected =
        model::ReplaceIgnoringCase(c.dictionary, c.input, false, options.keepCase);
    ExpectReplacerGives(c, options, expected, seed);
  }
}

TEST(Replacer, StreamReportsAnOutputThatFails) {
  KeySet keys;
  keys.Add("a", "b");
  auto replacer = Replacer::Create(std::move(keys));
  std::istringstream in(std::string(200000, 'a'));
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_FALSE(replacer->Stream(in, out));
}

}  // namespace
}  // namespace wordgrist
