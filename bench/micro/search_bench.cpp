// Micro-benchmarks of wordgrist's matching on in-memory buffers, and of whole-file
// conversion.
//
//   cmake --workflow --preset bench
//   build/bench/bench/wordgrist_micro [--benchmark_filter=Znajdz]
//
// Znajdz/*: every match of a 1 MB buffer, found one after the other with
// Konwersja::Znajdz (the tree search), as a converter's loop would: search, skip the
// match, search again. Konwertuj/*: Konwersja::Konwertuj of a 16 MB file on /tmp to
// /dev/null, which goes through the compiled matcher and the output path. Build/*:
// loading the dictionary with DodajDoListy. Matcher/*: the compiled matcher's loop on
// the 1 MB buffer, for each vector level and each engine forced. Figures are bytes of input per
// second; the "matches" counter is the number found per pass, checked against the number planted
// where the workload knows it, so a broken search cannot pass for a fast one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/micro/workloads.h"
#include "conversion/conversion_report.h"
#include "dictionary/konwersja.h"
#include "matching/matcher.h"

namespace wordgrist {
namespace {

using wgbench::Workload;

constexpr size_t kSearchBytes = 1 << 20;
constexpr size_t kFileBytes = 16 << 20;

enum Kind { kSparse10, kWords1k, kBytes128 };

Workload Make(Kind kind, size_t bytes) {
  switch (kind) {
    case kSparse10:
      return wgbench::Sparse10(bytes);
    case kWords1k:
      return wgbench::Words1k(bytes);
    case kBytes128:
      return wgbench::Bytes128(bytes);
  }
  return {};
}

// Workloads are built once per process and kind, outside the timed loops.
const Workload& Cached(Kind kind, size_t bytes) {
  static std::unique_ptr<Workload> cache[2][3];
  auto& slot = cache[bytes == kSearchBytes ? 0 : 1][kind];
  if (!slot) slot = std::make_unique<Workload>(Make(kind, bytes));
  return *slot;
}

bool Load(Konwersja& k, const Workload& w, benchmark::State& state) {
  for (const auto& [key, repl] : w.pairs) {
    int r = k.DodajDoListy(key.c_str(), repl.c_str());
    if (r != 1 && !(r == 0 && k.Root != nullptr)) {
      state.SkipWithError(("DodajDoListy failed for a key: " + std::to_string(r)).c_str());
      return false;
    }
  }
  return true;
}

// All matches of the buffer, leftmost first; -1 if the search misbehaved.
long FindAll(Konwersja& k, const Workload& w) {
  const unsigned char* text = w.text.data();
  const long n = static_cast<long>(w.size());
  long pos = 0, matches = 0;
  while (pos < n) {
    int r = k.Znajdz(text + pos, static_cast<int>(n - pos));
    if (r < 0) break;
    if (k.Found == nullptr || k.Found->Length == 0) return -1;
    ++matches;
    pos += r - 1 + static_cast<long>(k.Found->Length);
  }
  return matches;
}

void BM_Znajdz(benchmark::State& state, Kind kind) {
  const Workload& w = Cached(kind, kSearchBytes);
  Konwersja k;
  if (!Load(k, w, state)) return;
  long matches = 0;
  for (auto _ : state) {
    matches = FindAll(k, w);
    benchmark::DoNotOptimize(matches);
  }
  if (matches <= 0 || (w.planted >= 0 && matches != w.planted)) {
    state.SkipWithError(("found " + std::to_string(matches) + " matches, expected " +
                         (w.planted >= 0 ? std::to_string(w.planted) : std::string("some")))
                            .c_str());
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(w.size()));
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["keys"] = static_cast<double>(w.pairs.size());
}

// A temporary input file for Konwertuj, removed at exit.
class TempInput {
 public:
  explicit TempInput(const Workload& w) {
    char name[] = "/tmp/wg-micro-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return;
    size_t done = 0;
    while (done < w.size()) {
      ssize_t n = write(fd, w.text.data() + done, w.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
    if (done == w.size())
      path_ = name;
    else
      unlink(name);
  }
  ~TempInput() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_Konwertuj(benchmark::State& state, Kind kind) {
  const Workload& w = Cached(kind, kFileBytes);
  TempInput in(w);
  if (in.path().empty()) {
    state.SkipWithError("cannot write the input file in /tmp");
    return;
  }
  Konwersja k;
  if (!Load(k, w, state)) return;
  // one untimed pass compiles the matcher and warms the page cache
  if (k.Konwertuj(in.path().c_str(), "/dev/null") != 2) {
    state.SkipWithError("Konwertuj failed");
    return;
  }
  for (auto _ : state) {
    if (k.Konwertuj(in.path().c_str(), "/dev/null") != 2) {
      state.SkipWithError("Konwertuj failed");
      return;
    }
  }
  const ConversionReport& rep = k.LastConversion();
  if (rep.bytesRead != w.size() || rep.replacements == 0 ||
      (w.planted >= 0 && rep.replacements != static_cast<uint64_t>(w.planted))) {
    state.SkipWithError(("read " + std::to_string(rep.bytesRead) + " bytes, made " +
                         std::to_string(rep.replacements) + " replacements")
                            .c_str());
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(w.size()));
  state.counters["matches"] = static_cast<double>(rep.replacements);
  state.counters["out_MB"] = static_cast<double>(rep.bytesWritten) / 1e6;
}

// The compiled matcher on the 1 MB buffer in memory, with an engine forced (or auto) and
// its vector code capped at a level: one figure per engine and prefilter path.
void BM_Matcher(benchmark::State& state, Kind kind, Engine engine, SimdLevel simd,
                bool words = false) {
  const Workload& w = Cached(kind, kSearchBytes);
  KeySet keys;
  for (const auto& [key, replacement] : w.pairs) keys.Add(key, replacement);
  MatchOptions options;
  options.engine = engine;
  options.simd = CapSimdLevel(BestSimdLevel(), simd);
  options.words = words;
  std::string error;
  std::unique_ptr<Matcher> matcher = Matcher::Compile(std::move(keys), options, &error);
  if (matcher == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  state.SetLabel(matcher->plan().Describe().substr(0, 60));
  // The buffer as a conversion holds it: the data, a NUL, and the vector scans' slack.
  std::vector<unsigned char> buffer(w.text.begin(), w.text.end());
  buffer.resize(w.size() + kBufferSlack, 0);
  DiscardSink out;
  ConvertState counts;
  for (auto _ : state) {
    counts = ConvertState{};
    size_t done = matcher->Convert(buffer.data(), w.size(), true, out, counts);
    benchmark::DoNotOptimize(done);
  }
  if (counts.replacements == 0 ||
      (w.planted >= 0 && counts.replacements != static_cast<uint64_t>(w.planted))) {
    state.SkipWithError(("made " + std::to_string(counts.replacements) + " replacements").c_str());
    return;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(w.size()));
  state.counters["matches"] = static_cast<double>(counts.replacements);
}

// Loading a dictionary: DodajDoListy for every pair into a fresh converter.
void BM_Build(benchmark::State& state, Kind kind) {
  const Workload& w = Cached(kind, kSearchBytes);
  int64_t keyBytes = 0;
  for (const auto& p : w.pairs) keyBytes += static_cast<int64_t>(p.first.size());
  for (auto _ : state) {
    Konwersja k;
    if (!Load(k, w, state)) return;
    benchmark::DoNotOptimize(k.Root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * keyBytes);
  state.counters["keys"] = static_cast<double>(w.pairs.size());
}

BENCHMARK_CAPTURE(BM_Znajdz, sparse10, kSparse10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Znajdz, words1k, kWords1k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Znajdz, bytes128, kBytes128)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Konwertuj, sparse10, kSparse10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Konwertuj, words1k, kWords1k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Konwertuj, bytes128, kBytes128)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Matcher, sparse10 / avx2, kSparse10, Engine::kAuto, SimdLevel::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, sparse10 / ssse3, kSparse10, Engine::kAuto, SimdLevel::kSsse3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, sparse10 / scalar, kSparse10, Engine::kAuto, SimdLevel::kScalar)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / auto, kWords1k, Engine::kAuto, SimdLevel::kAvx2)
    -> Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / forward, kWords1k, Engine::kForward, SimdLevel::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / backward - dfa, kWords1k, Engine::kBackwardDfa,
                  SimdLevel::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / backward - nfa, kWords1k, Engine::kBackwardNfa,
                  SimdLevel::kAvx2)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, bytes128 / bytemap, kBytes128, Engine::kAuto, SimdLevel::kAvx2)
    ->Unit(benchmark::kMicrosecond);
// Whole words: no slower than all matches by much, on every engine.
BENCHMARK_CAPTURE(BM_Matcher, words1k / auto / words, kWords1k, Engine::kAuto, SimdLevel::kAvx2,
                  true) -> Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / forward / words, kWords1k, Engine::kForward,
                  SimdLevel::kAvx2, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Matcher, words1k / backward - dfa / words, kWords1k, Engine::kBackwardDfa,
                  SimdLevel::kAvx2, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Build, words1k, kWords1k)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wordgrist

BENCHMARK_MAIN();
