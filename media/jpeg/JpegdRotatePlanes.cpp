#include "jpeg/JpegdRotatePlanes.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Ovra {
namespace Jpegd {
namespace {

// ---- the choice of code ------------------------------------------------------------

RotateCode Widest() {
  static const RotateCode widest = [] {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return RotateCode::kAvx512;
    if (__builtin_cpu_supports("avx2")) return RotateCode::kAvx2;
#endif
    return RotateCode::kPortable;
  }();
  return widest;
}

std::atomic<RotateCode>& Chosen() {
  static std::atomic<RotateCode> chosen{Widest()};
  return chosen;
}

RotateCode Code() { return Chosen().load(std::memory_order_relaxed); }

// ---- portable loops ---------------------------------------------------------------

struct ByteSample {
  static constexpr uint32_t kBytes = 1;
  static void Move(uint8_t* dst, const uint8_t* src) { dst[0] = src[0]; }
};
struct PairSample {
  static constexpr uint32_t kBytes = 2;
  static void Move(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 2); }
};
struct PairsSample {
  static constexpr uint32_t kBytes = 4;
  static void Move(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 4); }
};
struct SwappedPairsSample {
  static constexpr uint32_t kBytes = 4;
  static void Move(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src + 2, 2);
    std::memcpy(dst + 2, src, 2);
  }
};

inline ptrdiff_t At(uint32_t index, ptrdiff_t pitch) { return static_cast<ptrdiff_t>(index) * pitch; }

// Square tiles of samples, so that the column-wise side of a transpose stays
// within a few cache lines per row.
template <typename Sample>
void TransposePortable(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, uint32_t rows,
                       uint32_t cols) {
  constexpr uint32_t kTile = 32;
  constexpr ptrdiff_t kBytes = Sample::kBytes;
  for (uint32_t r0 = 0; r0 < rows; r0 += kTile) {
    const uint32_t r1 = rows - r0 < kTile ? rows : r0 + kTile;
    for (uint32_t c0 = 0; c0 < cols; c0 += kTile) {
      const uint32_t c1 = cols - c0 < kTile ? cols : c0 + kTile;
      for (uint32_t c = c0; c < c1; ++c) {
        uint8_t* to = dst + At(c, dstPitch);
        for (uint32_t r = r0; r < r1; ++r) Sample::Move(to + r * kBytes, src + At(r, srcPitch) + c * kBytes);
      }
    }
  }
}

template <typename Sample>
void ReversePortable(const uint8_t* src, uint8_t* dst, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Sample::Move(dst + i * Sample::kBytes, src + (count - 1 - i) * Sample::kBytes);
}

template <typename Sample>
void ReverseInPlacePortable(uint8_t* row, uint32_t count) {
  uint8_t held[Sample::kBytes];
  for (uint32_t lo = 0, hi = count; lo + 1 < hi; ++lo, --hi) {
    uint8_t* a = row + lo * Sample::kBytes;
    uint8_t* b = row + (hi - 1) * Sample::kBytes;
    std::memcpy(held, a, Sample::kBytes);
    std::memcpy(a, b, Sample::kBytes);
    std::memcpy(b, held, Sample::kBytes);
  }
}

// ---- AVX2 -------------------------------------------------------------------------

#if defined(__x86_64__)
#define OVRA_AVX2 __attribute__((target("avx2")))

OVRA_AVX2 inline __m256i Load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
OVRA_AVX2 inline void Store(uint8_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }
// The two 16-byte lanes of `v` into two rows.
OVRA_AVX2 inline void StoreLanes(uint8_t* low, uint8_t* high, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(low), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(high), _mm256_extracti128_si256(v, 1));
}

// The interleaves of the low and of the high halves of two lanes, by samples
// of 1, 2 or 4 bytes.
template <uint32_t kBytes>
OVRA_AVX2 inline __m256i InterleaveLow(__m256i a, __m256i b) {
  return kBytes == 1   ? _mm256_unpacklo_epi8(a, b)
         : kBytes == 2 ? _mm256_unpacklo_epi16(a, b)
                       : _mm256_unpacklo_epi32(a, b);
}
template <uint32_t kBytes>
OVRA_AVX2 inline __m256i InterleaveHigh(__m256i a, __m256i b) {
  return kBytes == 1   ? _mm256_unpackhi_epi8(a, b)
         : kBytes == 2 ? _mm256_unpackhi_epi16(a, b)
                       : _mm256_unpackhi_epi32(a, b);
}

