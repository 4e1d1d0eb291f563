// Dictionary loading: wall time and peak memory of Konwersja::CreateDCT on real files,
// beside the same pairs added one at a time by DodajDoListy in file order.
//
//   build/bench/bench/wordgrist_load [--reps N] [--mode createdct|pairs|both]
//                                    [--batch PAIRS BYTES] KEYS REPL
//   build/bench/bench/wordgrist_load --make-random DIR COUNT LENGTH [SEED]
//
// Every run is a fresh child process, so that its peak resident set (getrusage of the
// child) is the load's own: the program's baseline plus the pool plus whatever the
// loader holds beside it. Each mode prints one line per run and the median; the tree's
// digest (bytes, lengths and texts in tree order) and the pool's bytes in use are
// printed too, and with --mode both a difference between the two modes makes the
// program exit with 1, so a load that builds a different tree cannot pass for a fast
// one.
//
// --make-random writes DIR/random.keys and DIR/random.repl: COUNT keys of LENGTH random
// bytes 0x01-0xFF, each replaced by "x".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/konwersja.h"
#include "dictionary/pool.h"
// Optional, so that the same program measures a tree from before batched loading.
#if __has_include("dictionary/pair_batch.h")
#include "dictionary/pair_batch.h"
#define WORDGRIST_LOAD_BATCHES 1
#endif

namespace wordgrist {
namespace {

struct RunResult {
  double seconds = 0;
  int result = 0;
  uint64_t pairs = 0;  // pairs handed to the tree
  uint64_t inUse = 0;
  uint64_t reserved = 0;
  uint64_t digest = 0;
  unsigned long maxlength = 0;
};

// FNV-1a over the tree in Print's order: every node's byte and key length, its text,
// and where each level ends.
class Digest {
 public:
  void Level(const Lista* level) {
    for (const Lista* node = level; node != nullptr; node = node->Next) {
      Add(node->Char);
      Add(static_cast<unsigned char>(node->Length));
      if (node->Text != nullptr) {
        for (const char* t = node->Text; *t != '\0'; ++t) Add(static_cast<unsigned char>(*t));
        Add(0);
      }
      if (node->Child != nullptr) Level(node->Child);
    }
    Add(1);
  }
  uint64_t value() const { return hash_; }

