// A jump of the monotonic clock that the host-device channel reads
// (ovra::GetMonotonicTimeUs), for tests of what it does with long calls
// without waiting for them. Works in executables linked with
// -Wl,--wrap=_ZN4ovra18GetMonotonicTimeUsEv and this file's source; the
// other readers of the clock are not affected.
//
// Per thread: only the calling thread's reads are counted and moved.
#pragma once

#include <cstdint>

namespace ovra_test {

// After the calling thread's next `reads` reads of the clock, every further
// read on this thread answers `us` microseconds later than the clock.
void JumpMonotonicClockAfter(int reads, uint64_t us);
// The clock as it is again.
void ResetMonotonicClock();

}  // namespace ovra_test
