// The installed library's own additions, linked with the library alone: dictionaries
// loaded from files as the program loads them, the push-style stream, and the matches
// Find reports, each held against Replace, the model or the program itself.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wordgrist/wordgrist.h>

#include "matching/letter_case.h"
#include "tests/case_name.h"
#include "tests/model/case_model.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/pairs_cases.h"
#include "tests/model/replace_model.h"
#include "tests/run_program.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

std::map<std::string, std::string> PairsOf(KeySet keys) {
  keys.Normalize();
  std::map<std::string, std::string> pairs;
  for (KeyId id = 0; id < keys.size(); ++id) {
    pairs.emplace(std::string(keys.key(id)), std::string(keys.replacement(id)));
  }
  return pairs;
}

// What the program writes to standard error for a dictionary given by these arguments,
// converting an input that exists.
std::string ProgramErrors(const TempDir& dir, std::vector<std::string> dictionary) {
  dir.Write("input", "some text");
  dictionary.insert(dictionary.end(), {"-o", "output", "input"});
  return RunWordgristIn(dir.path(), dictionary).err;
}

// What the library gives for the same load: its error as the program's line.
std::string AsProgramLine(bool loaded, const std::string& error) {
  EXPECT_EQ(loaded, error.empty() || error.find(": warning: ") != std::string::npos) << error;
  return error.empty() ? "" : "wordgrist: " + error + "\n";
}

// Every pairs file of the format's table loads into the same pairs as the program's
// loader does, and fails or warns in the same words, line number and all.
class PairsFiles : public testing::TestWithParam<PairsCase> {};

