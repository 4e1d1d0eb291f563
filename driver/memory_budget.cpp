#include "driver/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace wordgrist {

namespace {

// Room kept for buffers and the C library beside the dictionary.
constexpr uint64_t kMargin = uint64_t{32} << 20;

// The first number in a file, or 0 (also for "max").
uint64_t ReadNumber(const char* path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.empty() || word[0] < '0' || word[0] > '9') return 0;
  return std::strtoull(word.c_str(), nullptr, 10);
}

uint64_t Available() {
  std::ifstream in("/proc/meminfo");
  std::string name;
  uint64_t kib = 0;
  while (in >> name >> kib) {
    if (name == "MemAvailable:") return kib * 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

// Less the margin, or 0 when there is no bound (0) or not even the margin.
uint64_t Usable(uint64_t bound) {
  return bound > kMargin ? bound - kMargin : (bound == 0 ? 0 : 1);
}

}  // namespace

uint64_t MemoryBudget() {
  uint64_t budget = 0;
  auto take = [&budget](uint64_t bound) {
    if (bound != 0) budget = budget == 0 ? bound : std::min(budget, bound);
  };
  const uint64_t groupMax = ReadNumber("/sys/fs/cgroup/memory.max");
  if (groupMax != 0) {
    const uint64_t used = ReadNumber("/sys/fs/cgroup/memory.current");
    take(Usable(groupMax > used ? groupMax - used : 1));
  }
  take(Usable(Available()));
  return budget;
}

}  // namespace wordgrist
