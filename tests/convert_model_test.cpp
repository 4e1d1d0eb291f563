// The file conversion against the model of leftmost-longest replacement: dictionary
// files loaded by CreateDCT, inputs converted by Konwertuj through fills of the real size
// and of small ones, with each engine forced, on seeded random cases and on keys planted
// across fill boundaries at every offset. Bytes, replacement counts and byte counts must
// all be the model's.
//
// A failure prints the case (WORDGRIST_MODEL_CASE=<seed> runs that case alone), the
// engine, the fill, the dictionary and the first difference.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "tests/model/case_model.h"
#include "tests/model/cases.h"
#include "tests/model/engine_configurations.h"
#include "tests/model/replace_model.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// The engines the file conversion is run with: the automatic choice, and each engine
// forced (those that cannot serve a dictionary are skipped for it).
std::vector<EngineConfiguration> FileEngines(bool words = false,
                                             LetterCase letters = LetterCase::kExact) {
  std::vector<EngineConfiguration> out;
  const std::string suffix =
      std::string(words ? "/words" : "") + (letters == LetterCase::kIgnore ? "/ignore-case"
                                            : letters == LetterCase::kKeep ? "/keep-case"
                                                                           : "");
  for (EngineConfiguration& e : EngineConfigurations(words, letters)) {
    const std::string name = e.name.substr(0, e.name.size() - suffix.size());
    if (name.rfind("auto/", 0) == 0 &&
        name != "auto/" + std::string(SimdLevelName(BestSimdLevel())) &&
        name != "auto/eager-switch") {
      continue;
    }
    if (name.rfind("forward/", 0) == 0 && name != "forward/spread-out") continue;
    out.push_back(std::move(e));
  }
  return out;
}

// One way of converting: an engine, a fill, a number of threads and a chunk size.
struct Variant {
  std::string name;
  ConversionOptions options;
};

// Every engine at each fill, on one thread.
std::vector<Variant> EngineVariants(const std::vector<size_t>& fills, bool firstEngineOnly,
                                    bool words = false, LetterCase letters = LetterCase::kExact) {
  std::vector<Variant> out;
  for (const EngineConfiguration& e : FileEngines(words, letters)) {
    for (size_t fill : fills) {
      Variant v{e.name + ", fill " + std::to_string(fill), {}};
      v.options.match = e.options;
      v.options.fill = fill;
      v.options.threads = 1;
      out.push_back(v);
    }
    if (firstEngineOnly) break;
  }
  return out;
}

// The automatic engine (and the eager switch between walking and the backward
// automaton) at each number of threads and chunk size.
std::vector<Variant> ThreadVariants(const std::vector<unsigned>& threads,
                                    const std::vector<size_t>& chunks, bool words = false,
                                    LetterCase letters = LetterCase::kExact) {
  std::vector<Variant> out;
  for (const EngineConfiguration& e : FileEngines(words, letters)) {
    if (e.name.rfind("auto/", 0) != 0) continue;
    for (unsigned t : threads) {
      for (size_t chunk : chunks) {
        Variant v{e.name + ", " + std::to_string(t) + " threads, chunk " + std::to_string(chunk),
                  {}};
        v.options.match = e.options;
        v.options.threads = t;
        v.options.chunk = chunk;
        v.options.fill = 512;
        out.push_back(v);
      }
    }
  }
  return out;
}

// How the input reaches Konwertuj: from its file, or through a pipe.
enum class Feed {
  kFile,
  // Pieces of random sizes, with a pause after some: a slow producer.
  kPipe,
  // A few KiB at once, enough for the stream to go over to the threads, then short
  // pieces, each followed by a pause longer than the gather time: every chunk from
  // then on ends where the input paused.
  kStallingPipe,
};

// Runs one case through the dictionary files and Konwertuj; "" when every variant gives
// the model's output and counts.
class Harness {
 public:
  static constexpr size_t kStallAfter = 4096;  // bytes sent at once by kStallingPipe
  static constexpr size_t kStallPieces = 24;   // short pieces, about, it sends after them