TEST_P(PairsFiles, LoadAsTheProgramLoadsThem) {
  const PairsCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("dict.tsv", c.file);
  KeySet keys;
  std::string error;
  const bool loaded = LoadPairsFile(path, &keys, &error);
  if (c.result == 1 && !c.pairs.empty()) {
    EXPECT_EQ(PairsOf(std::move(keys)), c.pairs);
  }
  EXPECT_EQ(AsProgramLine(loaded, error), ProgramErrors(dir, {"--pairs", path}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PairsFiles, testing::ValuesIn(PairsCases()), CaseName());

struct WordFilesCase {
  const char* name;
  std::string keys, replacements;  // the files' bytes; "<dir>" for a directory, "<none>"
  bool loads;
  std::map<std::string, std::string> pairs;
};

void PrintTo(const WordFilesCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<WordFilesCase> WordFilesCases() {
  const std::string longWord(256, 'k');
  return {
      {"PairedWords",
       "colour\0centre\0"s,
       "color\0center\0"s,
       true,
       {{"colour", "color"}, {"centre", "center"}}},
      {"AnEmptyKeyIsSkipped", "\0a\0"s, "x\0y\0"s, true, {{"a", "y"}}},
      {"TheFirstOfAKeyGivenTwiceCounts", "a\0a\0"s, "x\0y\0"s, true, {{"a", "x"}}},
      {"ALastWordWithoutItsNul", "a\0b"s, "x\0y\0"s, true, {{"a", "x"}}},
      {"MoreKeysThanReplacements", "a\0b\0c\0"s, "x\0"s, true, {{"a", "x"}}},
      {"MoreReplacementsThanKeys", "a\0"s, "x\0y\0"s, true, {{"a", "x"}}},
      {"AKeyTooLong", "a\0"s + longWord + '\0', "x\0y\0"s, false, {}},
      {"AReplacementTooLong", "a\0b\0"s, "x\0"s + longWord + '\0', false, {}},
      {"NoKeyFile", "<none>", "x\0"s, false, {}},
      {"NoReplacementFile", "a\0"s, "<none>", false, {}},
      {"AKeyFileThatIsAFolder", "<dir>", "x\0"s, false, {}},
      {"NoKeyAtAll", "\0\0"s, "x\0y\0"s, false, {}},
  };
}

class WordFiles : public testing::TestWithParam<WordFilesCase> {};

TEST_P(WordFiles, LoadAsTheProgramLoadsThem) {
  const WordFilesCase& c = GetParam();
  TempDir dir;
  auto make = [&dir](const std::string& name, const std::string& bytes) {
    if (bytes == "<dir>") dir.MakeDir(name);
    if (bytes != "<dir>" && bytes != "<none>") dir.Write(name, bytes);
    return dir / name;
  };
  const std::string keysPath = make("dict.keys", c.keys),
                    replPath = make("dict.repl", c.replacements);
  KeySet keys;
  std::string error;
  const bool loaded = LoadWordFiles(keysPath, replPath, &keys, &error);
  EXPECT_EQ(loaded, c.loads) << error;
  if (c.loads) {
    EXPECT_EQ(PairsOf(std::move(keys)), c.pairs);
  }
  EXPECT_EQ(AsProgramLine(loaded, error), ProgramErrors(dir, {"-I", keysPath, "-O", replPath}));
}

INSTANTIATE_TEST_SUITE_P(Cases, WordFiles, testing::ValuesIn(WordFilesCases()), CaseName());

// Loaded into a key set that holds pairs already, a file's pairs come after them: of a key
// in both, the earlier pair counts.
TEST(DictionaryFiles, AddToTheKeysGiven) {
  TempDir dir;
  const std::string path = dir.Write("dict.tsv", "colour\tcolor\ncentre\tcenter\n");
  KeySet keys;
  keys.Add("centre", "middle");
  std::string error;
  ASSERT_TRUE(LoadPairsFile(path, &keys, &error)) << error;
  EXPECT_EQ(PairsOf(std::move(keys)),
            (std::map<std::string, std::string>{{"centre", "middle"}, {"colour", "color"}}));
}

// Of keys equal but for letter case, the program ignoring case keeps the first in file
// order; loaded with ignoreCase, a replacer ignoring case converts as the program does.
TEST(DictionaryFiles, IgnoringCaseKeepTheFirstKeyInFileOrder) {
  TempDir dir;
  const std::string path = dir.Write("dict.tsv", "colour\tfirst\nColour\tsecond\nCOLOUR\tthird\n");
  const std::string text = "colour Colour COLOUR cOLOUR";
  dir.Write("input", text);
  const ProgramRun run = RunWordgristIn(dir.path(), {"-i", "--pairs", path, "-o", "out", "input"});
  ASSERT_EQ(run.status, 0) << run.err;
  KeySet keys;
  std::string error;
  LoadOptions load;
  load.ignoreCase = true;
  ASSERT_TRUE(LoadPairsFile(path, &keys, &error, load)) << error;
  MatchOptions options;
  options.ignoreCase = true;
  auto replacer = Replacer::Create(std::move(keys), options, &error);
  ASSERT_NE(replacer, nullptr) << error;
  EXPECT_EQ(replacer->Replace(text), dir.Read("out"));
  EXPECT_EQ(dir.Read("out"), "first first first first");
}

// Pieces of a random size each, a byte or none to more than a buffer's worth.
std::vector<std::string> RandomPieces(const std::string& input, Rng& rng) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < input.size();) {
    const size_t size = rng.OneIn(20) ? rng.Below(70000) : rng.Below(rng.OneIn(2) ? 4 : 400);
    pieces.push_back(input.substr(at, size));
    at += pieces.back().size();
  }
  return pieces;
}

// Where in the output the last input position at or before q that the walk of found
// visits (one outside every match, or where a match begins) is written.
uint64_t OutputBefore(const std::vector<Found>& found, uint64_t q) {
  uint64_t in = 0, out = 0;  // the walk's position after the matches so far, and its offset
  for (const Found& f : found) {
    if (f.start > q) break;
    if (f.end > q) return out + (f.start - in);
    out += (f.start - in) + f.replacement.size();
    in = f.end;
  }
  return out + (q - in);
}

struct StreamCase {
  const char* name;
  bool words;
  LetterCase letters;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

const StreamCase kStreamCases[] = {
    {"Exact", false, LetterCase::kExact},
    {"WholeWords", true, LetterCase::kExact},
    {"IgnoringCase", false, LetterCase::kIgnore},
    {"KeepingCase", true, LetterCase::kKeep},
};

// The random case of seed for sc: bytes of about length with keys up to 6 bytes long
// (even seeds) or longKey, or with letter case, text of that many pieces in several forms.
RandomCase CaseFor(const StreamCase& sc, uint64_t seed, size_t longKey, size_t length,
                   size_t pieces) {
  return sc.letters == LetterCase::kExact
             ? MakeRandomCase(seed, seed % 2 == 0 ? 6 : longKey, length, {})
             : MakeLetterCaseCase(seed, pieces);
}

struct NamedReplacer {
  std::string name;
  std::unique_ptr<Replacer> replacer;
};

// A replacer of c's dictionary in every engine configuration of sc that can serve its
// keys.
std::vector<NamedReplacer> ReplacersFor(const StreamCase& sc, const RandomCase& c) {
  std::vector<NamedReplacer> out;
  for (const EngineConfiguration& e : EngineConfigurations(sc.words, sc.letters)) {
    std::string why;
    auto replacer = Replacer::Create(KeysOf(c.dictionary), e.options, &why);
    if (replacer != nullptr) out.push_back({e.name, std::move(replacer)});
  }
  return out;
}

class Pushed : public testing::TestWithParam<StreamCase> {};

// Pushed in random pieces, inputs convert as Replace converts them whole, in any engine;
// after each piece, what is out reaches every position of the walk that no key from a
// later piece could reach back over; after Finish the stream takes the next input.
TEST_P(Pushed, PiecesConvertAsTheWholeInput) {
  const StreamCase& sc = GetParam();
  for (uint64_t seed = 7100000; seed < 7100012; ++seed) {
    const RandomCase c = CaseFor(sc, seed, 255, 3000, 1500);
    // The most input bytes a match may take: with letter case ignored, another form of a
    // letter may be longer than the dictionary's; with whole words, the byte after it.
    size_t longest = 0;
    for (const model::Pair& p : c.dictionary) longest = std::max(longest, p.key.size());
    longest = longest * (sc.letters == LetterCase::kExact ? 1 : 3) + (sc.words ? 1 : 0);
    for (const auto& [name, replacer] : ReplacersFor(sc, c)) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      uint64_t count = 0;
      const std::string expected = replacer->Replace(c.input, &count);
      const std::vector<Found> found = replacer->Find(c.input);
      Rng rng(seed);
      ReplaceStream stream(*replacer);
      for (uint64_t input = 1; input <= 2; ++input) {
        std::string out;
        uint64_t fed = 0;
        for (const std::string& piece : RandomPieces(c.input, rng)) {
          stream.Feed(piece, &out);
          fed += piece.size();
          // The last walk position from which no match can reach past what was fed.
          const uint64_t safe = fed > longest ? fed - longest : 0;
          ASSERT_GE(out.size(), OutputBefore(found, safe)) << "after " << fed << " bytes";
          ASSERT_EQ(out, expected.substr(0, out.size())) << "after " << fed << " bytes";
        }
        stream.Finish(&out);
        EXPECT_EQ(Difference(out, expected), "");
        EXPECT_EQ(stream.replacements(), input * count);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pushed, testing::ValuesIn(kStreamCases), CaseName());

// A key split over two pieces, at every byte, is replaced; so is one fed byte by byte.
TEST(Pushed, AKeySplitAtEveryByte) {
  KeySet keys;
  keys.Add("colour", "color");
  keys.Add("col", "COL");
  auto replacer = Replacer::Create(std::move(keys));
  const std::string text = "a colour, a col";
  for (size_t split = 0; split <= text.size(); ++split) {
    ReplaceStream stream(*replacer);
    std::string out;
    stream.Feed(text.substr(0, split), &out);
    stream.Feed(text.substr(split), &out);
    stream.Finish(&out);
    EXPECT_EQ(out, "a color, a COL") << split;
  }
  ReplaceStream stream(*replacer);
  std::string out;
  for (char c : text) stream.Feed(std::string_view(&c, 1), &out);
  EXPECT_EQ(out, "a color, a ");  // "col" may still become "colour"
  stream.Finish(&out);
  EXPECT_EQ(out, "a color, a COL");
  EXPECT_EQ(stream.replacements(), 2u);
}

class Finding : public testing::TestWithParam<StreamCase> {};

// Find reports the replacements Replace makes, in order, with the key as the dictionary
// has it and the replacement as written out; Count their number; in every engine. Without
// letter case, they are the model's matches.
TEST_P(Finding, ReportsTheReplacementsReplaceMakes) {
  const StreamCase& sc = GetParam();
  const bool fold = sc.letters != LetterCase::kExact;
  for (uint64_t seed = 7200000; seed < 7200016; ++seed) {
    const RandomCase c = CaseFor(sc, seed, 255, 20000, 4000);
    // The first pair of each key, by the key as the engines compare it.
    std::map<std::string, model::Pair> first;
    for (const model::Pair& p : c.dictionary) first.emplace(fold ? FoldCase(p.key) : p.key, p);
    std::vector<model::Hit> hits;
    if (!fold) model::Replace(c.dictionary, c.input, sc.words, &hits);
    for (const auto& [name, replacer] : ReplacersFor(sc, c)) {
      SCOPED_TRACE(name + " seed " + std::to_string(seed));
      uint64_t count = 0;
      const std::string expected = replacer->Replace(c.input, &count);
      const std::vector<Found> found = replacer->Find(c.input);
      EXPECT_EQ(replacer->Count(c.input), count);
      ASSERT_EQ(found.size(), count);
      // On threads, in parts of any size, the same matches.
      for (const Threads threads : {Threads{3, 61}, Threads{4, 777}}) {
        const std::vector<Found> onThreads = replacer->Find(c.input, threads);
        ASSERT_EQ(onThreads.size(), found.size()) << threads.chunkBytes;
        for (size_t i = 0; i < found.size(); ++i) {
          ASSERT_EQ(onThreads[i].start, found[i].start) << threads.chunkBytes << " " << i;
          ASSERT_EQ(onThreads[i].key, found[i].key) << threads.chunkBytes << " " << i;
          ASSERT_EQ(onThreads[i].replacement, found[i].replacement)
              << threads.chunkBytes << " " << i;
        }
      }
      std::string rebuilt;
      uint64_t at = 0;
      for (size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        ASSERT_LE(at, f.start);
        ASSERT_LT(f.start, f.end);
        const std::string matched = c.input.substr(f.start, f.end - f.start);
        const auto pair = first.find(fold ? FoldCase(matched) : matched);
        ASSERT_NE(pair, first.end()) << Escape(matched);
        EXPECT_EQ(f.key, pair->second.key);
        if (sc.letters != LetterCase::kKeep) {
          EXPECT_EQ(f.replacement, pair->second.repl);
        }
        if (!fold) {
          EXPECT_EQ(f.start, hits[i].at);
          EXPECT_EQ(f.key, hits[i].key);
        }
        rebuilt += c.input.substr(at, f.start - at);
        rebuilt += f.replacement;
        at = f.end;
      }
      rebuilt += c.input.substr(at);
      EXPECT_EQ(Difference(rebuilt, expected), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Finding, testing::ValuesIn(kStreamCases), CaseName());

// The views stay valid as long as the replacer, whatever text they were found in.
TEST(Finding, ViewsLiveAsLongAsTheReplacer) {
  KeySet keys;
  keys.Add("Colour", "color");
  MatchOptions options;
  options.keepCase = true;
  auto replacer = Replacer::Create(std::move(keys), options);
  std::vector<Found> found;
  {
    std::string text = "COLOUR and colour";
    found = replacer->Find(text);
    text.assign(text.size(), '#');
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].key, "Colour");
  EXPECT_EQ(found[0].replacement, "COLOR");
  EXPECT_EQ(found[1].key, "Colour");
  EXPECT_EQ(found[1].replacement, "color");
  EXPECT_EQ(found[1].start, 11u);
  EXPECT_EQ(found[1].end, 17u);
}

class OnThreads : public testing::TestWithParam<StreamCase> {};

// Cut into chunks of any size, down to one byte, and converted on several threads, an
// input gives what one walk over it gives (bytes and count alike), in every engine:
// chunks whose walk meets the walk in front a few bytes in, chunks the walk in front
// passes over whole, and chunks small enough that the seam's window ends unmet.
// ReplaceInto asks once for room of the output's size.
TEST_P(OnThreads, ChunksJoinAsOneWalk) {
  const StreamCase& sc = GetParam();
  for (uint64_t seed = 7300000; seed < 7300006; ++seed) {
    const RandomCase c = CaseFor(sc, seed, 40, 2500, 1200);
    for (const auto& [name, replacer] : ReplacersFor(sc, c)) {
      uint64_t count = 0;
      const std::string expected = replacer->Replace(c.input, &count);
      for (const Threads threads : {Threads{2, 1}, Threads{3, 5}, Threads{4, 37}, Threads{8, 700},
                                    Threads{0, 0}, Threads{1, 3}}) {
        SCOPED_TRACE(name + " seed " + std::to_string(seed) + " threads " +
                     std::to_string(threads.count) + " chunks of " +
                     std::to_string(threads.chunkBytes));
        uint64_t made = 0;
        EXPECT_EQ(Difference(replacer->Replace(c.input, threads, &made), expected), "");
        EXPECT_EQ(made, count);
        EXPECT_EQ(replacer->Count(c.input, threads), count);
        std::string placed;
        int asked = 0;
        EXPECT_EQ(replacer->ReplaceInto(c.input, threads,
                                        [&](size_t size) {
                                          ++asked;
                                          placed.assign(size, '#');
                                          return placed.data();
                                        }),
                  count);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Difference(placed, expected), "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnThreads, testing::ValuesIn(kStreamCases), CaseName());

// Walks that never meet: "aa" over a run of a, split at odd offsets, where every chunk's
// own walk is off by one from the true one and each chunk is converted again; keys
// longer than the chunks, which the walk in front passes over; a text of no bytes.
TEST(OnThreads, WalksThatDoNotMeet) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string text;
  };
  const Case cases[] = {
      {"offByOne", {{"aa", "X"}}, "b" + std::string(9999, 'a')},
      {"keysLongerThanChunks", {{std::string(40, 'a'), "L"}, {"a", "s"}}, std::string(4001, 'a')},
      {"empty", {{"a", "b"}}, ""},
  };
  for (const Case& c : cases) {
    KeySet keys;
    model::Dictionary dictionary;
    for (const auto& [key, replacement] : c.pairs) {
      keys.Add(key, replacement);
      dictionary.push_back({key, replacement});
    }
    auto replacer = Replacer::Create(std::move(keys));
    const std::string expected = model::Replace(dictionary, c.text, false).output;
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{100}, size_t{4097}}) {
      SCOPED_TRACE(std::string(c.name) + " chunks of " + std::to_string(chunk));
      EXPECT_EQ(Difference(replacer->Replace(c.text, Threads{4, chunk}), expected), "");
    }
  }
}

// An output of many megabytes, which the threads copy into place a block at a time, the
// blocks beginning inside the chunks' pieces and inside the seams' own.
TEST(OnThreads, LargeOutputsAreCopiedWhole) {
  KeySet keys;
  keys.Add("ab", "XYZ");
  keys.Add("ba", "");
  keys.Add("bb", "b");
  auto replacer = Replacer::Create(std::move(keys));
  Rng rng(7300100);
  std::string text(size_t{5} << 20, 'a');
  for (char& c : text) c = rng.OneIn(2) ? 'a' : 'b';
  uint64_t count = 0;
  const std::string expected = replacer->Replace(text, &count);
  for (const Threads threads : {Threads{3, 65537}, Threads{0, 0}}) {
    uint64_t made = 0;
    EXPECT_EQ(Difference(replacer->Replace(text, threads, &made), expected), "");
    EXPECT_EQ(made, count);
  }
}

// A key holding a NUL is refused: the NUL after a text would otherwise let it match at
// the text's end, and a key of many NULs walk past the text's slack.
TEST(KeySets, RefuseAKeyHoldingNul) {
  for (const std::string& key : {"a\0"s, "\0a"s, "a" + std::string(200, '\0')}) {
    SCOPED_TRACE(testing::PrintToString(key));
    KeySet keys;
    EXPECT_FALSE(keys.Add(key, "x"));
    EXPECT_TRUE(keys.Add("b", "y\0"s));  // a replacement may hold one
    auto replacer = Replacer::Create(std::move(keys));
    ASSERT_NE(replacer, nullptr);
    EXPECT_EQ(replacer->Replace("ab"), "ay\0"s);
    EXPECT_EQ(replacer->Replace("a"), "a");
  }
}

// The version the header gives is the program's.
TEST(Version, IsTheProgramsVersion) {
  TempDir dir;
  const ProgramRun run = RunWordgristIn(dir.path(), {"--version"});
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "wordgrist "s + WORDGRIST_VERSION_STRING);
  EXPECT_EQ(WORDGRIST_VERSION_STRING, std::to_string(WORDGRIST_VERSION_MAJOR) + "." +
                                          std::to_string(WORDGRIST_VERSION_MINOR) + "." +
                                          std::to_string(WORDGRIST_VERSION_PATCH));
}

}  // namespace
}  // namespace wordgrist
