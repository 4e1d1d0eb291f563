#include "driver/memory_budget.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wordgrist {

namespace {

// Room kept for buffers and the C library beside the dictionary.
constexpr uint64_t kMargin = uint64_t{32} << 20;

// The first number in a file, or 0 (also for "max" and a file that cannot be read).
uint64_t ReadNumber(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.empty() || word[0] < '0' || word[0] > '9') return 0;
  return std::strtoull(word.c_str(), nullptr, 10);
}

// The value of a "NAME VALUE" line of a file such as memory.stat or /proc/meminfo
// (whose names end in ':'), or 0.
uint64_t ReadField(const std::string& path, const std::string& name) {
  std::ifstream in(path);
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value) {
    if (key == name) return value;
    in.ignore(1 << 16, '\n');
  }
  return 0;
}

// A path of /proc/self/mountinfo, where a space, a TAB, a newline and a backslash are
// written as three octal digits after a backslash.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// A hierarchy that holds the memory controller: where it is mounted, and which of its
// groups the mount's root is.
struct Hierarchy {
  bool unified = false;
  std::string root, mountPoint;
};

std::vector<Hierarchy> MemoryHierarchies(const std::string& root) {
  std::vector<Hierarchy> found;
  std::ifstream in(root + "/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPEROPTIONS
    std::istringstream fields(line);
    std::string id, parent, device, groupRoot, point, word;
    if (!(fields >> id >> parent >> device >> groupRoot >> point)) continue;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    if (!(fields >> type >> source >> options)) continue;
    const bool v1Memory =
        type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos;
    if (type == "cgroup2" || v1Memory) {
      found.push_back({type == "cgroup2", Unescaped(groupRoot), Unescaped(point)});
    }
  }
  return found;
}

// The process's group in the unified hierarchy ("0::PATH") or in the one holding the
// memory controller ("N:...,memory,...:PATH"); empty when it has none.
std::string OwnGroup(const std::string& root, bool unified) {
  std::ifstream in(root + "/proc/self/cgroup");
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const bool match = unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                               : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (match) return line.substr(second + 1);
  }
  return {};
}

// What one group may still take: its limits less what it holds, the file pages it could
// give back counted as room; 0 when it sets no limit.
uint64_t GroupRoom(const std::string& folder, bool unified) {
  uint64_t limit = 0;
  for (const char* name : unified ? std::vector<const char*>{"memory.max", "memory.high"}
                                  : std::vector<const char*>{"memory.limit_in_bytes"}) {
    const uint64_t value = ReadNumber(folder + "/" + name);
    if (value != 0) limit = limit == 0 ? value : std::min(limit, value);
  }
  if (limit == 0) return 0;
  const uint64_t usage =
      ReadNumber(folder + (unified ? "/memory.current" : "/memory.usage_in_bytes"));
  const uint64_t reclaimable =
      ReadField(folder + "/memory.stat", unified ? "inactive_file" : "total_inactive_file");
  const uint64_t used = usage > reclaimable ? usage - reclaimable : 0;
  return limit > used ? limit - used : 1;
}

}  // namespace

uint64_t MemoryBudget(const std::string& root) {
  uint64_t room = 0;
  auto take = [&room](uint64_t bound) {
    if (bound != 0) room = room == 0 ? bound : std::min(room, bound);
  };
  for (const Hierarchy& h : MemoryHierarchies(root)) {
    std::string group = OwnGroup(root, h.unified);
    if (group.empty()) continue;
    // Seen from a namespace, or from a mount of one part of the tree, the group lies
    // below the mount's root; one outside it cannot be reached from here.
    if (h.root != "/") {
      if (group.compare(0, h.root.size(), h.root) != 0 ||
          (group.size() > h.root.size() && group[h.root.size()] != '/')) {
        continue;
      }
      group.erase(0, h.root.size());
    }
    while (!group.empty() && group.back() == '/') group.pop_back();
    // The group and every ancestor up to the mount's root: each one's limit applies.
    for (;;) {
      take(GroupRoom(root + h.mountPoint + group, h.unified));
      if (group.empty()) break;
      group.erase(group.rfind('/'));
    }
  }
  take(ReadField(root + "/proc/meminfo", "MemAvailable:") * 1024);
  if (room == 0) return 0;
  return room > kMargin ? room - kMargin : 1;
}

}  // namespace wordgrist
