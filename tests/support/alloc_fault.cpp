#include "alloc_fault.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVRA_TEST_NO_ALLOC_FAULTS 1
#endif
#endif

// The simulated machine's answer whether the calling thread runs inside it;
// absent from an executable without the machine.
extern "C" int taven_sim_in_machine() __attribute__((weak));

namespace ovra_test {
namespace {

thread_local int t_countdown = -1;  // -1: disarmed
thread_local bool t_persistent = false;  // every counted allocation fails
thread_local bool t_fired = false;
thread_local std::size_t t_size = 0;  // 0: every size counts
thread_local std::size_t t_counted = 0;
thread_local std::size_t t_countedOutside = 0;  // of those, made outside the machine
thread_local void (*t_action)(void*) = nullptr;  // set: run instead of failing
thread_local void* t_actionContext = nullptr;
thread_local std::size_t t_mallocSize = 0;  // 0: disarmed
thread_local bool t_mallocFired = false;

}  // namespace

#ifdef OVRA_TEST_WRAP_MALLOC
}  // namespace ovra_test

extern "C" void* __real_malloc(std::size_t size);

extern "C" void* __wrap_malloc(std::size_t size) {
  if (ovra_test::t_mallocSize != 0 && size == ovra_test::t_mallocSize) {
    ovra_test::t_mallocSize = 0;
    ovra_test::t_mallocFired = true;
    return nullptr;
  }
  return __real_malloc(size);
}

namespace ovra_test {

bool MallocFaultsAvailable() { return true; }
#else
bool MallocFaultsAvailable() { return false; }
#endif

void FailNextMallocOfSize(std::size_t size) {
  t_mallocFired = false;
  t_mallocSize = size;
}

bool DisarmMallocFault() {
  t_mallocSize = 0;
  return t_mallocFired;
}

void FailNthAllocation(int n) {
  t_fired = false;
  t_persistent = false;
  t_action = nullptr;
  t_size = 0;
  t_countdown = n;
}

void RunAtNthAllocationOfSize(int n, std::size_t size, void (*action)(void*), void* context) {
  t_fired = false;
  t_persistent = false;
  t_action = action;
  t_actionContext = context;
  t_size = size;
  t_countdown = n;
}

void FailNthAllocationOfSize(int n, std::size_t size) {
  t_fired = false;
  t_persistent = false;
  t_action = nullptr;
  t_size = size;
  t_countdown = n;
}

void FailAllocationsOfSize(std::size_t size) {
  t_fired = false;
  t_persistent = true;
  t_action = nullptr;
  t_size = size;
  t_countdown = 0;
}

void FailAllocationsFrom(int n) {
  t_fired = false;
  t_persistent = true;
  t_action = nullptr;
  t_size = 0;
  t_countdown = n;
}

bool DisarmAllocationFault() {
  t_countdown = -1;
  t_persistent = false;
  t_action = nullptr;
  return t_fired;
}

void StartCountingAllocations() {
  t_counted = 0;
  t_countedOutside = 0;
}
std::size_t CountedAllocations() { return t_counted; }
std::size_t CountedAllocationsOutsideMachine() { return t_countedOutside; }

#ifdef OVRA_TEST_NO_ALLOC_FAULTS

bool AllocationFaultsAvailable() { return false; }

}  // namespace ovra_test

#else

bool AllocationFaultsAvailable() { return true; }

namespace {

bool InMachine() { return taven_sim_in_machine != nullptr && taven_sim_in_machine() != 0; }

void Count() {
  ++t_counted;
  if (!InMachine()) ++t_countedOutside;
}

// True when this allocation is the one that must fail. The simulated
// machine's own allocations pass: the platform answers codes, it never throws.
bool ShouldFail(std::size_t size) {
  if (t_countdown < 0) return false;
  if (t_size != 0 && size != t_size) return false;
  if (InMachine()) return false;
  if (t_countdown > 0) {
    --t_countdown;
    return false;
  }
  t_fired = true;
  // A single fault disarms itself; a lasting one stays.
  if (!t_persistent) t_countdown = -1;
  if (t_action != nullptr) {
    void (*action)(void*) = t_action;
    t_action = nullptr;
    action(t_actionContext);
    return false;
  }
  return true;
}

void* Allocate(std::size_t size) {
  Count();
  if (ShouldFail(size)) return nullptr;
#ifdef OVRA_TEST_WRAP_MALLOC
  // Not the armed host heap fault: operator new is not a malloc call.
  return __real_malloc(size == 0 ? 1 : size);
#else
  return std::malloc(size == 0 ? 1 : size);
#endif
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The aligned forms, counted and failed alike (aligned_alloc wants a size
// that is a multiple of the alignment).
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  Count();
  if (ShouldFail(size)) return nullptr;
  const std::size_t align = static_cast<std::size_t>(alignment);
  const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded);
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* p = AllocateAligned(size, alignment);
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
void* operator new(std::size_t size, std::align_val_t a) { return ovra_test::AllocateAlignedOrThrow(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return ovra_test::AllocateAlignedOrThrow(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return ovra_test::AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return ovra_test::AllocateAligned(size, a);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
