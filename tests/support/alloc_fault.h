// Allocation faults for the tests of memory-exhaustion paths: the test
// executable replaces the global operator new so that the n-th allocation of
// the calling thread, counted from the call to FailNthAllocation, fails
// (std::bad_alloc, or null for the nothrow forms). Unavailable under
// ThreadSanitizer, whose runtime owns operator new; tests skip there.
#pragma once

#include <cstddef>

namespace ovra_test {

// Whether the replacement is built into this executable.
bool AllocationFaultsAvailable();
// Arms the fault for the calling thread (n = 0: the very next allocation).
void FailNthAllocation(int n);
// The same, counting only allocations of exactly `size` bytes.
void FailNthAllocationOfSize(int n, std::size_t size);
// Disarms it; true when the fault fired since it was armed.
bool DisarmAllocationFault();

}  // namespace ovra_test
