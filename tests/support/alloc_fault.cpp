#include "alloc_fault.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVRA_TEST_NO_ALLOC_FAULTS 1
#endif
#endif

namespace ovra_test {
namespace {

thread_local int t_countdown = -1;  // -1: disarmed
thread_local bool t_fired = false;
thread_local std::size_t t_size = 0;  // 0: every size counts

}  // namespace

void FailNthAllocation(int n) {
  t_fired = false;
  t_size = 0;
  t_countdown = n;
}

void FailNthAllocationOfSize(int n, std::size_t size) {
  t_fired = false;
  t_size = size;
  t_countdown = n;
}

bool DisarmAllocationFault() {
  t_countdown = -1;
  return t_fired;
}

#ifdef OVRA_TEST_NO_ALLOC_FAULTS

bool AllocationFaultsAvailable() { return false; }

}  // namespace ovra_test

#else

bool AllocationFaultsAvailable() { return true; }

namespace {

// True when this allocation is the one that must fail.
bool ShouldFail(std::size_t size) {
  if (t_countdown < 0) return false;
  if (t_size != 0 && size != t_size) return false;
  if (t_countdown-- > 0) return false;
  t_fired = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace
}  // namespace ovra_test

void* operator new(std::size_t size) { return ovra_test::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return ovra_test::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ovra_test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ovra_test::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