// A block transposes, in both 16-byte lanes at once, the kRows source rows
// of one lane's kRows samples by rounds of interleaves of row i with row
// i + kRows/2: a round rotates the bits of (row, sample) by one place, so
// log2(kRows) rounds leave register k holding source column k of the low
// lane (destination row k) and column kRows + k of the high lane.
template <uint32_t kSampleBytes, bool kSwap = false>
struct Block {
  static constexpr uint32_t kBytes = kSampleBytes;
  static constexpr uint32_t kRows = 16 / kBytes;
  static constexpr uint32_t kCols = 2 * kRows;
  static OVRA_AVX2 void Move(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch) {
    __m256i x[kRows];
    __m256i t[kRows];
    for (uint32_t i = 0; i < kRows; ++i) x[i] = Load(src + At(i, srcPitch));
    for (uint32_t width = 1; width < kRows; width *= 2) {
      for (uint32_t i = 0; i < kRows / 2; ++i) {
        t[2 * i] = InterleaveLow<kBytes>(x[i], x[i + kRows / 2]);
        t[2 * i + 1] = InterleaveHigh<kBytes>(x[i], x[i + kRows / 2]);
      }
      for (uint32_t i = 0; i < kRows; ++i) x[i] = t[i];
    }
    for (uint32_t k = 0; k < kRows; ++k) {
      // 0xB1 swaps the two 16-bit pairs of each 32-bit sample.
      const __m256i v = kSwap ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(x[k], 0xB1), 0xB1) : x[k];
      StoreLanes(dst + At(k, dstPitch), dst + At(kRows + k, dstPitch), v);
    }
  }
};
using ByteBlock = Block<1>;
using PairBlock = Block<2>;
template <bool kSwap>
using PairsBlock = Block<4, kSwap>;

// Tiles of 64 x 64 bytes on both sides, each a grid of blocks. A whole
// tile is transposed into a buffer of its own and then copied out a whole
// 64-byte destination row at a time, so that the destination's lines are
// written once each however their pitch maps them onto the cache; a tile at
// the plane's right or bottom edge goes straight to the destination, its
// last block of a row or column of blocks moved back to end at the edge
// (writing a few samples twice with the same values).
template <typename Block>
OVRA_AVX2 void TransposeBlocks(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, uint32_t rows,
                               uint32_t cols) {
  // A tile row: one cache line of the destination.
  constexpr uint32_t kRowBytes = 64;
  constexpr uint32_t kTileRows = kRowBytes / Block::kBytes;
  constexpr uint32_t kTileCols = 64 / Block::kBytes;
  static_assert(kTileRows % Block::kRows == 0 && kTileCols % Block::kCols == 0, "whole blocks per tile");
  constexpr ptrdiff_t kBytes = Block::kBytes;
  alignas(32) uint8_t tile[kTileCols * kRowBytes];
  for (uint32_t r0 = 0; r0 < rows; r0 += kTileRows) {
    const uint32_t r1 = rows - r0 < kTileRows ? rows : r0 + kTileRows;
    for (uint32_t c0 = 0; c0 < cols; c0 += kTileCols) {
      const uint32_t c1 = cols - c0 < kTileCols ? cols : c0 + kTileCols;
      if (r1 - r0 == kTileRows && c1 - c0 == kTileCols) {
        for (uint32_t r = 0; r < kTileRows; r += Block::kRows) {
          for (uint32_t c = 0; c < kTileCols; c += Block::kCols) {
            Block::Move(src + At(r0 + r, srcPitch) + (c0 + c) * kBytes, srcPitch, tile + c * kRowBytes + r * kBytes,
                        kRowBytes);
          }
        }
        uint8_t* to = dst + At(c0, dstPitch) + r0 * kBytes;
        for (uint32_t c = 0; c < kTileCols; ++c) {
          for (uint32_t b = 0; b < kRowBytes; b += 32) Store(to + At(c, dstPitch) + b, Load(tile + c * kRowBytes + b));
        }
        continue;
      }
      for (uint32_t r = r0; r < r1; r += Block::kRows) {
        const uint32_t row = r + Block::kRows > rows ? rows - Block::kRows : r;
        for (uint32_t c = c0; c < c1; c += Block::kCols) {
          const uint32_t col = c + Block::kCols > cols ? cols - Block::kCols : c;
          Block::Move(src + At(row, srcPitch) + col * kBytes, srcPitch, dst + At(col, dstPitch) + row * kBytes,
                      dstPitch);
        }
      }
    }
  }
}

// 32 bytes in reverse order of their bytes or of their pairs.
template <uint32_t kSampleBytes>
OVRA_AVX2 inline __m256i Reversed(__m256i v) {
  const __m256i order = kSampleBytes == 1 ? _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
                                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                                          : _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14,
                                                             15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, order), 0x4E);
}

// A row of `bytes` (at least 32) in 32-byte steps, read from its start
// (forward) or from its end, the first and last steps moved to meet the
// row's ends. Streaming, the steps between them are aligned non-temporal
// stores (when the alignment falls on a sample).
template <typename Sample>
struct ReverseSteps {
  const uint8_t* src;
  uint8_t* dst;
  int64_t n;
  // Destination bytes [at, at + 32).
  OVRA_AVX2 void Step(int64_t at) const { Store(dst + at, Reversed<Sample::kBytes>(Load(src + n - 32 - at))); }
  OVRA_AVX2 void Stream(int64_t at) const {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + at), Reversed<Sample::kBytes>(Load(src + n - 32 - at)));
  }
};

