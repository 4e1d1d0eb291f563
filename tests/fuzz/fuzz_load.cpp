// Fuzz target: the dictionary loader on any pair of files.
//
// The fuzz input is cut into a key file and a replacement file. Whatever the bytes, the
// load must end with one of its documented results, leave a sound tree, and agree with
// the model of how the files are read (tests/fuzz/replace_model.h): the same result, the
// same report, the same pairs. With a cap on the pool (set by the input) an out-of-memory
// end is allowed too, keeping the pairs loaded before it.
//
// Input: byte 0 selects the cap (0: none, else byte * 64 bytes of pool), bytes 1 and 2
// the length of the key file (little-endian, modulo what is left); the key file follows,
// then the replacement file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
#include "tests/dictionary_view.h"
#include "tests/fuzz/mem_file.h"
#include "tests/fuzz/replace_model.h"

namespace {

[[noreturn]] void Fail(const char* what, int got, int expected) {
  std::fprintf(stderr, "fuzz_load: %s: got %d, expected %d\n", what, got, expected);
  std::abort();
}

void Expect(const char* what, long long got, long long expected) {
  if (got != expected) Fail(what, static_cast<int>(got), static_cast<int>(expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const unsigned cap = data[0];
  size_t keyLength = data[1] | (size_t{data[2]} << 8);
  data += 3;
  size -= 3;
  keyLength %= size + 1;
  const std::string keyBytes(reinterpret_cast<const char*>(data), keyLength);
  const std::string replBytes(reinterpret_cast<const char*>(data) + keyLength, size - keyLength);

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
  return 0;
}
