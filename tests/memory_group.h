// MemoryGroup: a memory control group made for a test, below the test's own, with a
// limit, to run the program in: on the unified hierarchy (memory.max) or on the older
// memory controller (memory.limit_in_bytes), whichever the machine mounts.
//
//   MemoryGroup group(uint64_t{200} << 20);
//   if (!group.made()) GTEST_SKIP() << group.why();
//   ProgramRun run = group.Run(dir.path(), {WORDGRIST_EXE, ...});
//   EXPECT_EQ(group.OomKills(), 0u);
#ifndef WORDGRIST_TESTS_MEMORY_GROUP_H_
#define WORDGRIST_TESTS_MEMORY_GROUP_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run_program.h"

namespace wordgrist {

class MemoryGroup {
 public:
  explicit MemoryGroup(uint64_t limit) {
    std::string parent;
    if (!FindOwnGroup(parent)) return;
    folder_ =
        parent + "/wordgrist-test-" + std::to_string(getpid()) + "-" + std::to_string(next_++);
    if (mkdir(folder_.c_str(), 0755) != 0) {
      why_ = "no group can be made in " + parent + " (" + std::strerror(errno) +
             "); making one needs root";
      folder_.clear();
      return;
    }
    if (!WriteFile(folder_ + (unified_ ? "/memory.max" : "/memory.limit_in_bytes"),
                   std::to_string(limit))) {
      why_ = "the group's memory limit cannot be set";
      return;
    }
    made_ = true;
  }
  ~MemoryGroup() {
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  bool made() const { return made_; }
  const std::string& why() const { return why_; }

  // Runs argv in dir inside the group: a shell moves itself in, then becomes the program.
  ProgramRun Run(const std::string& dir, const std::vector<std::string>& argv,
                 const std::string& input = {}) const {
    std::vector<std::string> shell = {"sh", "-c", "echo $$ > \"$0\" && exec \"$@\"",
                                      folder_ + "/cgroup.procs"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    return RunProgramIn(dir, shell, input);
  }

  // Times the kernel killed a process of the group for want of memory.
  uint64_t OomKills() const {
    return Field(folder_ + (unified_ ? "/memory.events" : "/memory.oom_control"), "oom_kill");
  }
  // The most the group has held, or 0 where the kernel does not say.
  uint64_t Peak() const {
    std::ifstream in(folder_ + (unified_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
    uint64_t peak = 0;
    in >> peak;
    return peak;
  }

 private:
  static bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    return static_cast<bool>(out);
  }
  static uint64_t Field(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value) {
      if (key == name) return value;
    }
    return 0;
  }

  // The folder of this process's memory group, from where its hierarchy is mounted.
  bool FindOwnGroup(std::string& folder) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string v1Root, v1Point, v2Root, v2Point;
    for (std::string line; std::getline(mounts, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, root, point, word, type, source, options;
      fields >> id >> parent >> device >> root >> point;
      while (fields >> word && word != "-") {
      }
      fields >> type >> source >> options;
      if (type == "cgroup2") v2Root = root, v2Point = point;
      if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos) {
        v1Root = root, v1Point = point;
      }
    }
    unified_ = v1Point.empty();
    const std::string& root = unified_ ? v2Root : v1Root;
    const std::string& point = unified_ ? v2Point : v1Point;
    if (point.empty()) {
      why_ = "no memory control group hierarchy is mounted";
      return false;
    }
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
      const size_t first = line.find(':'), second = line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string controllers = line.substr(first + 1, second - first - 1);
      const bool match = unified_ ? controllers.empty()
                                  : ("," + controllers + ",").find(",memory,") != std::string::npos;
      if (!match) continue;
      std::string group = line.substr(second + 1);
      if (root != "/" && group.compare(0, root.size(), root) == 0) group.erase(0, root.size());
      folder = point + (group == "/" ? "" : group);
      // On the unified hierarchy a group's children get the memory controller only
      // when the group hands it down.
      if (unified_ && !WriteFile(folder + "/cgroup.subtree_control", "+memory")) {
        why_ = "the memory controller cannot be handed down in " + folder;
        return false;
      }
      return true;
    }
    why_ = "this process's memory group is not listed in /proc/self/cgroup";
    return false;
  }

  static inline int next_ = 0;
  bool unified_ = false;
  bool made_ = false;
  std::string folder_;
  std::string why_;
};

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_MEMORY_GROUP_H_
