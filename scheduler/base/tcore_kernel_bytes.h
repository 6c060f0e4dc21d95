// Caller memory as the kernels reach it (the built-in kernels and the TS's
// logic kernels): addresses carried as u64, parameter blocks, lists and
// address slots at any alignment, so read and written byte-wise. A parameter
// block is read at its listed length only: a record's tail padding past its
// last field, or fields past what the block declares valid, may lie beyond
// the caller's memory (the end of an allocation or of a page).
// Internal to the scheduler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// The bytes of a T that the kernels read: the whole of a scalar; for a
// record, what TCORE_BLOCK_SIZE or TCORE_BLOCK_ENDS_AT declares beside it
// (its size where the record has a fixed size, else the end of its last
// field).
template <typename T>
struct BlockLength {
  static_assert(std::is_scalar<T>::value,
                "declare a record's length beside it with TCORE_BLOCK_SIZE or TCORE_BLOCK_ENDS_AT");
  static constexpr size_t value = sizeof(T);
};

// A copy of the `BlockLength` bytes of a T at `at`; the rest of the copy is
// zero.
template <typename T>
T LoadListed(const uint8_t* at) {
  static_assert(std::is_trivially_copyable<T>::value, "a block is copied byte-wise");
  T value{};
  std::memcpy(&value, at, BlockLength<T>::value);
  return value;
}

// A copy of the parameter block T at `addr`: blocks in caller memory need
// not be aligned either.
template <typename T>
T BlockAt(uint64_t addr) {
  return LoadListed<T>(BytesAt(addr));
}

// The largest extension a block T may carry behind its fixed part, for a
// record whose block says itself how many extension bytes are valid
// (declared beside it with TCORE_BLOCK_EXTENSION); none by default.
template <typename T>
struct BlockExtensionMax {
  static constexpr size_t value = 0;
};

// Copies into `value` the extension of the block at `addr`: the first
// `valid` bytes behind its fixed part, at most BlockExtensionMax<T>. Bytes
// of `value` past them are left as they are.
template <typename T>
void LoadExtension(T& value, uint64_t addr, size_t valid) {
  static_assert(BlockExtensionMax<T>::value > 0, "declare the extension with TCORE_BLOCK_EXTENSION");
  constexpr size_t start = BlockLength<T>::value;
  const size_t bytes = valid < BlockExtensionMax<T>::value ? valid : BlockExtensionMax<T>::value;
  std::memcpy(reinterpret_cast<uint8_t*>(&value) + start, BytesAt(addr) + start, bytes);
}

// Entry `i` of a list of T at `list` (entries sizeof(T) apart).
template <typename T>
T ListAt(uint64_t list, uint32_t i) {
  return LoadListed<T>(BytesAt(list) + static_cast<size_t>(i) * sizeof(T));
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

// Declare, beside a record read through BlockAt or ListAt, how many of its
// bytes are read, and assert it: the whole record where it has a fixed size
// (TCORE_BLOCK_SIZE(XcolOpDesc, 200)), else up to the end of its last field
// (TCORE_BLOCK_ENDS_AT(UpdateResponseInfo, mbufNum, 20)). Written at the
// global namespace or in TcoreSchedule.
#define TCORE_BLOCK_LENGTH_(Record, bytes)                   \
  template <>                                                \
  struct TcoreSchedule::kernel_bytes::BlockLength<Record> { \
    static constexpr size_t value = (bytes);                \
  }
#define TCORE_BLOCK_SIZE(Record, bytes)  \
  TCORE_BLOCK_LENGTH_(Record, bytes);    \
  static_assert(sizeof(Record) == (bytes), #Record " is " #bytes " bytes")
#define TCORE_BLOCK_ENDS_AT(Record, lastField, bytes)                                           \
  TCORE_BLOCK_LENGTH_(Record, bytes);                                                           \
  static_assert(offsetof(Record, lastField) + sizeof(Record::lastField) == (bytes) &&            \
                    (bytes) <= sizeof(Record),                                                  \
                #Record " ends with " #lastField " at byte " #bytes)

// Declare, beside a record whose fixed part TCORE_BLOCK_ENDS_AT declared,
// the extension that starts with `firstField` right behind that part and
// holds at most `maxBytes`, as many of them valid as the block itself says
// (TCORE_BLOCK_EXTENSION(AddrMapInfoV2, skipSize, 20)); read with
// LoadExtension.
#define TCORE_BLOCK_EXTENSION(Record, firstField, maxBytes)                                  \
  template <>                                                                                \
  struct TcoreSchedule::kernel_bytes::BlockExtensionMax<Record> {                            \
    static constexpr size_t value = (maxBytes);                                              \
  };                                                                                         \
  static_assert(offsetof(Record, firstField) == TcoreSchedule::kernel_bytes::BlockLength<Record>::value && \
                    offsetof(Record, firstField) + (maxBytes) <= sizeof(Record),            \
                #Record "'s extension starts with " #firstField " and holds at most " #maxBytes " bytes")
