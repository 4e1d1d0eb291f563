// A preview's lines made by the threads that convert a file's chunks: the line and column
// of every match, and whether one changes bytes, are the model's at every seam of many
// small chunks (seams whose walks meet, seams whose walks never meet, chunks whose lines
// outgrow their room), the same as the lines of the input told on one thread, and where
// the threads take over from lines told one by one.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "conversion/chunk_lines.h"
#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "conversion/match_receiver.h"
#include "dictionary/konwersja.h"
#include "tests/model/cases.h"
#include "tests/model/replace_model.h"
#include "tests/pipe_holding.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

using namespace std::string_literals;

// "LINE:COLUMN: KEY -> REPLACEMENT" for every match, made either way: by the threads
// (ChunkLines), or from the bytes and matches told (MatchReceiver).
class Lines final : public MatchReceiver, public ChunkLines {
 public:
  explicit Lines(bool byThreads) : byThreads_(byThreads) {}

  bool Text(const unsigned char* data, size_t size) override {
    told = true;
    Pass(std::string_view(reinterpret_cast<const char*>(data), size));
    return true;
  }
  bool Match(KeyId, std::string_view key, std::string_view replacement) override {
    told = true;
    text += Shown(line_, told_ - lineStart_ + 1, key, replacement);
    if (key != replacement) changed = true;
    Pass(key);
    return true;
  }
  ChunkLines* chunkLines() override { return byThreads_ ? this : nullptr; }

  void Prepare(const KeySet& keys) override {
    prepared = true;
    form_.Prepare(keys.size());
  }
  LinePlace Next() const override { return {line_, lineStart_ - told_}; }
  const LineForm& form() const override { return form_; }
  bool Take(std::string_view lines, bool linesChange) override {
    taken = true;
    if (std::this_thread::get_id() != caller_) takenOffCaller = true;
    text.append(lines);
    if (linesChange) changed = true;
    return true;
  }

  static std::string Shown(uint64_t line, uint64_t column, std::string_view key,
                           std::string_view replacement) {
    return std::to_string(line) + ":" + std::to_string(column) + ": " + std::string(key) + " -> " +
           std::string(replacement) + "\n";
  }

  std::string text;
  bool changed = false;
  bool prepared = false;
  bool told = false;   // bytes were told one by one
  bool taken = false;  // lines came from the threads
  // Lines were handed on off the thread that converts, the one that takes the signals
  // standard output may raise.
  bool takenOffCaller = false;

 private:
  void Pass(std::string_view bytes) {
    for (char b : bytes) {
      ++told_;
      if (b == '\n') {
        ++line_;
        lineStart_ = told_;
      }
    }
  }

  // "LINE:COLUMN: KEY -> REPLACEMENT", with no name before it.
  class Form final : public LineForm {
    std::string Show(std::string_view key, std::string_view replacement) const override {
      return ": " + std::string(key) + " -> " + std::string(replacement) + "\n";
    }
  };

  bool byThreads_;
  Form form_;
  std::thread::id caller_ = std::this_thread::get_id();
  uint64_t told_ = 0, line_ = 1, lineStart_ = 0;
};

struct Expected {
  std::string text;
  bool changed = false;
  uint64_t matches = 0;
};

Expected ModelLines(const model::Dictionary& dictionary, const std::string& input) {
  std::vector<model::Hit> hits;
  Expected e;
  for (const HitPlace& p : HitPlaces(dictionary, input, hits)) {
    e.text += Lines::Shown(p.line, p.column, p.hit->key, p.hit->repl);
    if (p.hit->key != p.hit->repl) e.changed = true;
  }
  e.matches = hits.size();
  return e;
}

