// MemoryBudget: how much memory the program may take for its dictionary, so that a
// dictionary too large for the machine ends in a clear "out of memory" from the loader or
// the compiler instead of the kernel killing the process half-way.
//
//   SetPoolLimit(Konwersja::poolHeader, MemoryBudget());   // 0: no bound known
//
// The bound is the smaller of what the process's control group may still take
// (memory.max less memory.current) and the memory the system reports available, each
// less a margin for the program's buffers. (An address-space limit, ulimit -v, needs no
// bound: there the system refuses the memory itself, which ends as cleanly.)
#ifndef WORDGRIST_DRIVER_MEMORY_BUDGET_H_
#define WORDGRIST_DRIVER_MEMORY_BUDGET_H_

#include <cstdint>

namespace wordgrist {

uint64_t MemoryBudget();

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_MEMORY_BUDGET_H_
