// MemoryBudget: how much memory the program may take for its dictionary, its engines
// and its buffers, so that a dictionary too large for the machine ends in a clear "out
// of memory" from the loader or the compiler instead of the kernel killing the process
// half-way.
//
//   SetPoolLimit(Konwersja::poolHeader, MemoryBudget());   // 0: no bound known
//
// The bound is the smallest room left under every memory control group limit that
// applies to the process, and the memory the system reports available, less a margin
// for the program's own small buffers and the C library. The groups are the process's
// own (from /proc/self/cgroup, found where /proc/self/mountinfo says the hierarchy is
// mounted) and each of its ancestors, as the kernel charges every one of them: on a
// unified hierarchy memory.max and memory.high against memory.current, on the older
// memory controller memory.limit_in_bytes against memory.usage_in_bytes. File pages
// the kernel reclaims before it acts on a limit (inactive_file in memory.stat) count
// as room. (An address-space limit, ulimit -v, needs no bound: there the system
// refuses the memory itself, which ends as cleanly.)
#ifndef WORDGRIST_DRIVER_MEMORY_BUDGET_H_
#define WORDGRIST_DRIVER_MEMORY_BUDGET_H_

#include <cstdint>
#include <string>

namespace wordgrist {

// root prefixes every path read (/proc/..., the groups' folders), so that a test can
// lay out a system of its own; "" is this system.
uint64_t MemoryBudget(const std::string& root = "");

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_MEMORY_BUDGET_H_
