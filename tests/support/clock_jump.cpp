/*
 * A thread-local countdown, set when a jump is armed and spent in the link-time wrapper, decides
 * when clock reads gain the offset.
 */
#include "clock_jump.h"

namespace ovra_test {
namespace {

thread_local int t_reads = -1;  // -1: no jump armed
thread_local uint64_t t_jumpUs = 0;

}  // namespace

void JumpMonotonicClockAfter(int reads, uint64_t us) {
  t_reads = reads;
  t_jumpUs = us;
}

void ResetMonotonicClock() {
  t_reads = -1;
  t_jumpUs = 0;
}

// The wrapped and the real ovra::GetMonotonicTimeUs().
extern "C" uint64_t __real__ZN4ovra18GetMonotonicTimeUsEv();

extern "C" uint64_t __wrap__ZN4ovra18GetMonotonicTimeUsEv() {
  const uint64_t now = __real__ZN4ovra18GetMonotonicTimeUsEv();
  if (t_reads < 0) return now;
  if (t_reads > 0) {
    --t_reads;
    return now;
  }
  // The count stays 0 until reset or rearmed; armed with 2, the third read is the first moved.
  return now + t_jumpUs;
}

}  // namespace ovra_test