  std::string Run(const std::string& label, const model::Dictionary& dictionary,
                  const std::string& input, const std::vector<Variant>& variants,
                  Feed feed = Feed::kFile) {
    const bool throughPipe = feed != Feed::kFile;
    std::string keys, repls;
    for (const model::Pair& p : dictionary) {
      keys += p.key + '\0';
      repls += p.repl + '\0';
    }
    // Files are made anew: truncating or replacing one costs the file system a flush.
    for (const char* name : {"keys", "repls", "in", "out"}) unlink((dir_ / name).c_str());
    const std::string keyPath = dir_.Write("keys", keys), replPath = dir_.Write("repls", repls);
    const std::string in = dir_.Write("in", input), out = dir_ / "out";
    const MatchOptions mode = variants.empty() ? MatchOptions{} : variants.front().options.match;
    const bool words = mode.words;
    const model::Replaced expected =
        mode.ignoreCase ? model::ReplaceIgnoringCase(dictionary, input, words, mode.keepCase)
                        : model::Replace(dictionary, input, words);

    Konwersja k;
    // Ignoring case, keys equal but for case meet as the tree loads them, as in the program.
    if (!variants.empty()) k.SetConversionOptions(variants.front().options);
    if (int loaded = k.CreateDCT(keyPath.c_str(), replPath.c_str()); loaded != 1) {
      return label + ": CreateDCT gave " + std::to_string(loaded);
    }
    for (const Variant& v : variants) {
      if (v.options.match.words != words || v.options.match.ignoreCase != mode.ignoreCase ||
          v.options.match.keepCase != mode.keepCase) {
        return label + ": variants of several modes at once";
      }
      k.SetConversionOptions(v.options);
      const int converted = throughPipe ? ConvertThroughPipe(k, input, out, feed)
                                        : k.Konwertuj(in.c_str(), out.c_str());
      const ConversionReport& report = k.LastConversion();
      // A forced engine may be unable to serve the keys; the automatic choice never is.
      if (converted != 2 && report.issue == ConversionIssue::kEngine &&
          v.options.match.engine != Engine::kAuto) {
        continue;
      }
      std::string problem;
      if (converted != 2) {
        problem = "Konwertuj gave " + std::to_string(converted);
      } else {
        const std::string got = ReadFile(out);
        problem = Difference(got, expected.output);
        if (problem.empty() && report.replacements != expected.replacements) {
          problem = "replacements counted: " + std::to_string(report.replacements) + ", expected " +
                    std::to_string(expected.replacements);
        }
        if (problem.empty() &&
            (report.bytesRead != input.size() || report.bytesWritten != got.size())) {
          problem = "byte counts " + std::to_string(report.bytesRead) + " read, " +
                    std::to_string(report.bytesWritten) + " written";
        }
      }
      if (!problem.empty()) {
        return label + ", " + v.name +
               (feed == Feed::kPipe           ? ", through a pipe"
                : feed == Feed::kStallingPipe ? ", through a pipe that stalls"
                                              : "") +
               ": " + problem + "\ninput of " + std::to_string(input.size()) +
               " bytes, dictionary:\n" + Describe(dictionary);
      }
    }
    return "";
  }

