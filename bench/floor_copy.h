// The floor of a benchmark pass that moves bytes: copies of those bytes in
// the ways a processor runs fastest, independent of the code the benchmark
// measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ovra_bench {

// ---- the floor of a pass that moves bytes ----------------------------------------
//
// Three ways of copying the bytes a pass moves, whichever the processor
// runs fastest at the size in question: the C library's memcpy (which on
// most hosts writes through the cache up to a size of a large part of the
// last-level cache), a loop of the widest vector loads and ordinary stores
// the processor runs, and the same loop with non-temporal stores ended by a
// fence (which writes around the cache without reading the destination
// lines first). None depends on the code a benchmark chooses for the code
// it measures. A copy's head up to the destination's first vector boundary
// and its tail go through memcpy.
enum class FloorCopy : uint32_t { kMemcpy, kStores, kStreamed };
constexpr FloorCopy kFloorCopies[] = {FloorCopy::kMemcpy, FloorCopy::kStores, FloorCopy::kStreamed};

namespace detail {

#if defined(__x86_64__)
// Four vectors of `kVec` bytes a step, stored at the destination's vector
// boundaries; inlined into a function of the vector width's target. (An
// empty statement the compiler cannot see through keeps it from taking the
// loop of ordinary stores for a memcpy.)
template <size_t kVec, bool kStream>
__attribute__((always_inline)) inline void CopyVectorSteps(uint8_t* dst, const uint8_t* src, size_t count) {
  typedef uint8_t Vec __attribute__((vector_size(kVec)));
  const size_t head = (kVec - reinterpret_cast<uintptr_t>(dst) % kVec) % kVec;
  if (count < head + 4 * kVec) {
    std::memcpy(dst, src, count);
    return;
  }
  std::memcpy(dst, src, head);
  size_t at = head;
  for (; count - at >= 4 * kVec; at += 4 * kVec) {
    Vec v[4];
    std::memcpy(v, src + at, sizeof(v));
    for (size_t i = 0; i < 4; ++i) {
      Vec* to = reinterpret_cast<Vec*>(dst + at + i * kVec);
      if (kStream) {
        __builtin_nontemporal_store(v[i], to);
      } else {
        *to = v[i];
      }
    }
    asm volatile("" : : "r"(dst + at));
  }
  std::memcpy(dst + at, src + at, count - at);
}

template <size_t kVec>
__attribute__((always_inline)) inline void CopyVectors(uint8_t* dst, const uint8_t* src, size_t count, bool stream) {
  if (stream) {
    CopyVectorSteps<kVec, true>(dst, src, count);
  } else {
    CopyVectorSteps<kVec, false>(dst, src, count);
  }
}
__attribute__((target("avx512f"))) inline void CopyAvx512(uint8_t* dst, const uint8_t* src, size_t count,
                                                           bool stream) {
  CopyVectors<64>(dst, src, count, stream);
}
__attribute__((target("avx2"))) inline void CopyAvx2(uint8_t* dst, const uint8_t* src, size_t count, bool stream) {
  CopyVectors<32>(dst, src, count, stream);
}
inline void CopySse2(uint8_t* dst, const uint8_t* src, size_t count, bool stream) {
  CopyVectors<16>(dst, src, count, stream);
}

// The widest vectors the processor runs: 64, 32 or 16 bytes.
inline uint32_t FloorVectorBytes() {
  static const uint32_t bytes = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 64u;
    if (__builtin_cpu_supports("avx2")) return 32u;
    return 16u;
  }();
  return bytes;
}
#endif

}  // namespace detail

// The name of a copy in the benchmarks' rows ("memcpy", "stores64",
// "stream64": the vector width in bytes).
inline std::string FloorCopyName(FloorCopy copy) {
#if defined(__x86_64__)
  const std::string width = std::to_string(detail::FloorVectorBytes());
#else
  const std::string width;
#endif
  switch (copy) {
    case FloorCopy::kMemcpy:
      return "memcpy";
    case FloorCopy::kStores:
      return "stores" + width;
    case FloorCopy::kStreamed:
      return "stream" + width;
  }
  return "?";
}

// Copies `count` bytes from `src` to `dst` (which must not overlap) the way
// `copy` says; a streamed copy is ordered by EndFloorCopies.
inline void FloorCopyBytes(FloorCopy copy, uint8_t* dst, const uint8_t* src, size_t count) {
#if defined(__x86_64__)
  if (copy != FloorCopy::kMemcpy) {
    const bool stream = copy == FloorCopy::kStreamed;
    switch (detail::FloorVectorBytes()) {
      case 64:
        return detail::CopyAvx512(dst, src, count, stream);
      case 32:
        return detail::CopyAvx2(dst, src, count, stream);
      default:
        return detail::CopySse2(dst, src, count, stream);
    }
  }
#endif
  (void)copy;
  std::memcpy(dst, src, count);
}

// Orders a pass of streamed copies before every later store.
inline void EndFloorCopies(FloorCopy copy) {
#if defined(__x86_64__)
  if (copy == FloorCopy::kStreamed) _mm_sfence();
#else
  (void)copy;
#endif
}

}  // namespace ovra_bench
