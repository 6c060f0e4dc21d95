// Allocation faults for the tests of memory-exhaustion paths: the test
// executable replaces the global operator new (the aligned forms too) so
// that the n-th allocation of the calling thread, counted from the call to
// FailNthAllocation, fails (std::bad_alloc, or null for the nothrow forms).
// Allocations the simulated machine makes for itself are not counted: a
// platform call answers codes and never throws, while the library code it
// calls back (completion callbacks, report sinks, kernel handlers) is
// counted. Unavailable under ThreadSanitizer, whose runtime owns operator
// new; tests skip there.
#pragma once

#include <cstddef>

namespace ovra_test {

// Whether the replacement is built into this executable.
bool AllocationFaultsAvailable();
// Arms the fault for the calling thread (n = 0: the very next allocation).
void FailNthAllocation(int n);
// The same, counting only allocations of exactly `size` bytes.
void FailNthAllocationOfSize(int n, std::size_t size);
// Every allocation of exactly `size` bytes on the calling thread fails until
// disarmed (memory that stays short).
void FailAllocationsOfSize(std::size_t size);
// Every allocation of the calling thread fails from the n-th on (n = 0: from
// the very next one), whatever its size, until disarmed (memory that runs
// out for good).
void FailAllocationsFrom(int n);
// Instead of a fault: the n-th allocation of exactly `size` bytes on the
// calling thread first runs `action(context)` (nothing else allocating on
// this thread meanwhile counts), then succeeds; a window for what another
// thread might do between two steps of the code under test.
void RunAtNthAllocationOfSize(int n, std::size_t size, void (*action)(void*), void* context);
// Disarms it; true when the fault fired (or the action ran) since it was
// armed.
bool DisarmAllocationFault();

// Allocations of the calling thread through operator new since the last
// call of StartCountingAllocations (0 where the replacement is not built).
void StartCountingAllocations();
std::size_t CountedAllocations();
// Of those, the ones made outside the simulated machine: the libraries' and
// the tests' own, without the machine's bookkeeping.
std::size_t CountedAllocationsOutsideMachine();

// Host heap faults, for code that calls malloc itself: in an executable
// linked with -Wl,--wrap=malloc and built with OVRA_TEST_WRAP_MALLOC, the
// next malloc of exactly `size` bytes on the calling thread answers null.
bool MallocFaultsAvailable();
void FailNextMallocOfSize(std::size_t size);
// Disarms it; true when the fault fired since it was armed.
bool DisarmMallocFault();

}  // namespace ovra_test