 private:
  // The input fed through a pipe as feed says, so that the conversion sees it arrive the
  // way a slow producer gives it.
  static int ConvertThroughPipe(Konwersja& k, const std::string& input, const std::string& out,
                                Feed feed) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::thread writer([&input, feed, fd = fds[1]] {
      Rng rng(input.size());
      const bool stalling = feed == Feed::kStallingPipe;
      // Short pieces share out what follows the first bytes.
      const size_t rest = input.size() > kStallAfter ? input.size() - kStallAfter : 0;
      const size_t piece = std::max<size_t>(1, rest / kStallPieces);
      for (size_t at = 0; at < input.size();) {
        const size_t n = std::min(input.size() - at, !stalling ? 1 + rng.Below(3000)
                                                     : at == 0 ? kStallAfter
                                                               : 1 + rng.Below(2 * piece));
        if (write(fd, input.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
        if (stalling || rng.OneIn(4)) std::this_thread::sleep_for(std::chrono::milliseconds(4));
      }
      close(fd);
    });
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    const int converted = k.Konwertuj(path.c_str(), out.c_str());
    writer.join();
    close(fds[0]);
    return converted;
  }

  TempDir dir_;
};

// Short inputs and inputs of a few small fills, keys planted across every fill
// boundary; key lengths grow through the run, from 4 bytes to 255.
TEST(ConvertModel, RandomDictionariesAndInputs) {
  constexpr uint64_t kCases = 500;
  const size_t lengths[] = {0, 5, 40, 300, 1023, 2046, 4092};
  const std::vector<Variant> variants = EngineVariants({1023, 256}, false);
  Harness harness;
  for (uint64_t seed = 0; seed < kCases; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = GrowingKeyLength(seed, kCases);
    const size_t base = lengths[Rng(~seed).Below(std::size(lengths))];
    const RandomCase c = MakeRandomCase(seed, maxKey, base, {1023, 256});
    ASSERT_EQ(harness.Run("case " + std::to_string(seed), c.dictionary, c.input, variants), "");
  }
}

// Inputs of one to three real fills, keys planted across every multiple of the real fill
// size.
TEST(ConvertModel, RandomInputsOfRealFills) {
  constexpr uint64_t kFirst = 1000000, kCases = 8;
  Harness harness;
  for (uint64_t seed = kFirst; seed < kFirst + kCases; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = seed < kFirst + kCases / 2 ? 8 : 255;
    const size_t base = (1 + seed % 3) * kDefaultFill;
    const RandomCase c = MakeRandomCase(seed, maxKey, base, {kDefaultFill});
    ASSERT_EQ(harness.Run("case " + std::to_string(seed), c.dictionary, c.input,
                          EngineVariants({kDefaultFill}, false)),
              "");
  }
}

// Each key of each dictionary planted at every offset across a fill boundary, from
// starting right at it to ending one byte before it, at once across every boundary of a
// group of fills (of the real size, and small ones), in a background of bytes that begin
// keys without completing them. The input ends right after the last planted key, or a
// little or a fill later.
TEST(ConvertModel, KeysAcrossEveryOffsetOfAFillBoundary) {
  std::string long255;
  while (long255.size() < 255) long255 += "lo\xffng";
  long255.resize(255);
  const std::string mid40 = "k\x01\xfe" + std::string(36, 'm') + "z";
  struct Group {
    size_t fill;
    size_t fills;          // boundaries planted: one after each of this many fills
    bool firstEngineOnly;  // every engine runs at the small fills; at the real one, the
                           // automatic choice shows the fill size is handled
  };
  const std::vector<Group> groups = {{kDefaultFill, 2, true}, {1023, 4, false}, {300, 3, false}};
  const std::vector<model::Dictionary> dictionaries = {
      {{"ab", "X"}, {"b", "Y"}},
      {{"abcde", "1"}, {"abc", "2"}, {"cd", ""}},
      {{mid40, "M"}, {mid40.substr(0, 20), "P"}},
      {{long255, "L"}, {long255.substr(0, 254), ""}, {"q", "Q"}},
  };
  const size_t tails[] = {0, 1, 7, 300, 1023};
  Harness harness;
  Rng rng(99);
  for (size_t d = 0; d < dictionaries.size(); ++d) {
    for (const model::Pair& pair : dictionaries[d]) {
      const std::string& key = pair.key;
      const std::string background = "x\0\xff"s + key[0] + key.substr(0, 2);
      for (const Group& group : groups) {
        if (key.size() >= group.fill) continue;
        const size_t last = group.fill * group.fills;
        // Offsets 0 to the key's length + 1: key bytes before the boundary.
        for (size_t offset = 0; offset <= key.size() + 1; offset += 1 + offset / 8) {
          const size_t length = last + 1 + tails[rng.Below(std::size(tails))];
          std::string input(length, '\0');
          for (char& ch : input) ch = rng.Pick(background);
          for (size_t b = group.fill; b <= last; b += group.fill) Plant(input, key, b - offset);
          input.resize(std::max(length, last - offset + key.size()));
          Plant(input, key, last - offset);
          ASSERT_EQ(
              harness.Run("dictionary " + std::to_string(d) + ", key \"" + Escape(key) +
                              "\" with " + std::to_string(offset) + " bytes before each boundary",
                          dictionaries[d], input,
                          EngineVariants({group.fill}, group.firstEngineOnly)),
              "");
        }
      }
    }
  }
}

// Inputs of many small chunks converted on 1, 2, 3 and 8 threads, keys planted across
// every chunk boundary, from files and through a pipe that pauses now and then.
TEST(ConvertModel, ChunksOnSeveralThreads) {
  const std::vector<Variant> variants = ThreadVariants({1, 2, 3, 8}, {64, 300});
  Harness harness;
  for (uint64_t seed = 4000000; seed < 4000060; ++seed) {
    if (!Selected(seed)) continue;
    const size_t maxKey = seed % 4 == 0 ? 40 : 8;
    const RandomCase c = MakeRandomCase(seed, maxKey, 2000 + seed % 5 * 1000, {64, 300});
    ASSERT_EQ(harness.Run("case " + std::to_string(seed), c.dictionary, c.input, variants,
                          seed % 3 == 0 ? Feed::kPipe : Feed::kFile),
              "");
  }
}

// Whole words through files of small fills, on several threads and through a pipe: the
// byte before a fill or a chunk, and the byte after a key at its end, are the input's.
TEST(ConvertModel, WholeWordsAcrossFillsAndChunks) {
  const std::vector<Variant> fills = EngineVariants({256, 1023}, false, true);
  const std::vector<Variant> threads = ThreadVariants({1, 3, 8}, {64, 300}, true);
  Harness harness;
  for (uint64_t seed = 5000000; seed < 5000040; ++seed) {
    if (!Selected(seed)) continue;
    const RandomCase c = MakeRandomCase(seed, seed % 4 == 0 ? 40 : 8, 3000, {64, 256, 300});
    ASSERT_EQ(
        harness.Run("case " + std::to_string(seed), c.dictionary, c.input,
                    seed % 2 == 0 ? fills : threads, seed % 3 == 0 ? Feed::kPipe : Feed::kFile),
        "");
  }
}

// Letter case ignored and kept, through files of small fills, on several threads and
// through a pipe: keys in other forms across fill boundaries and chunk seams, and keys
// equal but for case in the word files, of which the first counts.
TEST(ConvertModel, LetterCaseAcrossFillsAndChunks) {
  Harness harness;
  // Keys equal but for case whose later pair sorts first: the word files' order counts.
  const model::Dictionary twice = {{"colour", "color"},
                                   {"COLOUR", "X"},
                                   {"\xc3\xa9t\xc3\xa9", "summer"},
                                   {"\xc3\x89T\xc3\x89", "Y"}};
  std::string text;
  while (text.size() < 3000) text += "colour COLOUR \xc3\xa9t\xc3\xa9 \xc3\x89T\xc3\x89 Colour ";
  for (LetterCase letters : {LetterCase::kIgnore, LetterCase::kKeep}) {
    ASSERT_EQ(harness.Run("keys equal but for case", twice, text,
                          EngineVariants({16}, true, false, letters)),
              "");
  }
  for (uint64_t seed = 8000000; seed < 8000040; ++seed) {
    if (!Selected(seed)) continue;
    const LetterCase letters = seed % 2 == 0 ? LetterCase::kIgnore : LetterCase::kKeep;
    const bool words = seed % 5 == 4;
    const std::vector<Variant> variants =
        seed % 4 < 2 ? EngineVariants({16, 257}, false, words, letters)
                     : ThreadVariants({1, 3, 8}, {64, 300}, words, letters);
    const RandomCase c = MakeLetterCaseCase(seed, 1500);
    ASSERT_EQ(harness.Run("case " + std::to_string(seed), c.dictionary, c.input, variants,
                          seed % 3 == 0 ? Feed::kPipe : Feed::kFile),
              "");
  }
}

// Walks that never meet at a seam: with the key "aa" over a run of 'a', a chunk that
// begins at an odd offset from where the true walk is starts out of step with it for
// good, and must be done again from the true entry.
TEST(ConvertModel, SeamsWhereTheWalksNeverMeet) {
  const std::vector<Variant> variants = ThreadVariants({2, 3, 8}, {64, 101, 4096});
  Harness harness;
  const std::vector<model::Dictionary> dictionaries = {
      {{"aa", "X"}}, {{"aa", ""}, {"a", "YY"}}, {{"aaa", "Z"}, {"ab", "W"}}};
  for (size_t d = 0; d < dictionaries.size(); ++d) {
    for (size_t length : {size_t{1000}, size_t{20001}, size_t{50000}}) {
      std::string input(length, 'a');
      if (length % 2 == 1) input[length / 2] = 'b';
      ASSERT_EQ(harness.Run(
                    "run of " + std::to_string(length) + ", dictionary " + std::to_string(d),
                    dictionaries[d], input, variants, length == 20001 ? Feed::kPipe : Feed::kFile),
                "");
    }
  }
}

// A stream gone over to the threads that then stalls after every short piece: each
// chunk ends where the input paused, with the bytes that may still begin a key held
// back, and the next chunk's seam reaches back over them. The longest keys of a chunk
// are decided only up to those bytes, and under --words the byte before them is the
// input's. Random cases, and one of whole words where a pause right after "abc" holds
// back exactly the bytes a seam reaches back over.
TEST(ConvertModel, SeamsAfterPausesInAPipe) {
  const model::Dictionary planted = {{"abc", "X"}, {"ab", "Y"}};
  const std::string units[] = {" abc ", "xabc ", " abcx", " ab "};
  Harness harness;
  for (bool words : {false, true}) {
    for (size_t chunk = 16; chunk < 64; ++chunk) {
      const uint64_t seed = 6000000 + chunk + (words ? 100 : 0);
      if (!Selected(seed)) continue;
      const unsigned threads = 2 + static_cast<unsigned>(chunk % 3);
      const std::vector<Variant> variants = ThreadVariants({threads}, {chunk}, words);
      const size_t length = Harness::kStallAfter + 300 + 8 * chunk;
      const RandomCase c = MakeRandomCase(seed, 4 + chunk % 12, length);
      ASSERT_EQ(harness.Run("case " + std::to_string(seed), c.dictionary, c.input, variants,
                            Feed::kStallingPipe),
                "");
      if (!words) continue;
      Rng rng(seed);
      std::string input;
      while (input.size() < length) input += units[rng.Below(std::size(units))];
      ASSERT_EQ(harness.Run("planted case " + std::to_string(seed), planted, input,
                            {variants.front()}, Feed::kStallingPipe),
                "");
    }
  }
}

}  // namespace
}  // namespace wordgrist
