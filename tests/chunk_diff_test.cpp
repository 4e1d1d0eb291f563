// --diff of a file converted in many small chunks: the workers make the hunks of their
// chunks' whole lines and the writer joins them at the seams, which must give the very
// diff that the bytes and matches told one by one on one thread give (the diff that
// preview_test holds to diff -u and patch): hunks that cross seams, hunks whose context
// overlaps across a seam, changes a line apart and seven lines apart, keys that hold
// newlines, replacements that undo each other, a last line without a newline.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "conversion/chunk_diff.h"
#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "driver/stdout_writer.h"
#include "driver/unified_diff.h"
#include "tests/model/cases.h"
#include "tests/pipe_holding.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

// The diff's own, told whether the workers made parts and how many hunks were in them.
class Parts final : public MatchReceiver, public ChunkDiff {
 public:
  Parts(UnifiedDiff& diff, bool byThreads) : diff_(diff), byThreads_(byThreads) {}

  bool Text(const unsigned char* data, size_t size) override { return diff_.Text(data, size); }
  bool Match(KeyId id, std::string_view key, std::string_view replacement) override {
    return diff_.Match(id, key, replacement);
  }
  ChunkDiff* chunkDiff() override { return byThreads_ ? this : nullptr; }

  void Prepare(const KeySet& keys) override { diff_.Prepare(keys); }
  bool Make(const ChunkInput& in, std::span<const ChunkMatch> matches, DiffPart& part,
            size_t limit) const override {
    return diff_.Make(in, matches, part, limit);
  }
  bool Take(const DiffPart& part, const unsigned char* text, uint64_t at) override {
    ++parts;
    hunks += part.hunks.size();
    return diff_.Take(part, text, at);
  }
  MatchReceiver& receiver() override { return diff_.receiver(); }

  uint64_t parts = 0, hunks = 0;

 private:
  UnifiedDiff& diff_;
  bool byThreads_;
};

struct Shown {
  std::string diff;
  bool changed = false;
  uint64_t parts = 0, hunks = 0;
  unsigned threads = 0;
};