template <typename Sample>
OVRA_AVX2 void ReverseAvx2(const uint8_t* src, uint8_t* dst, uint32_t bytes, bool forward, bool streaming) {
  const int64_t n = bytes;
  const int64_t skew = static_cast<int64_t>((32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
  const ReverseSteps<Sample> steps{src, dst, n};
  if (streaming && skew % Sample::kBytes == 0 && n >= skew + 32) {
    const int64_t last = skew + (n - 32 - skew) / 32 * 32;
    if (forward) {
      steps.Step(n - 32);
      for (int64_t at = last; at >= skew; at -= 32) steps.Stream(at);
      steps.Step(0);
    } else {
      steps.Step(0);
      for (int64_t at = skew; at <= last; at += 32) steps.Stream(at);
      steps.Step(n - 32);
    }
    return;
  }
  if (forward) {
    for (int64_t at = n - 32; at > 0; at -= 32) steps.Step(at);
    steps.Step(0);
  } else {
    for (int64_t at = 0; at < n - 32; at += 32) steps.Step(at);
    steps.Step(n - 32);
  }
}

// Swaps 32-byte steps from the two ends; a middle of 32 to 63 bytes is two
// overlapping steps, both read before either is written.
template <typename Sample>
OVRA_AVX2 void ReverseInPlaceAvx2(uint8_t* row, uint32_t bytes) {
  uint32_t lo = 0;
  uint32_t hi = bytes;
  while (hi - lo >= 32) {
    const __m256i first = Load(row + lo);
    const __m256i last = Load(row + hi - 32);
    Store(row + lo, Reversed<Sample::kBytes>(last));
    Store(row + hi - 32, Reversed<Sample::kBytes>(first));
    if (hi - lo < 64) return;
    lo += 32;
    hi -= 32;
  }
  ReverseInPlacePortable<Sample>(row + lo, (hi - lo) / Sample::kBytes);
}
#endif

template <typename Sample, typename Block>
void Transpose(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, uint32_t rows, uint32_t cols) {
#if defined(__x86_64__)
  if (Code() >= RotateCode::kAvx2 && rows >= Block::kRows && cols >= Block::kCols) {
    TransposeBlocks<Block>(src, srcPitch, dst, dstPitch, rows, cols);
    return;
  }
#endif
  TransposePortable<Sample>(src, srcPitch, dst, dstPitch, rows, cols);
}

template <typename Sample>
void Reverse(const uint8_t* src, uint8_t* dst, uint32_t count, bool forward, bool streaming) {
#if defined(__x86_64__)
  if (Code() >= RotateCode::kAvx2 && count * Sample::kBytes >= 32) {
    ReverseAvx2<Sample>(src, dst, count * Sample::kBytes, forward, streaming);
    return;
  }
#else
  (void)forward;
  (void)streaming;
#endif
  ReversePortable<Sample>(src, dst, count);
}

template <typename Sample>
void ReverseInPlace(uint8_t* row, uint32_t count) {
#if defined(__x86_64__)
  if (Code() >= RotateCode::kAvx2) {
    ReverseInPlaceAvx2<Sample>(row, count * Sample::kBytes);
    return;
  }
#endif
  ReverseInPlacePortable<Sample>(row, count);
}

#if !defined(__x86_64__)
// Portable builds name no blocks.
struct ByteBlock {};
struct PairBlock {};
template <bool kSwap>
struct PairsBlock {};
#endif

}  // namespace

RotateCode WidestRotateCode() { return Widest(); }

RotateCode CurrentRotateCode() { return Code(); }

bool UseRotateCode(RotateCode code) {
  if (code > Widest()) return false;
  Chosen().store(code, std::memory_order_relaxed);
  return true;
}

void TransposePlane(RotateSample sample, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                    uint32_t rows, uint32_t cols) {
  switch (sample) {
    case RotateSample::kByte:
      return Transpose<ByteSample, ByteBlock>(src, srcPitch, dst, dstPitch, rows, cols);
    case RotateSample::kPair:
      return Transpose<PairSample, PairBlock>(src, srcPitch, dst, dstPitch, rows, cols);
    case RotateSample::kPairs:
      return Transpose<PairsSample, PairsBlock<false>>(src, srcPitch, dst, dstPitch, rows, cols);
    case RotateSample::kSwappedPairs:
      return Transpose<SwappedPairsSample, PairsBlock<true>>(src, srcPitch, dst, dstPitch, rows, cols);
  }
}

void ReverseRow(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t count, RowPass pass) {
  const bool forward = pass.order == RowOrder::kDownwards;
  const bool streaming = pass.write == RowWrite::kStreaming;
  if (sample == RotateSample::kByte) {
    Reverse<ByteSample>(src, dst, count, forward, streaming);
  } else {
    Reverse<PairSample>(src, dst, count, forward, streaming);
  }
}

void EndStreaming() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

void ReverseRowInPlace(RotateSample sample, uint8_t* row, uint32_t count) {
  if (sample == RotateSample::kByte) {
    ReverseInPlace<ByteSample>(row, count);
  } else {
    ReverseInPlace<PairSample>(row, count);
  }
}

}  // namespace Jpegd
}  // namespace Ovra