 private:
  void Add(unsigned char byte) { hash_ = (hash_ ^ byte) * 1099511628211u; }
  uint64_t hash_ = 14695981039346656037u;
};

// Adds the pairs of the two files one by one, in file order, the way a loader without a
// faster path would.
int LoadPairs(Konwersja& k, const char* keyPath, const char* replPath, uint64_t& pairs) {
  FILE* keys = std::fopen(keyPath, "rb");
  FILE* repls = std::fopen(replPath, "rb");
  if (keys == nullptr || repls == nullptr) {
    if (keys != nullptr) std::fclose(keys);
    if (repls != nullptr) std::fclose(repls);
    return 0;
  }
  char* key = nullptr;
  char* repl = nullptr;
  size_t keyCap = 0, replCap = 0;
  int result = 1;
  while (getdelim(&key, &keyCap, '\0', keys) > 0 && getdelim(&repl, &replCap, '\0', repls) > 0) {
    ++pairs;
    if (k.DodajDoListy(key, repl) == -3) {
      result = -4;
      break;
    }
  }
  std::free(key);
  std::free(repl);
  std::fclose(repls);
  std::fclose(keys);
  return result;
}

RunResult RunOnce(bool createDct, const char* keyPath, const char* replPath) {
  RunResult r;
  Konwersja k;
  auto start = std::chrono::steady_clock::now();
  if (createDct) {
    r.result = k.CreateDCT(keyPath, replPath);
  } else {
    r.result = LoadPairs(k, keyPath, replPath, r.pairs);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.inUse = PoolBytesInUse(Konwersja::poolHeader);
  r.reserved = PoolBytesReserved(Konwersja::poolHeader);
  r.maxlength = Lista::Maxlength;
  Digest d;
  d.Level(k.Root);
  r.digest = d.value();
  return r;
}

// Runs one load in a child; its peak resident set in KiB goes to maxRssKiB.
bool RunInChild(bool createDct, const char* keyPath, const char* replPath, RunResult& r,
                long& maxRssKiB) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    RunResult mine = RunOnce(createDct, keyPath, replPath);
    ssize_t n = write(fds[1], &mine, sizeof mine);
    _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fds[1]);
  ssize_t n = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  maxRssKiB = usage.ru_maxrss;
  return n == static_cast<ssize_t>(sizeof r) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Measure(const char* mode, bool createDct, int reps, const char* keyPath, const char* replPath,
             RunResult& last) {
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < reps; ++i) {
    long rss = 0;
    if (!RunInChild(createDct, keyPath, replPath, last, rss)) {
      std::fprintf(stderr, "wordgrist_load: run %d of %s failed\n", i + 1, mode);
      return false;
    }
    times.push_back(last.seconds);
    peak = std::max(peak, rss);
    std::printf("%-10s run %d  %8.3f s  peak %8ld KiB  result %d\n", mode, i + 1, last.seconds, rss,
                last.result);
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "%-10s median %.3f s (min %.3f, max %.3f)  peak %ld KiB  pool in use %llu B, "
      "reserved %llu B  Maxlength %lu  digest %016llx\n",
      mode, times[times.size() / 2], times.front(), times.back(), peak,
      static_cast<unsigned long long>(last.inUse), static_cast<unsigned long long>(last.reserved),
      last.maxlength, static_cast<unsigned long long>(last.digest));
  std::fflush(stdout);
  return true;
}

int MakeRandom(const std::string& dir, size_t count, size_t length, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> byte(1, 255);
  FILE* keys = std::fopen((dir + "/random.keys").c_str(), "wb");
  FILE* repls = std::fopen((dir + "/random.repl").c_str(), "wb");
  if (keys == nullptr || repls == nullptr) {
    std::fprintf(stderr, "wordgrist_load: cannot write in %s\n", dir.c_str());
    return 2;
  }
  std::string key(length + 1, '\0');
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < length; ++j) key[j] = static_cast<char>(byte(rng));
    std::fwrite(key.data(), 1, key.size(), keys);
    std::fwrite("x", 1, 2, repls);
  }
  bool ok = std::fclose(keys) == 0;
  ok = std::fclose(repls) == 0 && ok;
  return ok ? 0 : 2;
}

int Main(int argc, char** argv) {
  int reps = 5;
  std::string mode = "both";
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--make-random" && i + 3 < argc) {
      unsigned seed =
          i + 4 < argc ? static_cast<unsigned>(std::strtoul(argv[i + 4], nullptr, 10)) : 1u;
      return MakeRandom(argv[i + 1], std::strtoul(argv[i + 2], nullptr, 10),
                        std::strtoul(argv[i + 3], nullptr, 10), seed);
    }
    if (arg == "--reps" && i + 1 < argc) {
      reps = std::max(1, std::atoi(argv[++i]));
#ifdef WORDGRIST_LOAD_BATCHES
    } else if (arg == "--batch" && i + 2 < argc) {
      SetLoadBatchLimits(
          {std::strtoul(argv[i + 1], nullptr, 10), std::strtoul(argv[i + 2], nullptr, 10)});
      i += 2;
#endif
    } else if (arg == "--mode" && i + 1 < argc) {
      mode = argv[++i];
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.size() != 2 || (mode != "createdct" && mode != "pairs" && mode != "both")) {
    std::fprintf(stderr,
                 "usage: wordgrist_load [--reps N] [--mode createdct|pairs|both] "
                 "[--batch PAIRS BYTES] KEYS REPL\n"
                 "       wordgrist_load --make-random DIR COUNT LENGTH [SEED]\n");
    return 2;
  }
  RunResult bulk, pairs;
  if (mode != "pairs" && !Measure("createdct", true, reps, paths[0], paths[1], bulk)) return 1;
  if (mode != "createdct" && !Measure("pairs", false, reps, paths[0], paths[1], pairs)) return 1;
  if (mode == "both" && (bulk.digest != pairs.digest || bulk.inUse != pairs.inUse ||
                         bulk.maxlength != pairs.maxlength)) {
    std::fprintf(stderr, "wordgrist_load: CreateDCT built a different tree than the pairs\n");
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace wordgrist

int main(int argc, char** argv) {
  return wordgrist::Main(argc, argv);
}
