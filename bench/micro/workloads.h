// In-memory workloads for the micro-benchmarks: deterministic text and the key sets
// that go with it. Everything is made from a fixed seed, nothing is read from disk.
#ifndef WORDGRIST_BENCH_MICRO_WORKLOADS_H_
#define WORDGRIST_BENCH_MICRO_WORKLOADS_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace wordgrist {

namespace wgbench {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Workload {
  std::vector<unsigned char> text;  // the input, NUL-free, followed by one NUL byte
  Pairs pairs;                      // key -> replacement, keys unique and NUL-free
  long planted = -1;                // matches put in on purpose; -1 when not counted
  size_t size() const { return text.size() - 1; }
};

// About `bytes` of word-like text (lowercase words, spaces, punctuation, newlines,
// word frequencies falling off like natural text). No byte is NUL or above 0x7F.
std::vector<unsigned char> WordText(size_t bytes, unsigned seed);

// 10 long invented keys that the text never holds, one planted about every 100 KB.
Workload Sparse10(size_t bytes);
// The 1,000 most frequent words of 3+ letters in the text as keys: dense matches,
// inside longer words too.
Workload Words1k(size_t bytes);
// Each byte 0x80-0xFF a key (its UTF-8 form the replacement); about 10% of the text's
// bytes are set to random high bytes.
Workload Bytes128(size_t bytes);

}  // namespace wgbench

}  // namespace wordgrist

#endif  // WORDGRIST_BENCH_MICRO_WORKLOADS_H_