struct Case {
  std::string name;
  model::Dictionary dictionary;
  std::string input;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // Random dictionaries over few bytes (newlines and NULs among them, keys that are
  // prefixes of others), their inputs repeated over many chunks.
  for (uint64_t seed : {3u, 6u, 11u, 17u, 23u, 31u}) {
    const RandomCase c = MakeRandomCase(seed, /*maxKey=*/12, /*baseLength=*/3000);
    std::string input;
    while (input.size() < (size_t{96} << 10)) input += c.input;
    cases.push_back({"random " + std::to_string(seed), c.dictionary, input});
  }
  // Long runs of 'a' with a key of eight: a chunk's own walk and the true one are a few
  // bytes apart at most seams, and never meet within the run.
  std::string run;
  for (size_t n = 1; run.size() < (size_t{96} << 10); n = n * 7 % 20011) {
    run += std::string(n, 'a') + "\n";
  }
  cases.push_back({"walks that never meet", {{"aaaaaaaa", "b"}, {"a\na", "N"}}, run});
  // The same with lines far longer than their bytes: a worker waits for its turn with
  // lines the writer then makes itself.
  cases.push_back({"walks that never meet, lines that outgrow their room",
                   {{"aaaaaaaa", std::string(250, 'B')}, {"a\na", "N"}},
                   run});
  // A line per input byte, far longer than the byte: the lines outgrow the room a
  // chunk has for them.
  std::string bytes;
  while (bytes.size() < (size_t{64} << 10)) bytes += "abcab\nxbb\n";
  cases.push_back({"lines outgrow their room",
                   {{"a", std::string(200, 'A')}, {"b", "b"}, {"c\nx", ""}},
                   bytes});
  // Matches with lines between them, from none to hundreds: newlines right after a
  // match and right before the next, runs of empty lines, and lines far from any match
  // (counted by a scan rather than found one by one), short of that distance and past it.
  std::string gaps;
  for (size_t n = 0; gaps.size() < (size_t{96} << 10); n = (n * 5 + 3) % 331) {
    gaps += "ab" + std::string(n % 7, '\n') + std::string(n, 'x') + "\n" + std::string(n % 3, 'y') +
            std::string(n / 40, '\n') + "b";
  }
  cases.push_back({"lines between matches", {{"ab", "AB"}, {"b", "B"}, {"x\nyy", "-"}}, gaps});
  // Keys that change nothing: no line says that the input changes.
  cases.push_back(
      {"nothing changes", {{"ab", "ab"}, {"b\n", "b\n"}}, std::string(40000, 'a') + "ab\nb\n"});
  return cases;
}

TEST(ChunkLines, EveryMatchAtEverySeamIsTheModels) {
  TempDir dir;
  for (const Case& c : Cases()) {
    const std::string file = dir.Write("in", c.input);
    std::string keys, repl;
    for (const model::Pair& p : c.dictionary) {
      keys += p.key + '\0';
      repl += p.repl + '\0';
    }
    const std::string keyPath = dir.Write("keys", keys), replPath = dir.Write("repl", repl);
    const Expected expected = ModelLines(c.dictionary, c.input);
    for (bool byThreads : {true, false}) {
      // The seam's window spans the smaller chunks whole, and not the largest.
      for (size_t chunk : {size_t{64}, size_t{1000}, size_t{4096}, size_t{10000}}) {
        for (bool stream : {false, true}) {
          SCOPED_TRACE(c.name + (byThreads ? ", by the threads" : ", told") + ", chunk " +
                       std::to_string(chunk) + (stream ? ", a stream" : ""));
          int readEnd = -1;
          const std::string in = stream ? PipeHolding(c.input, readEnd) : file;
          ASSERT_FALSE(in.empty());
          Konwersja converter;
          ASSERT_EQ(converter.CreateDCT(keyPath.c_str(), replPath.c_str()), 1);
          Lines lines(byThreads);
          ConversionOptions options;
          options.threads = 4;
          options.chunk = chunk;
          options.fill = 4096;  // a stream's first fill does not hold it whole
          options.preview = Preview::kMatches;
          options.matches = &lines;
          converter.SetConversionOptions(options);
          ASSERT_EQ(converter.Konwertuj(in.c_str(), ""), 2);
          if (readEnd >= 0) close(readEnd);
          EXPECT_EQ(lines.prepared, byThreads);
          // A file goes to the threads whole; a stream after its start, told one by one.
          EXPECT_EQ(lines.taken, byThreads);
          EXPECT_EQ(lines.told, !byThreads || stream);
          EXPECT_TRUE(lines.text == expected.text) << Describe(c.dictionary) << "\n"
                                                   << Difference(lines.text, expected.text);
          EXPECT_EQ(lines.changed, expected.changed);
          EXPECT_FALSE(lines.takenOffCaller);
          EXPECT_EQ(converter.LastConversion().replacements, expected.matches);
        }
      }
    }
  }
}

