// Fuzz target: the dictionary loaders on any pair of files, and on any pairs file.
//
// The fuzz input is cut into a key file and a replacement file. Whatever the bytes, the
// load must end with one of its documented results, leave a sound tree, and agree with
// the model of how the files are read (tests/model/replace_model.h): the same result, the
// same report, the same pairs. With a cap on the pool (set by the input) an out-of-memory
// end is allowed too, keeping the pairs loaded before it.
//
// A dictionary that loaded is then used: both files, one after the other, are converted
// with it (they hold every key, between NULs) and the output compared with the model of
// leftmost-longest replacement. So the matcher is compiled from dictionaries that no
// generator would write: any byte in a key, empty words, duplicates, unpaired words.
//
// The same bytes, the key file and the replacement file together, are then read as a
// pairs file (--pairs): whatever they are, the load ends with one of its results, a
// failure names a line, and result, report and pairs are what the model of the format
// gives; under a cap, running out of memory keeps a part of those pairs.
//
// Input: byte 0 selects the cap (bits 0-5; 0: none, else that many times 64 bytes of
// pool) and the vector level of the conversion (bits 6-7: avx2, ssse3, scalar, avx2);
// bytes 1 and 2 the length of the key file (little-endian, modulo what is left); the key
// file follows, then the replacement file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "conversion/conversion_options.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "tests/dictionary_view.h"
#include "tests/fuzz/mem_file.h"
#include "tests/model/replace_model.h"

namespace wordgrist {
namespace {

[[noreturn]] void Fail(const char* what, int got, int expected) {
  std::fprintf(stderr, "fuzz_load: %s: got %d, expected %d\n", what, got, expected);
  std::abort();
}

void Expect(const char* what, long long got, long long expected) {
  if (got != expected) Fail(what, static_cast<int>(got), static_cast<int>(expected));
}

// The bytes as a pairs file, on a converter of its own (the pool, and its cap, with it).
void CheckPairsFile(const std::string& bytes, unsigned cap) {
  static MemFile file("pairs");
  file.Set(bytes);
  Konwersja k;
  if (cap != 0) SetPoolLimit(Konwersja::poolHeader, uint64_t{cap} * 64);
  const int result = k.CreateDCTFromPairs(file.path());
  const LoadReport& report = k.LastLoad();
  if (std::string problem = TreeProblem(k.Root); !problem.empty()) {
    std::fprintf(stderr, "fuzz_load: unsound tree from a pairs file: %s\n", problem.c_str());
    std::abort();
  }
  const model::PairsLoaded expected = model::LoadPairs(bytes);
  const auto pairs = Pairs(k.Root);
  if (result != 1 && report.word == 0) Fail("a failed pairs file names no line", result, 1);
  if (result == -4) {
    if (cap == 0) Fail("pairs file: out of memory without a cap", result, expected.result);
    for (const auto& [key, repl] : pairs) {
      auto it = expected.pairs.find(key);
      if (it == expected.pairs.end() || it->second != repl) {
        Fail("a pair loaded before running out of memory is not in the pairs file", 0, 1);
      }
    }
    return;
  }
  Expect("CreateDCTFromPairs", result, expected.result);
  Expect("pairs file: report issue", static_cast<int>(report.issue), expected.issue);
  if (expected.issue != 0) {
    Expect("pairs file: report line", static_cast<long long>(report.word),
           static_cast<long long>(expected.line));
    Expect("pairs file: report field", static_cast<int>(report.field), expected.field);
  }
  if (report.escape != expected.escape) Fail("pairs file: the escape shown", 0, 1);
  if (pairs != expected.pairs) {
    Fail("pairs loaded from a pairs file", static_cast<int>(pairs.size()),
         static_cast<int>(expected.pairs.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned cap = data[0] & 0x3f;
  static const SimdLevel kLevels[] = {SimdLevel::kAvx2, SimdLevel::kSsse3, SimdLevel::kScalar,
                                      SimdLevel::kAvx2};
  const SimdLevel simd = CapSimdLevel(BestSimdLevel(), kLevels[data[0] >> 6]);
  size_t keyLength = data[1] | (size_t{data[2]} << 8);
  data += 3;
  size -= 3;
  keyLength %= size + 1;
  const std::string keyBytes(reinterpret_cast<const char*>(data), keyLength);
  const std::string replBytes(reinterpret_cast<const char*>(data) + keyLength, size - keyLength);

  CheckPairsFile(keyBytes + replBytes, cap);

  static MemFile keys("keys"), repls("repls");
  keys.Set(keyBytes);
  repls.Set(replBytes);

  Konwersja k;
  if (cap != 0) SetPoolLimit(Konwersja::poolHeader, uint64_t{cap} * 64);
  const int result = k.CreateDCT(keys.path(), repls.path());
  const LoadReport& report = k.LastLoad();

  if (std::string problem = TreeProblem(k.Root); !problem.empty()) {
    std::fprintf(stderr, "fuzz_load: unsound tree: %s\n", problem.c_str());
    std::abort();
  }
  const model::Loaded expected = model::Load(keyBytes, replBytes);
  const auto pairs = Pairs(k.Root);
  if (result == -4) {
    // Out of memory part-way: what was loaded is a part of what should have been.
    if (cap == 0) Fail("out of memory without a cap", result, expected.result);
    Expect("report of the out-of-memory end", static_cast<int>(report.issue),
           static_cast<int>(LoadIssue::kOutOfMemory));
    for (const auto& [key, repl] : pairs) {
      auto it = expected.pairs.find(key);
      if (it == expected.pairs.end() || it->second != repl) {
        Fail("a pair loaded before running out of memory is not in the files", 0, 1);
      }
    }
    return 0;
  }
  Expect("CreateDCT", result, expected.result);
  Expect("report issue", static_cast<int>(report.issue), expected.issue);
  if (expected.issue != 0) {
    Expect("report file", static_cast<int>(report.file), expected.file);
    Expect("report word", static_cast<long long>(report.word),
           static_cast<long long>(expected.word));
  }
  if (pairs != expected.pairs) {
    Fail("pairs loaded", static_cast<int>(pairs.size()), static_cast<int>(expected.pairs.size()));
  }
  if (result != 1 || k.Root == nullptr) return 0;

  static MemFile in("in"), out("out");
  const std::string input = keyBytes + replBytes;
  in.Set(input);
  out.Clear();
  model::Dictionary dictionary;
  for (const auto& [key, repl] : expected.pairs) dictionary.push_back({key, repl});
  const model::Replaced want = model::Replace(dictionary, input);
  ConversionOptions options;
  options.match.simd = simd;
  k.SetConversionOptions(options);
  Expect("Konwertuj", k.Konwertuj(in.path(), out.path()), 2);
  if (out.Read() != want.output) {
    std::fprintf(stderr, "fuzz_load: the conversion with the loaded dictionary differs\n");
    std::abort();
  }
  Expect("replacements", static_cast<long long>(k.LastConversion().replacements),
         static_cast<long long>(want.replacements));
  return 0;
}

}  // namespace wordgrist
