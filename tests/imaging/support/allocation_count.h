// Counts the bytes operator new hands out while a count runs, so a test can hold a piece of work
// to what it allocates: a measure that stays the same on a fast machine, a slow one or a busy one.
#pragma once

#include <cstdint>

namespace ietest {

// Starts a count from zero. Every thread's allocations count. An allocation that would take the
// count past Budget fails (operator new throws std::bad_alloc), so work that allocates without
// end stops at once instead of running until a watchdog ends it.
void StartCountingAllocations(std::uint64_t Budget = UINT64_MAX);
// Stops the count and answers the bytes allocated since it started.
std::uint64_t StopCountingAllocations();

}  // namespace ietest