// The lines a chunk may hold beside its output count against a memory bound like its
// buffers: a bound that holds four threads' buffers but not their lines converts a
// preview on fewer threads, its lines still the model's, while a plain conversion under
// the same bound takes all four.
TEST(ChunkLines, TheirRoomCountsAgainstTheMemoryBound) {
  TempDir dir;
  const model::Dictionary dictionary = {{"ab", "X"}, {"c", "cc"}};
  std::string input;
  while (input.size() < (size_t{256} << 10)) input += "ab c abc\n";
  const std::string in = dir.Write("in", input), keys = dir.Write("keys", "ab\0c\0"s),
                    repl = dir.Write("repl", "X\0cc\0"s), out = dir.path() + "/out";
  for (bool preview : {false, true}) {
    SCOPED_TRACE(preview ? "a preview" : "a plain conversion");
    Konwersja converter;
    ASSERT_EQ(converter.CreateDCT(keys.c_str(), repl.c_str()), 1);
    Lines lines(true);
    ConversionOptions options;
    options.threads = 4;
    options.chunk = size_t{16} << 10;  // buffers of about 0.5 MiB for four threads, lines 0.75 more
    options.memoryBudget = uint64_t{1} << 20;
    if (preview) {
      options.preview = Preview::kMatches;
      options.matches = &lines;
    }
    converter.SetConversionOptions(options);
    ASSERT_EQ(converter.Konwertuj(in.c_str(), preview ? "" : out.c_str()), 2);
    if (preview) {
      EXPECT_LT(converter.LastConversion().threads, 4u);
      EXPECT_TRUE(lines.text == ModelLines(dictionary, input).text);
    } else {
      EXPECT_EQ(converter.LastConversion().threads, 4u);
    }
  }
}

// Lines far larger than the input they show stay within the memory bound the
// conversion was given, all four threads converting: a chunk whose lines fill their
// room hands them on as they come once the writer reaches it, rather than holding them,
// through the thread that converts.
TEST(ChunkLines, TheyStayWithinTheMemoryBoundHoweverManyTheyAre) {
  TempDir dir;
  const std::string replacement(40, 'R');
  const model::Dictionary dictionary = {{"a", replacement}, {"b\na", "N"}};
  std::string input;
  while (input.size() < (size_t{512} << 10)) input += "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\n";
  const std::string in = dir.Write("in", input), keys = dir.Write("keys", "a\0b\na\0"s),
                    repl = dir.Write("repl", replacement + "\0N\0"s);
  const uint64_t bound = uint64_t{4} << 20;
  const Expected expected = ModelLines(dictionary, input);
  ASSERT_GT(expected.text.size(), 5 * bound);  // the lines themselves would not fit
  Konwersja converter;
  ASSERT_EQ(converter.CreateDCT(keys.c_str(), repl.c_str()), 1);
  Lines lines(true);
  ConversionOptions options;
  options.threads = 4;
  options.chunk = size_t{32} << 10;
  options.memoryBudget = bound;
  options.preview = Preview::kMatches;
  options.matches = &lines;
  converter.SetConversionOptions(options);
  ASSERT_EQ(converter.Konwertuj(in.c_str(), ""), 2);
  EXPECT_EQ(converter.LastConversion().threads, 4u);
  EXPECT_GT(converter.LastConversion().linesHeld, 0u);
  EXPECT_LE(converter.LastConversion().linesHeld, bound);
  EXPECT_TRUE(lines.text == expected.text) << Difference(lines.text, expected.text);
  EXPECT_FALSE(lines.takenOffCaller);
  EXPECT_EQ(converter.LastConversion().replacements, expected.matches);
}

}  // namespace
}  // namespace wordgrist
