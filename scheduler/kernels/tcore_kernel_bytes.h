// Caller memory as the built-in kernels reach it: addresses carried as u64,
// parameter blocks, lists and address slots at any alignment, so read and
// written byte-wise.
// Internal to the kernels' sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TcoreSchedule {
namespace kernel_bytes {

// The memory an address carried as u64 names.
template <typename T>
T* At(uint64_t addr) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(addr));
}

inline const uint8_t* BytesAt(uint64_t addr) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(addr)); }

template <typename T>
T Load(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// A copy of the parameter block T at `addr`: blocks in caller memory need
// not be aligned either.
template <typename T>
T BlockAt(uint64_t addr) {
  return Load<T>(BytesAt(addr));
}

// Entry `i` of a list of T at `list`.
template <typename T>
T ListAt(uint64_t list, uint32_t i) {
  return Load<T>(BytesAt(list) + static_cast<size_t>(i) * sizeof(T));
}

// The pointer a slot at `addr` holds.
template <typename T>
T* PointerAt(uint64_t addr) {
  return Load<T*>(BytesAt(addr));
}

inline void StoreU64(uint64_t addr, uint64_t value) {
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), &value, sizeof(value));
}

// Stores a pointer into the slot at `addr`.
inline void StorePointer(uint64_t addr, const void* pointer) { StoreU64(addr, reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace kernel_bytes
}  // namespace TcoreSchedule