// The diff of in as the program makes it, with what standard output receives caught in
// a file; held until the end, as for a stream, with hold.
Shown DiffOf(const TempDir& dir, const std::string& keys, const std::string& repl,
             const std::string& in, ConversionOptions options, bool byThreads, bool hold = false) {
  Shown shown;
  Konwersja converter;
  EXPECT_EQ(converter.CreateDCT(keys.c_str(), repl.c_str()), 1);
  const std::string caught = dir.path() + "/stdout";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int fd = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  {
    StdoutWriter out;
    UnifiedDiff diff(out);
    Parts parts(diff, byThreads);
    diff.Start("in", /*binary=*/false, hold);
    options.preview = Preview::kMatches;
    options.matches = &parts;
    converter.SetConversionOptions(options);
    EXPECT_EQ(converter.Konwertuj(in.c_str(), ""), 2);
    EXPECT_TRUE(diff.Finish());
    EXPECT_TRUE(out.Flush());
    shown.changed = diff.changed();
    shown.parts = parts.parts;
    shown.hunks = parts.hunks;
    shown.threads = converter.LastConversion().threads;
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  shown.diff = ReadFile(caught);
  return shown;
}

// What the workers make of a case's chunks of 10000 bytes: runs of lines only, or whole
// hunks too.
enum class Made { kRuns, kHunks, kAny };

struct Case {
  std::string name;
  model::Dictionary dictionary;
  std::string input;
  Made made = Made::kHunks;
};

// Blocks of lines of many lengths, so that seams fall everywhere in them: a changed
// line, then `gap` untouched ones, gap running through 0 to 9 (hunks that merge, that
// just do, and that just do not).
std::string Gaps(const std::string& changed, size_t size) {
  std::string input;
  for (size_t n = 0; input.size() < size; ++n) {
    input += changed + std::string(n % 5, 'q') + "\n";
    for (size_t g = 0; g < n % 10; ++g) input += std::string(1 + (n * 7 + g * 3) % 23, 'z') + "\n";
  }
  return input;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const size_t size = size_t{48} << 10;
  cases.push_back({"changes apart by 0 to 9 lines", {{"colour", "color"}}, Gaps("colour", size)});
  // One hunk from the first line to the last.
  std::string everyLine;
  for (size_t n = 0; everyLine.size() < size; ++n)
    everyLine += "ab c" + std::string(n % 9, 'y') + "\n";
  cases.push_back({"every line changes", {{"ab", "X"}, {"c", "cc\n"}}, everyLine, Made::kRuns});
  // Keys across line ends, and replacements that add or take away lines.
  cases.push_back(
      {"keys that hold newlines", {{"r\nz", "R"}, {"colour", "co\nlor"}}, Gaps("colour", size)});
  // A key that ends a line, which a seam cuts: where the walks meet only at the line's
  // end, the chunk's walk took the newline for one outside keys, and is wrong.
  std::string cut;
  for (size_t n = 0; cut.size() < size; ++n) {
    cut += std::string(1 + n % 13, 'z') + (n % 3 == 0 ? "ba\n" : "a\n");
  }
  cases.push_back({"a key that ends a line, cut by seams", {{"ba\n", "B\n"}}, cut, Made::kAny});
  // "abb" becomes "ab" + "b": touched, and the same after all; alone, and in one change
  // with a line that does change, before or after it (where a seam may part them).
  cases.push_back({"replacements that undo each other",
                   {{"a", "ab"}, {"bb", "b"}, {"colour", "color"}},
                   Gaps("abb", size / 2) + Gaps("abb\ncolour\nabb\nabb", size / 2)});
  // A key that is its own replacement and holds a newline, in lines that change and in
  // lines that do not: its newline ends a line like any other.
  cases.push_back({"a kept key with a newline",
                   {{"q\nz", "q\nz"}, {"colour", "color"}},
                   Gaps("colour", size / 2) + Gaps("xq\nzq\nzcolour", size / 2)});
  cases.push_back({"a last line without a newline, changed",
                   {{"colour", "color"}},
                   Gaps("colour", size) + "zz\nzz colour"});
  cases.push_back({"a last line without a newline, untouched",
                   {{"colour", "color"}},
                   Gaps("colour", size) + std::string(9, '\n') + "zz"});
  cases.push_back({"lines ending in CR LF", {{"colour", "color"}}, [&] {
                     std::string s;
                     for (char c : Gaps("colour", size))
                       s += c == '\n' ? "\r\n" : std::string(1, c);
                     return s;
                   }()});
  // Random dictionaries over few bytes, newlines among them (the NULs of these inputs
  // are taken out: a binary input has no hunks).
  for (uint64_t seed : {5u, 8u, 13u}) {
    const RandomCase c = MakeRandomCase(seed, /*maxKey=*/8, /*baseLength=*/3000);
    std::string input;
    while (input.size() < size) input += c.input;
    for (char& b : input) {
      if (b == '\0') b = '\n';
    }
    model::Dictionary dictionary;
    for (model::Pair p : c.dictionary) {
      if (p.key.find('\0') != std::string::npos) continue;
      for (char& b : p.repl) {
        if (b == '\0') b = '\n';
      }
      dictionary.push_back(p);
    }
    // Matches too dense for a worker to note leave the chunk to the writer.
    cases.push_back({"random " + std::to_string(seed), dictionary, input, Made::kAny});
  }
  return cases;
}

TEST(ChunkDiff, TheWorkersDiffIsTheOneToldByteByByte) {
  TempDir dir;
  for (const Case& c : Cases()) {
    std::string keys, repl;
    for (const model::Pair& p : c.dictionary) {
      keys += p.key + '\0';
      repl += p.repl + '\0';
    }
    const std::string keyPath = dir.Write("keys", keys), replPath = dir.Write("repl", repl);
    const std::string in = dir.Write("in", c.input);
    ConversionOptions one;
    one.threads = 1;
    const Shown expected = DiffOf(dir, keyPath, replPath, in, one, false);
    ASSERT_TRUE(expected.changed) << c.name;
    // The seam's window spans the smaller chunks whole, and not the larger. A stream's
    // first chunks are told one by one, the rest go to the threads.
    for (size_t chunk : {size_t{64}, size_t{1000}, size_t{4096}, size_t{10000}}) {
      for (bool stream : {false, true}) {
        SCOPED_TRACE(c.name + ", chunk " + std::to_string(chunk) + (stream ? ", a stream" : ""));
        int readEnd = -1;
        const std::string from = stream ? PipeHolding(c.input, readEnd) : in;
        ASSERT_FALSE(from.empty());
        ConversionOptions options;
        options.threads = 4;
        options.chunk = chunk;
        options.fill = 4096;  // a stream's first fill does not hold it whole
        const Shown shown = DiffOf(dir, keyPath, replPath, from, options, true, stream);
        if (readEnd >= 0) close(readEnd);
        EXPECT_EQ(shown.threads, 4u);
        EXPECT_TRUE(shown.diff == expected.diff) << Describe(c.dictionary) << "\n"
                                                 << Difference(shown.diff, expected.diff);
        EXPECT_EQ(shown.changed, expected.changed);
        if (chunk == 10000 && !stream && c.made != Made::kAny) {
          EXPECT_GT(shown.parts, 0u);
          EXPECT_EQ(shown.hunks > 0, c.made == Made::kHunks);
        }
      }
    }
  }
}

// Chunks whose matches are too dense for their workers to note (one a byte) are
// converted again on the writing thread, which tells their matches in batches as it
// finds them: many batches a chunk here.
TEST(ChunkDiff, DenseChunksToldByTheWriterInBatches) {
  TempDir dir;
  const std::string keys = dir.Write("keys", std::string("a\0", 2)),
                    repl = dir.Write("repl", std::string("b\0", 2));
  std::string input;
  for (size_t n = 0; input.size() < (size_t{256} << 10); ++n)
    input += std::string(1 + n % 70, 'a') + "\n";
  const std::string in = dir.Write("in", input);
  ConversionOptions one;
  one.threads = 1;
  const Shown expected = DiffOf(dir, keys, repl, in, one, false);
  ASSERT_TRUE(expected.changed);
  ConversionOptions options;
  options.threads = 4;
  options.chunk = size_t{64} << 10;
  const Shown shown = DiffOf(dir, keys, repl, in, options, true);
  EXPECT_EQ(shown.threads, 4u);
  EXPECT_TRUE(shown.diff == expected.diff) << Difference(shown.diff, expected.diff);
}

// A diff's parts count against a memory bound like --list's lines: a bound that holds
// four threads' buffers but not their parts converts on fewer threads, its diff still
// the one told byte by byte, while a plain conversion under the same bound takes all four.
TEST(ChunkDiff, ItsPartsCountAgainstTheMemoryBound) {
  TempDir dir;
  const std::string keys = dir.Write("keys", std::string("colour\0", 7)),
                    repl = dir.Write("repl", std::string("color\0", 6));
  const std::string in = dir.Write("in", Gaps("colour", size_t{256} << 10));
  ConversionOptions one;
  one.threads = 1;
  const Shown expected = DiffOf(dir, keys, repl, in, one, false);
  ConversionOptions options;
  options.threads = 4;
  options.chunk = size_t{16} << 10;  // buffers of about 0.5 MiB for four threads; the diff each
                                     // chunk holds needs 1.5 times that again
  options.memoryBudget = uint64_t{1} << 20;
  const Shown shown = DiffOf(dir, keys, repl, in, options, true);
  EXPECT_LT(shown.threads, 4u);
  EXPECT_TRUE(shown.diff == expected.diff) << Difference(shown.diff, expected.diff);
  // A plain conversion under the same bound takes all four.
  Konwersja plain;
  ASSERT_EQ(plain.CreateDCT(keys.c_str(), repl.c_str()), 1);
  plain.SetConversionOptions(options);
  ASSERT_EQ(plain.Konwertuj(in.c_str(), (dir.path() + "/out").c_str()), 2);
  EXPECT_EQ(plain.LastConversion().threads, 4u);
}

}  // namespace
}  // namespace wordgrist
