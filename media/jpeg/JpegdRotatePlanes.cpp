#include "jpeg/JpegdRotatePlanes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from a self-initialised undefined value,
// which its own warnings about uninitialised values then name at the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#include <cpuid.h>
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

std::atomic<uint64_t>& StreamingBytes() {
  static std::atomic<uint64_t> bytes{kStreamingPassBytes};
  return bytes;
}

// The walk UseHalfTurnWalk forces, or kNoWalk.
constexpr uint32_t kNoWalk = ~0u;
std::atomic<uint32_t>& ForcedWalk() {
  static std::atomic<uint32_t> walk{kNoWalk};
  return walk;
}

#if defined(__x86_64__)
// Enhanced string moves (ERMS: CPUID leaf 7, EBX bit 9).
bool FastStringMoves() {
  static const bool fast = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && ((b >> 9) & 1u) != 0;
  }();
  return fast;
}
#endif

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

// Gives back a block allocated on a 64-byte line (a pass's stages, the
// blocks of the walks' measurement).
struct LineBlockRelease {
  void operator()(uint8_t* block) const { ::operator delete[](block, std::align_val_t{64}); }
};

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
// A block's move is a function of its own: inlined into the walk, as -O3
// does, the moves of a chunk shared the registers and spilled them (the
// 1920 x 1080 AVX2 turns ran 1.3 to 1.5 times as slow).
#define OVRA_BLOCK __attribute__((noinline))

OVRA_AVX2 inline __m128i Load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
OVRA_AVX2 inline __m256i Load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
OVRA_AVX2 inline void Store(uint8_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// The interleaves of the low and of the high halves of two lanes, by samples
// of 1 or 2 bytes.
template <uint32_t kBytes>
OVRA_AVX2 inline __m256i InterleaveLow(__m256i a, __m256i b) {
  return kBytes == 1 ? _mm256_unpacklo_epi8(a, b) : _mm256_unpacklo_epi16(a, b);
}
template <uint32_t kBytes>
OVRA_AVX2 inline __m256i InterleaveHigh(__m256i a, __m256i b) {
  return kBytes == 1 ? _mm256_unpackhi_epi8(a, b) : _mm256_unpackhi_epi16(a, b);
}

// A lane block transposes two groups of kLaneRows source rows, one lane's
// kLaneRows samples (16 bytes) of each, at once: register i holds source row
// i in its low 16-byte lane and row kLaneRows + i in its high lane. Rounds
// of interleaves of register i with register i + d, for d = kLaneRows/2 down
// to 1, each swap one bit of the row with one of the sample, so that
// register k ends up holding destination row k whole (source column k of the
// first group's rows, then of the second's), 32 bytes written with one
// store: two bands of these fill a destination line. Its rows are read 16
// bytes a block, so that several blocks read each source line. A move does
// kBlocks such blocks side by side (kBlocks x kLaneRows columns): two for
// pairs, whose blocks are short enough for the call to count (the 1920 x
// 1080 AVX2 chroma turns ran 1.05 to 1.1 times as fast), one for bytes
// (two ran 1.15 times as slow).
template <uint32_t kSampleBytes, uint32_t kBlocks>
struct LaneBlock {
  static constexpr uint32_t kBytes = kSampleBytes;
  static constexpr uint32_t kLaneRows = 16 / kBytes;
  static constexpr uint32_t kRows = 2 * kLaneRows;
  static constexpr uint32_t kCols = kBlocks * kLaneRows;
  static OVRA_BLOCK OVRA_AVX2 void Move(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch) {
#pragma GCC unroll 2
    for (uint32_t b = 0; b < kBlocks; ++b) MoveOne(src + b * 16, srcPitch, dst + At(b * kLaneRows, dstPitch), dstPitch);
  }
  static OVRA_AVX2 __attribute__((always_inline)) inline void MoveOne(const uint8_t* src, ptrdiff_t srcPitch,
                                                                      uint8_t* dst, ptrdiff_t dstPitch) {
    const ptrdiff_t second = At(kLaneRows, srcPitch);
    __m256i x[kLaneRows];
#pragma GCC unroll 16
    for (uint32_t i = 0; i < kLaneRows; ++i) {
      const uint8_t* at = src + At(i, srcPitch);
      x[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(at)), Load16(at + second), 1);
    }
#pragma GCC unroll 4
    for (uint32_t d = kLaneRows / 2; d >= 1; d /= 2) {
#pragma GCC unroll 16
      for (uint32_t i = 0; i < kLaneRows; ++i) {
        if ((i & d) != 0) continue;
        const __m256i low = InterleaveLow<kBytes>(x[i], x[i + d]);
        x[i + d] = InterleaveHigh<kBytes>(x[i], x[i + d]);
        x[i] = low;
      }
    }
#pragma GCC unroll 16
    for (uint32_t k = 0; k < kLaneRows; ++k) Store(dst + At(k, dstPitch), x[k]);
  }
};
using ByteLaneBlock = LaneBlock<1, 1>;
using PairLaneBlock = LaneBlock<2, 2>;

// 8 x 16 samples of 4 bytes, whole 64-byte source rows: two 8 x 8
// transposes of their 32-byte halves (interleaves of 4 and of 8 bytes, then
// of the 16-byte lanes), each result one destination row of the 8 rows,
// written with one store; two bands fill a destination line.
template <bool kSwap>
struct PairsLaneBlock {
  static constexpr uint32_t kBytes = 4;
  static constexpr uint32_t kRows = 8;
  static constexpr uint32_t kCols = 16;
  static OVRA_BLOCK OVRA_AVX2 void Move(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch) {
    // Swaps the two pairs of each 4-byte sample.
    const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5,
                                          10, 11, 8, 9, 14, 15, 12, 13);
#pragma GCC unroll 2
    for (uint32_t h = 0; h < 2; ++h) {
      __m256i r[8];
      __m256i t[8];
#pragma GCC unroll 8
      for (uint32_t i = 0; i < 8; ++i) r[i] = Load(src + At(i, srcPitch) + 32 * h);
#pragma GCC unroll 4
      for (uint32_t i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
      }
#pragma GCC unroll 2
      for (uint32_t i = 0; i < 8; i += 4) {
        r[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
      }
#pragma GCC unroll 4
      for (uint32_t k = 0; k < 4; ++k) {
        // The low lanes of two registers, then the high lanes.
        const __m256i low = _mm256_permute2x128_si256(r[k], r[4 + k], 0x20);
        const __m256i high = _mm256_permute2x128_si256(r[k], r[4 + k], 0x31);
        Store(dst + At(8 * h + k, dstPitch), kSwap ? _mm256_shuffle_epi8(low, swap) : low);
        Store(dst + At(8 * h + 4 + k, dstPitch), kSwap ? _mm256_shuffle_epi8(high, swap) : high);
      }
    }
  }
};

// ---- AVX-512 ----------------------------------------------------------------------

#define OVRA_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// The interleaves of the low and of the high halves of two registers' lanes,
// by samples of 1 or 2 bytes (WideBlock's).
template <uint32_t kBytes>
OVRA_AVX512 inline __m512i InterleaveLow512(__m512i a, __m512i b) {
  static_assert(kBytes == 1 || kBytes == 2, "samples of 1 or 2 bytes");
  return kBytes == 1 ? _mm512_unpacklo_epi8(a, b) : _mm512_unpacklo_epi16(a, b);
}
template <uint32_t kBytes>
OVRA_AVX512 inline __m512i InterleaveHigh512(__m512i a, __m512i b) {
  static_assert(kBytes == 1 || kBytes == 2, "samples of 1 or 2 bytes");
  return kBytes == 1 ? _mm512_unpackhi_epi8(a, b) : _mm512_unpackhi_epi16(a, b);
}

// The 16-byte lanes of four registers transposed: lane j of out[i] is lane
// i of register j.
OVRA_AVX512 inline void TransposeLanes(__m512i a, __m512i b, __m512i c, __m512i d, __m512i out[4]) {
  // Lanes 0-1 of two registers, then lanes 2-3 (0x44, 0xEE); then the even
  // and the odd lanes of two such (0x88, 0xDD).
  const __m512i ab01 = _mm512_shuffle_i64x2(a, b, 0x44);
  const __m512i ab23 = _mm512_shuffle_i64x2(a, b, 0xEE);
  const __m512i cd01 = _mm512_shuffle_i64x2(c, d, 0x44);
  const __m512i cd23 = _mm512_shuffle_i64x2(c, d, 0xEE);
  out[0] = _mm512_shuffle_i64x2(ab01, cd01, 0x88);
  out[1] = _mm512_shuffle_i64x2(ab01, cd01, 0xDD);
  out[2] = _mm512_shuffle_i64x2(ab23, cd23, 0x88);
  out[3] = _mm512_shuffle_i64x2(ab23, cd23, 0xDD);
}

// A wide block transposes a tile of 64 bytes of 64 bytes' worth of source
// rows (4 x kLaneRows rows, kLaneRows samples a lane) into as many whole
// 64-byte destination rows, reading whole source lines. Each group of
// kLaneRows rows is loaded a row a register, so that lane j of register i
// holds the lane's samples of row i; rounds of interleaves of register i
// with register i + d, for d = kLaneRows/2 down to 1, leave register k of
// the group holding in lane j source column j x kLaneRows + k of the
// group's rows. The four groups' registers k, their lanes transposed, are
// then destination rows k, kLaneRows + k, 2 kLaneRows + k and 3 kLaneRows +
// k. (Rows built from four 16-byte loads a register instead, with the lanes
// in place from the start, ran the 1920 x 1080 turns 1.1 to 1.3 times as
// slow.)
template <uint32_t kSampleBytes>
struct WideBlock {
  static constexpr uint32_t kBytes = kSampleBytes;
  static constexpr uint32_t kLaneRows = 16 / kBytes;
  static constexpr uint32_t kRows = 4 * kLaneRows;
  static constexpr uint32_t kCols = 4 * kLaneRows;
  static OVRA_BLOCK OVRA_AVX512 void Move(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch) {
    __m512i groups[4][kLaneRows];
#pragma GCC unroll 4
    for (uint32_t g = 0; g < 4; ++g) {
      __m512i x[kLaneRows];
#pragma GCC unroll 16
      for (uint32_t i = 0; i < kLaneRows; ++i) x[i] = _mm512_loadu_si512(src + At(g * kLaneRows + i, srcPitch));
#pragma GCC unroll 4
      for (uint32_t d = kLaneRows / 2; d >= 1; d /= 2) {
#pragma GCC unroll 16
        for (uint32_t i = 0; i < kLaneRows; ++i) {
          if ((i & d) != 0) continue;
          const __m512i low = InterleaveLow512<kBytes>(x[i], x[i + d]);
          x[i + d] = InterleaveHigh512<kBytes>(x[i], x[i + d]);
          x[i] = low;
        }
      }
#pragma GCC unroll 16
      for (uint32_t i = 0; i < kLaneRows; ++i) groups[g][i] = x[i];
    }
#pragma GCC unroll 2
    for (uint32_t k = 0; k < kLaneRows; ++k) {
      __m512i out[4];
      TransposeLanes(groups[0][k], groups[1][k], groups[2][k], groups[3][k], out);
#pragma GCC unroll 4
      for (uint32_t j = 0; j < 4; ++j) _mm512_storeu_si512(dst + At(j * kLaneRows + k, dstPitch), out[j]);
    }
  }
};
using ByteWideBlock = WideBlock<1>;
using PairWideBlock = WideBlock<2>;

// 16 x 16 samples of 4 bytes, whole 64-byte source rows straight into whole
// 64-byte destination rows: two rounds of interleaves on each group of four
// source rows leave register k of group g holding, in lane j, source column
// 4j + k of the group's rows; a transpose of the 16-byte lanes of the four
// groups' registers k then gives destination rows 4j + k.
template <bool kSwap>
struct PairsWideBlock {
  static constexpr uint32_t kBytes = 4;
  static constexpr uint32_t kRows = 16;
  static constexpr uint32_t kCols = 16;
  static OVRA_BLOCK OVRA_AVX512 void Move(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch) {
    __m512i x[16];
#pragma GCC unroll 16
    for (uint32_t i = 0; i < 16; ++i) x[i] = _mm512_loadu_si512(src + At(i, srcPitch));
#pragma GCC unroll 4
    for (uint32_t g = 0; g < 16; g += 4) {
      const __m512i a0 = _mm512_unpacklo_epi32(x[g], x[g + 2]);
      const __m512i a1 = _mm512_unpackhi_epi32(x[g], x[g + 2]);
      const __m512i a2 = _mm512_unpacklo_epi32(x[g + 1], x[g + 3]);
      const __m512i a3 = _mm512_unpackhi_epi32(x[g + 1], x[g + 3]);
      x[g] = _mm512_unpacklo_epi32(a0, a2);
      x[g + 1] = _mm512_unpackhi_epi32(a0, a2);
      x[g + 2] = _mm512_unpacklo_epi32(a1, a3);
      x[g + 3] = _mm512_unpackhi_epi32(a1, a3);
    }
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
      __m512i out[4];
      TransposeLanes(x[k], x[4 + k], x[8 + k], x[12 + k], out);
#pragma GCC unroll 4
      for (uint32_t j = 0; j < 4; ++j) {
        // A rotation by 16 bits swaps the two pairs of each 32-bit sample.
        _mm512_storeu_si512(dst + At(4 * j + k, dstPitch), kSwap ? _mm512_rol_epi32(out[j], 16) : out[j]);
      }
    }
  }
};

// The bytes from `p` up to its next 32-byte boundary (0 when it is on one).
inline size_t BytesToBoundary(const uint8_t* p) { return (32 - reinterpret_cast<uintptr_t>(p) % 32) % 32; }

// kN bytes (a streamed destination line, a stage row, an out-stage row or a
// step of a streamed copy), copied in 32-byte steps (the pass waits on
// memory, not on the width of its steps); kStream writes `to` (32-byte
// aligned) around the cache.
template <bool kStream, uint32_t kN>
OVRA_AVX2 inline void CopyPageRow(const uint8_t* from, uint8_t* to) {
#pragma GCC unroll 16
  for (uint32_t i = 0; i < kN; i += 32) {
    if constexpr (kStream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(to + i), Load(from + i));
    } else {
      Store(to + i, Load(from + i));
    }
  }
}

// ---- bands of blocks, the walk of both vector codes ---------------------------------
//
// A plane is transposed in bands of Block::kRows source rows, each walked
// along its columns 64 bytes of the rows (a chunk) at a time and a chunk a
// block at a time, into destination rows of a band's kRows samples. The
// bands that fill one destination line between them (one 64-byte band of an
// AVX-512 block, two 32-byte bands of an AVX2 block) go together, a chunk's
// blocks one band after the other: the first band's blocks write the first
// halves of the chunk's destination lines, the second band's the second
// halves (with the blocks of the two bands taken in turn instead, the 1920 x
// 1080 grey and 4:4:4 AVX2 quarter turns ran 1.2 times as slow). The last
// band and the last block of a band are moved back to end at the plane's
// edge (writing a few samples twice with the same values). A streamed walk
// moves each chunk of the whole groups into a buffer of its destination
// lines instead, written from there around the cache a line at a time (the
// blocks' stores fill a line in two or four parts, too far apart for the
// processor to combine them on their way to memory). The walk is inlined
// into one function per vector code, whose target it takes.

// The bands that fill one destination line.
template <typename Block>
constexpr uint32_t kLineBands = 64 / (Block::kRows * Block::kBytes);

// The first source row of band b of a plane of `rows` rows (at least
// Block::kRows): a band past the plane's last is the last one, which ends at
// the plane's edge.
template <typename Block>
inline uint32_t BandRow(uint32_t rows, uint32_t b) {
  return (b + 1) * Block::kRows > rows ? rows - Block::kRows : b * Block::kRows;
}

// The chunk from source column `col` of the kLineBands bands from `band`:
// all the first band's blocks of it, then all the next band's. kStream
// (whole bands, none moved back, whose destination lines start on a line):
// into `out`, a line of each of the chunk's destination rows at a pitch of a
// line, then from there around the cache a whole line at a time.
//
// `ahead`: before each of a band's blocks, the first-level cache is asked
// for the next chunk's line of each row of the block's share of the band
// (kRows over the band's blocks), so that the band's blocks between them
// ask for all of its next lines. A chunk's blocks read a line from each of a
// few dozen rows in turn, too many streams for the processor's own
// prefetchers on some processors; asked for a chunk ahead, the lines come
// in time (with a 512 KB second-level cache, two or four chunks ahead, or
// into the second-level cache, gained less). Asked for all at once before
// the chunk, a few dozen requests wait on each other where the blocks' work
// could go on beside them: spread over the blocks, the 1920 x 1080 AVX2
// quarter turns ran 1.1 to 1.15 times as fast (those of 4:4:4 pictures 1.35
// to 1.6 times) on an AVX2 processor with a 512 KB second-level cache.
template <typename Block, bool kStream = false>
__attribute__((always_inline)) inline void MoveChunk(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                                     ptrdiff_t dstPitch, uint32_t rows, uint32_t band, uint32_t col,
                                                     bool ahead, uint8_t* out = nullptr) {
  constexpr ptrdiff_t kBytes = Block::kBytes;
  constexpr uint32_t kChunkCols = 64 / Block::kBytes;
  constexpr uint32_t kLine = kLineBands<Block>;
  constexpr uint32_t kAheadRows = Block::kRows / (kChunkCols / Block::kCols);
  const ptrdiff_t toPitch = kStream ? 64 : dstPitch;
  const uint8_t* from[kLine];
  uint8_t* to[kLine];
#pragma GCC unroll 2
  for (uint32_t b = 0; b < kLine; ++b) {
    const uint32_t row = BandRow<Block>(rows, band + b);
    from[b] = src + At(row, srcPitch) + col * kBytes;
    to[b] = kStream ? out + b * Block::kRows * kBytes : dst + At(col, dstPitch) + row * kBytes;
  }
#pragma GCC unroll 2
  for (uint32_t b = 0; b < kLine; ++b) {
    for (uint32_t k = 0; k < kChunkCols; k += Block::kCols) {
      if (ahead) {
        const uint8_t* next = from[b] + 64 + At(k / Block::kCols * kAheadRows, srcPitch);
#pragma GCC unroll 16
        for (uint32_t i = 0; i < kAheadRows; ++i) {
          _mm_prefetch(reinterpret_cast<const char*>(next + At(i, srcPitch)), _MM_HINT_T0);
        }
      }
      Block::Move(from[b] + k * kBytes, srcPitch, to[b] + At(k, toPitch), toPitch);
    }
  }
  if constexpr (kStream) {
    uint8_t* line = dst + At(col, dstPitch) + BandRow<Block>(rows, band) * kBytes;
    for (uint32_t r = 0; r < kChunkCols; ++r) CopyPageRow<true, 64>(out + r * 64, line + At(r, dstPitch));
  }
}

// The bands kLineBands at a time, each group walked along its chunks (the
// next chunk's source lines asked for along each), then along the columns
// left over a block at a time. `stream`: the chunks of whole groups are
// written around the cache where the plane's destination lines start on a
// line (its first row and its pitch), the rest through it.
template <typename Block>
__attribute__((always_inline)) inline void TransposeBandGroups(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                                               ptrdiff_t dstPitch, uint32_t rows, uint32_t cols,
                                                               bool stream) {
  constexpr ptrdiff_t kBytes = Block::kBytes;
  constexpr uint32_t kChunkCols = 64 / Block::kBytes;
  constexpr uint32_t kLine = kLineBands<Block>;
  const uint32_t bands = (rows + Block::kRows - 1) / Block::kRows;
  const bool lines = stream && reinterpret_cast<uintptr_t>(dst) % 64 == 0 && dstPitch % 64 == 0;
  alignas(64) uint8_t out[kChunkCols * 64];
  bool streamed = false;
  for (uint32_t b0 = 0; b0 < bands; b0 += kLine) {
    const uint32_t b1 = bands - b0 < kLine ? bands : b0 + kLine;
    const bool around = lines && (b0 + kLine) * Block::kRows <= rows;
    streamed = streamed || around;
    uint32_t c = 0;
    for (; cols - c >= kChunkCols; c += kChunkCols) {
      const bool ahead = cols - c >= 2 * kChunkCols;
      if (around) {
        MoveChunk<Block, true>(src, srcPitch, dst, dstPitch, rows, b0, c, ahead, out);
      } else {
        MoveChunk<Block>(src, srcPitch, dst, dstPitch, rows, b0, c, ahead);
      }
    }
    for (; c < cols; c += Block::kCols) {
      const uint32_t col = c + Block::kCols > cols ? cols - Block::kCols : c;
      for (uint32_t b = b0; b < b1; ++b) {
        const uint32_t row = BandRow<Block>(rows, b);
        Block::Move(src + At(row, srcPitch) + col * kBytes, srcPitch, dst + At(col, dstPitch) + row * kBytes, dstPitch);
      }
    }
  }
  if (streamed) _mm_sfence();
}

// ---- the walk at a page pitch ------------------------------------------------------
//
// At a destination pitch that is a multiple of 4096 bytes (each destination
// row a page of its own, or more), the lines that the bands write at one
// offset of their destination rows all meet in one set of each cache, and
// at such a source pitch so do the lines that a chunk reads: walked as
// above, with each line read and written where it lies, a 4096 x 4096 plane
// ran at a fifth of a copy's speed. There the plane goes through two stages
// instead, in groups of source rows that fill kPageDstBytes of each
// destination row, each group walked along its columns a span of
// kPageSrcBytes bytes of its rows at a time:
//  - the span's source rows are copied into a stage, each row read in one
//    run; the stage's pitch (the run and a line) spreads its rows over all
//    the sets of the cache;
//  - the blocks move each chunk of the stage into an out-stage of the
//    chunk's destination rows (kPageDstBytes each, at a pitch of one line
//    more);
//  - the out-stage's rows are copied out whole, each destination row written
//    in one run: in a plane of kPageStreamingBytes or more (or of a
//    streamed call), around the cache, without reading the lines first,
//    where they would only meet the others in their set (a 4096 x 4096
//    plane ran 1.3 to 1.9 times as fast as through the cache; at 1 MB both
//    ran alike);
//  - between two rows copied out, as many bytes of the next span's source
//    rows (of this group or of the next) are copied into a second stage, so
//    that reading the source and writing the destination go on together, as
//    in a copy (1.2 times as fast as staging each span whole before its
//    chunks), and the same rows of the span after it are asked of the
//    second-level cache: a span's rows are a few lines from each of a few
//    hundred pages, too many streams for the processor's own prefetchers on
//    some processors (with a 512 KB second-level cache the 4096 x 4096
//    planes ran 1.1 to 1.2 times as fast with them; one span ahead gained
//    nothing, three ahead no more than two; where the processor fetched
//    them ahead itself, they cost nothing measurable).
// The source runs are four lines, and so are the destination runs of bytes
// and pairs: for these, runs of two or eight lines on either side ran
// alike or up to 1.15 times as slow. The destination runs of 4-byte
// samples are eight lines for the AVX2 blocks: with a 512 KB second-level
// cache, the 4096 x 4096 4:4:0 quarter turns ran 1.1 times as fast as with
// the sixteen that the AVX-512 blocks keep (as measured on the processors
// those were tuned on). The stages stay within 180 KB (for bytes, two of
// 256 rows of 320 bytes and an out-stage of 20 KB), well within the
// smallest second-level caches. With them the 4096 x 4096 planes ran 1.7
// to 2.7 times as fast as walked as above. The last group and the last
// span are moved back to end at the plane's edge. The stages are allocated
// for the pass: a pass whose allocation fails is walked as above.
template <typename Block>
constexpr uint32_t kPageDstBytes = Block::kBytes == 4 ? 1024 : 256;
template <bool kSwap>
constexpr uint32_t kPageDstBytes<PairsLaneBlock<kSwap>> = 512;
constexpr uint32_t kPageSrcBytes = 256;
constexpr uint64_t kPageStreamingBytes = 1u << 20;

// Asks the second-level cache for the lines of a source run of kN bytes.
template <uint32_t kN>
OVRA_AVX2 inline void PrefetchPageRow(const uint8_t* from) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(from) & ~static_cast<uintptr_t>(63);
#pragma GCC unroll 16
  for (uintptr_t line = first; line < reinterpret_cast<uintptr_t>(from) + kN; line += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T1);
  }
}

// The staged walk of a plane of at least a group's rows and a span's
// columns; false, having written nothing, when its stages cannot be
// allocated.
template <typename Block>
__attribute__((always_inline)) inline bool TransposePageSpans(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                                              ptrdiff_t dstPitch, uint32_t rows, uint32_t cols,
                                                              bool streaming) {
  constexpr ptrdiff_t kBytes = Block::kBytes;
  constexpr uint32_t kDstRun = kPageDstBytes<Block>;
  constexpr uint32_t kSrcRun = kPageSrcBytes;
  constexpr ptrdiff_t kStagePitch = kSrcRun + 64;
  constexpr ptrdiff_t kOutPitch = kDstRun + 64;
  constexpr uint32_t kChunkCols = 64 / Block::kBytes;
  constexpr ptrdiff_t kBandBytes = Block::kRows * Block::kBytes;
  constexpr uint32_t kGroupBands = kDstRun / kBandBytes;
  constexpr uint32_t kGroupRows = kGroupBands * Block::kRows;
  constexpr uint32_t kSpanCols = kSrcRun / Block::kBytes;
  constexpr uint32_t kSpanChunks = kSpanCols / kChunkCols;
  // Each step copies out kCopyRows destination rows and stages kGroupRows
  // source rows of the next: kStagedPerCopy of these after each row copied
  // out, or one after every kCopiesPerStaged.
  constexpr uint32_t kCopyRows = kSpanChunks * kChunkCols;
  constexpr uint32_t kStagedPerCopy = kGroupRows >= kCopyRows ? kGroupRows / kCopyRows : 1;
  constexpr uint32_t kCopiesPerStaged = kGroupRows >= kCopyRows ? 1 : kCopyRows / kGroupRows;
  static_assert(kGroupRows % kCopyRows == 0 || kCopyRows % kGroupRows == 0, "whole rows staged between copies");
  constexpr size_t kStageBytes = kGroupRows * kStagePitch;
  constexpr size_t kOutBytes = kChunkCols * kOutPitch;
  std::unique_ptr<uint8_t[], LineBlockRelease> stages(
      static_cast<uint8_t*>(::operator new[](2 * kStageBytes + kOutBytes, std::align_val_t{64}, std::nothrow)));
  if (!stages) return false;
  uint8_t* stage[2] = {stages.get(), stages.get() + kStageBytes};
  uint8_t* out = stages.get() + 2 * kStageBytes;
  const uint32_t groups = (rows + kGroupRows - 1) / kGroupRows;
  const uint32_t spans = (cols + kSpanCols - 1) / kSpanCols;
  const uint32_t steps = groups * spans;
  // The first source row and column of step t: group t / spans, span t %
  // spans, the last of each moved back to the plane's edge.
  const auto groupRow = [&](uint32_t t) {
    const uint32_t g = t / spans;
    return g + 1 == groups ? rows - kGroupRows : g * kGroupRows;
  };
  const auto spanCol = [&](uint32_t t) {
    const uint32_t s = t % spans;
    return s + 1 == spans ? cols - kSpanCols : s * kSpanCols;
  };
  // The source sample at the first row and column of step t.
  const auto spanStart = [&](uint32_t t) { return src + At(groupRow(t), srcPitch) + spanCol(t) * kBytes; };
  const uint64_t dstBytes = static_cast<uint64_t>(cols) * static_cast<uint64_t>(dstPitch < 0 ? -dstPitch : dstPitch);
  const bool stream = streaming || dstBytes >= kPageStreamingBytes;
  bool streamed = false;
  const uint8_t* first = spanStart(0);
  for (uint32_t i = 0; i < kGroupRows; ++i) {
    CopyPageRow<false, kSrcRun>(first + At(i, srcPitch), stage[0] + i * kStagePitch);
  }
  for (uint32_t t = 0; t < steps; ++t) {
    const uint8_t* cur = stage[t % 2];
    uint8_t* next = stage[(t + 1) % 2];
    const bool more = t + 1 < steps;
    const uint8_t* nextStart = more ? spanStart(t + 1) : nullptr;
    const uint8_t* laterStart = t + 2 < steps ? spanStart(t + 2) : nullptr;
    const uint32_t row0 = groupRow(t);
    const uint32_t col0 = spanCol(t);
    for (uint32_t j = 0; j < kSpanChunks; ++j) {
#pragma GCC unroll 1
      for (uint32_t b = 0; b < kGroupBands; ++b) {
        const uint8_t* from = cur + (b * Block::kRows) * kStagePitch + j * 64;
#pragma GCC unroll 4
        for (uint32_t k = 0; k < kChunkCols; k += Block::kCols) {
          Block::Move(from + k * kBytes, kStagePitch, out + k * kOutPitch + b * kBandBytes, kOutPitch);
        }
      }
      uint8_t* to = dst + At(col0 + j * kChunkCols, dstPitch) + row0 * kBytes;
      const bool around = stream && reinterpret_cast<uintptr_t>(to) % 32 == 0;
      streamed = streamed || around;
      for (uint32_t r = 0; r < kChunkCols; ++r) {
        if (around) {
          CopyPageRow<true, kDstRun>(out + r * kOutPitch, to + At(r, dstPitch));
        } else {
          CopyPageRow<false, kDstRun>(out + r * kOutPitch, to + At(r, dstPitch));
        }
        const uint32_t q = j * kChunkCols + r;
        if (more && q % kCopiesPerStaged == 0) {
#pragma GCC unroll 2
          for (uint32_t n = 0; n < kStagedPerCopy; ++n) {
            const uint32_t i = q / kCopiesPerStaged * kStagedPerCopy + n;
            CopyPageRow<false, kSrcRun>(nextStart + At(i, srcPitch), next + i * kStagePitch);
            if (laterStart != nullptr) PrefetchPageRow<kSrcRun>(laterStart + At(i, srcPitch));
          }
        }
      }
    }
  }
  if (streamed) _mm_sfence();
  return true;
}

template <typename Block>
__attribute__((always_inline)) inline void TransposeBands(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                                          ptrdiff_t dstPitch, uint32_t rows, uint32_t cols,
                                                          bool stream) {
  constexpr uint32_t kGroupRows = kPageDstBytes<Block> / Block::kBytes;
  constexpr uint32_t kSpanCols = kPageSrcBytes / Block::kBytes;
  if (dstPitch % 4096 == 0 && rows >= kGroupRows && cols >= kSpanCols &&
      TransposePageSpans<Block>(src, srcPitch, dst, dstPitch, rows, cols, stream)) {
    return;
  }
  TransposeBandGroups<Block>(src, srcPitch, dst, dstPitch, rows, cols, stream);
}

template <typename Block>
OVRA_AVX2 void TransposeLaneBands(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                                  uint32_t rows, uint32_t cols, bool stream) {
  TransposeBands<Block>(src, srcPitch, dst, dstPitch, rows, cols, stream);
}

template <typename Block>
OVRA_AVX512 void TransposeWideBands(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                                    uint32_t rows, uint32_t cols, bool stream) {
  TransposeBands<Block>(src, srcPitch, dst, dstPitch, rows, cols, stream);
}

// The 32 bytes at `at` in reverse order of their bytes or of their pairs:
// loaded with their 16-byte halves swapped, then each half reversed in its
// lane. (A permute of the lanes after the load instead runs at a third of a
// lane shuffle's rate on some processors; with it the 4096 x 4096 half turns
// ran 1.02 to 1.05 times as slow on an AVX2 processor with a 512 KB
// second-level cache.)
template <uint32_t kSampleBytes>
OVRA_AVX2 inline __m256i ReversedAt(const uint8_t* at) {
  const __m256i order = kSampleBytes == 1 ? _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
                                                             14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
                                          : _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14,
                                                             15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
  const __m256i swapped = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(at + 16)), Load16(at), 1);
  return _mm256_shuffle_epi8(swapped, order);
}

// A row of `bytes` (at least 32) in 32-byte steps, read from its start
// (forward) or from its end, the first and last steps moved to meet the
// row's ends. Streaming, the steps are aligned non-temporal stores (when the
// alignment falls on a sample), and the bytes before the first aligned step
// and after the last go through the cache, by a step of their own where
// there are any; a row read from its start that is longer than
// kStreamedRowEndsBytes writes its first and last 32 bytes through the cache
// as well, over bytes the streamed steps write too. All three as measured
// at 4096 x 4096 on an AVX-512 processor with a 1 MB second-level cache, in
// a virtual machine: with both ends always through the cache, the streamed
// 4:2:2 mirror, whose rows are all 4096 bytes on a line, ran 1.15 to 1.25
// times as slow and its half turn up to 1.1 times; with them on no row, the
// 4:4:4 mirror, whose chroma rows are 8192 bytes read from their starts,
// ran 1.1 to 1.4 times as slow; with them on the long rows read either way,
// the 4:4:4 half turn ran up to 1.2 times as slow. Why the two cached steps
// cost or save what they do was not found.
constexpr int64_t kStreamedRowEndsBytes = 4096;
template <typename Sample>
struct ReverseSteps {
  const uint8_t* src;
  uint8_t* dst;
  int64_t n;
  // Destination bytes [at, at + 32).
  OVRA_AVX2 void Step(int64_t at) const { Store(dst + at, ReversedAt<Sample::kBytes>(src + n - 32 - at)); }
  OVRA_AVX2 void Stream(int64_t at) const {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + at), ReversedAt<Sample::kBytes>(src + n - 32 - at));
  }
};

// Where the cached loops of ReverseAvx2 fall in the 64-byte lines of code
// moves how fast its rows go, with the same instructions: on an AVX-512
// processor with a 1 MB second-level cache, in a virtual machine, on either
// vector code, the 1920 x 1080 mirrors read 0.93 to 0.97 of their baseline
// with the loop of rows read from their starts across two lines (32 bytes
// into the first), and 0.97 to 1.1 with it at a line's start; the 4096 x
// 4096 grey and 4:2:0 half turns, one-ended, through the cache, by the same
// loop, ran 1.04 to 1.06 times as slow at a line's start as across two
// lines. So ReverseAvx2 starts a line of its own (without it the function
// falls wherever the code before it ends, on 16 bytes, and the program's
// code starts where the sections before it end: the same sources built in
// a folder whose path had another length moved it by 32 bytes) and its rows
// take one step to a turn of the loop, save for the half turns' rows
// (kFourSteps), whose cached steps go four to a turn: four steps take two
// or three lines wherever they fall. In whole runs of the benchmark the
// half turns then ran as fast as at their best placement above; in runs of
// the 4096 x 4096 half turns alone, one-ended, the grey and 4:2:0 ones read
// up to 0.07 less of their baseline than there.
template <typename Sample, bool kFourSteps>
OVRA_AVX2 __attribute__((aligned(64))) void ReverseAvx2(const uint8_t* src, uint8_t* dst, uint32_t bytes, bool forward,
                                                         bool streaming) {
  const int64_t n = bytes;
  const int64_t skew = static_cast<int64_t>(BytesToBoundary(dst));
  const ReverseSteps<Sample> steps{src, dst, n};
  if (streaming && skew % Sample::kBytes == 0 && n >= skew + 32) {
    const int64_t last = skew + (n - 32 - skew) / 32 * 32;
    const bool longRow = forward && n > kStreamedRowEndsBytes;
    const bool head = skew != 0 || longRow;
    const bool tail = last + 32 != n || longRow;
    if (forward) {
      if (tail) steps.Step(n - 32);
      for (int64_t at = last; at >= skew; at -= 32) steps.Stream(at);
      if (head) steps.Step(0);
    } else {
      if (head) steps.Step(0);
      for (int64_t at = skew; at <= last; at += 32) steps.Stream(at);
      if (tail) steps.Step(n - 32);
    }
    return;
  }
  if (forward) {
    int64_t at = n - 32;
    if (kFourSteps) {
      for (; at > 96; at -= 128) {
        steps.Step(at);
        steps.Step(at - 32);
        steps.Step(at - 64);
        steps.Step(at - 96);
      }
    }
    for (; at > 0; at -= 32) steps.Step(at);
    steps.Step(0);
  } else {
    int64_t at = 0;
    if (kFourSteps) {
      for (; at + 96 < n - 32; at += 128) {
        steps.Step(at);
        steps.Step(at + 32);
        steps.Step(at + 64);
        steps.Step(at + 96);
      }
    }
    for (; at < n - 32; at += 32) steps.Step(at);
    steps.Step(n - 32);
  }
}

// A copy of at least kStreamedCopyBytes: the bytes up to the destination's
// first 32-byte boundary and after its last through the cache, the 128-byte
// steps between them around it, the rest of the last step's bytes through
// the cache.
OVRA_AVX2 void StreamBytesAvx2(uint8_t* dst, const uint8_t* src, size_t count) {
  const size_t head = BytesToBoundary(dst);
  std::memcpy(dst, src, head);
  size_t at = head;
  for (; count - at >= 128; at += 128) CopyPageRow<true, 128>(src + at, dst + at);
  std::memcpy(dst + at, src + at, count - at);
}

// A streamed copy of at least 32 bytes from its end: the bytes after the
// destination's last 32-byte boundary through the cache, the 32-byte steps
// down to its first boundary around it, then the bytes before that through
// the cache.
OVRA_AVX2 void StreamUpwardsAvx2(uint8_t* dst, const uint8_t* src, size_t count) {
  const size_t head = BytesToBoundary(dst);
  const size_t end = head + (count - head) / 32 * 32;
  std::memcpy(dst + end, src + end, count - end);
#pragma GCC unroll 4
  for (size_t at = end; at > head; at -= 32) CopyPageRow<true, 32>(src + at - 32, dst + at - 32);
  std::memcpy(dst, src, head);
}

// Swaps 32-byte steps from the two ends; a middle of 32 to 63 bytes is two
// overlapping steps, both read before either is written.
template <typename Sample>
OVRA_AVX2 void ReverseInPlaceAvx2(uint8_t* row, uint32_t bytes) {
  uint32_t lo = 0;
  uint32_t hi = bytes;
  while (hi - lo >= 32) {
    const __m256i first = ReversedAt<Sample::kBytes>(row + lo);
    const __m256i last = ReversedAt<Sample::kBytes>(row + hi - 32);
    Store(row + lo, last);
    Store(row + hi - 32, first);
    if (hi - lo < 64) return;
    lo += 32;
    hi -= 32;
  }
  ReverseInPlacePortable<Sample>(row + lo, (hi - lo) / Sample::kBytes);
}
#endif

template <typename Sample, typename LaneBlock, typename WideBlock>
void Transpose(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, uint32_t rows, uint32_t cols,
               bool stream) {
#if defined(__x86_64__)
  const RotateCode code = Code();
  if (code >= RotateCode::kAvx512 && rows >= WideBlock::kRows && cols >= WideBlock::kCols) {
    TransposeWideBands<WideBlock>(src, srcPitch, dst, dstPitch, rows, cols, stream);
    return;
  }
  if (code >= RotateCode::kAvx2 && rows >= LaneBlock::kRows && cols >= LaneBlock::kCols) {
    TransposeLaneBands<LaneBlock>(src, srcPitch, dst, dstPitch, rows, cols, stream);
    return;
  }
#else
  (void)stream;
#endif
  TransposePortable<Sample>(src, srcPitch, dst, dstPitch, rows, cols);
}

// Whether rows of `bytes` are reversed by ReverseAvx2. Reversed rows run at
// the speed of memory: 64-byte steps ran no faster through the cache and a
// tenth slower streaming, so AVX-512 keeps these.
bool VectorReverse(uint32_t bytes) {
#if defined(__x86_64__)
  return Code() >= RotateCode::kAvx2 && bytes >= 32;
#else
  (void)bytes;
  return false;
#endif
}

// HalfTurnRow of one sample.
template <typename Sample>
void Reverse(const uint8_t* src, uint8_t* dst, uint32_t count, bool forward, bool streaming) {
#if defined(__x86_64__)
  if (VectorReverse(count * Sample::kBytes)) {
    ReverseAvx2<Sample, true>(src, dst, count * Sample::kBytes, forward, streaming);
    return;
  }
#else
  (void)forward;
  (void)streaming;
#endif
  ReversePortable<Sample>(src, dst, count);
}

// ReverseRows of one sample. The code is chosen once for all the rows: with
// a call for each row that read the chosen code before it went on to
// ReverseAvx2, the 1920 x 1080 mirrors read 1.00 to 1.04 of their baseline
// (the median of ten runs, on either vector code, on an AVX-512 processor
// with a 1 MB second-level cache, in a virtual machine), and 1.05 to 1.15
// with the choice made once, ReverseAvx2's code and its place the same.
template <typename Sample>
void ReverseRowsOf(const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count, size_t pitch, RowPass pass) {
  const uint32_t bytes = count * Sample::kBytes;
  const size_t gap = pitch - bytes;
  const auto copyGapBefore = [&](size_t at) {
    if (at != 0 && gap != 0) CopyBytes(dst + at - gap, src + at - gap, gap, pass.write);
  };
#if defined(__x86_64__)
  if (VectorReverse(bytes)) {
    const bool forward = pass.order == RowOrder::kDownwards;
    const bool streaming = pass.write == RowWrite::kStreaming;
    for (uint32_t r = 0; r < rows; ++r) {
      copyGapBefore(r * pitch);
      ReverseAvx2<Sample, false>(src + r * pitch, dst + r * pitch, bytes, forward, streaming);
    }
    return;
  }
#endif
  for (uint32_t r = 0; r < rows; ++r) {
    copyGapBefore(r * pitch);
    ReversePortable<Sample>(src + r * pitch, dst + r * pitch, count);
  }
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

// A row of a half turn, reversed as ReverseRows reverses one, its cached
// steps four to a turn (ReverseAvx2).
void HalfTurnRow(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t count, RowPass pass) {
  const bool forward = pass.order == RowOrder::kDownwards;
  const bool streaming = pass.write == RowWrite::kStreaming;
  if (sample == RotateSample::kByte) {
    Reverse<ByteSample>(src, dst, count, forward, streaming);
  } else {
    Reverse<PairSample>(src, dst, count, forward, streaming);
  }
}

#if !defined(__x86_64__)
// Portable builds name no blocks.
struct ByteLaneBlock {};
struct PairLaneBlock {};
template <bool kSwap>
struct PairsLaneBlock {};
using ByteWideBlock = ByteLaneBlock;
using PairWideBlock = PairLaneBlock;
template <bool kSwap>
using PairsWideBlock = PairsLaneBlock<kSwap>;
#endif

}  // namespace

RotateCode WidestRotateCode() { return Widest(); }

RotateCode CurrentRotateCode() { return Code(); }

bool UseRotateCode(RotateCode code) {
  if (code > Widest()) return false;
  Chosen().store(code, std::memory_order_relaxed);
  return true;
}

uint64_t StreamingPassBytes() { return StreamingBytes().load(std::memory_order_relaxed); }

void UseStreamingPassBytes(uint64_t bytes) {
  StreamingBytes().store(bytes != 0 ? bytes : kStreamingPassBytes, std::memory_order_relaxed);
}

void TransposePlane(RotateSample sample, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                    uint32_t rows, uint32_t cols, RowWrite write) {
  const bool stream = write == RowWrite::kStreaming;
  switch (sample) {
    case RotateSample::kByte:
      return Transpose<ByteSample, ByteLaneBlock, ByteWideBlock>(src, srcPitch, dst, dstPitch, rows, cols, stream);
    case RotateSample::kPair:
      return Transpose<PairSample, PairLaneBlock, PairWideBlock>(src, srcPitch, dst, dstPitch, rows, cols, stream);
    case RotateSample::kPairs:
      return Transpose<PairsSample, PairsLaneBlock<false>, PairsWideBlock<false>>(src, srcPitch, dst, dstPitch, rows,
                                                                                  cols, stream);
    case RotateSample::kSwappedPairs:
      return Transpose<SwappedPairsSample, PairsLaneBlock<true>, PairsWideBlock<true>>(src, srcPitch, dst, dstPitch,
                                                                                       rows, cols, stream);
  }
}

void ReverseRows(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count, size_t pitch,
                 RowPass pass) {
  if (sample == RotateSample::kByte) {
    ReverseRowsOf<ByteSample>(src, dst, rows, count, pitch, pass);
  } else {
    ReverseRowsOf<PairSample>(src, dst, rows, count, pitch, pass);
  }
}

void CopyRow(const uint8_t* src, uint8_t* dst, size_t count, RowPass pass) {
#if defined(__x86_64__)
  if (pass.order == RowOrder::kUpwards && pass.write == RowWrite::kStreaming && count >= 32 &&
      Code() != RotateCode::kPortable) {
    StreamUpwardsAvx2(dst, src, count);
    return;
  }
#endif
  CopyBytes(dst, src, count, pass.write);
}

void EndStreaming() {
#if defined(__x86_64__)
  _mm_sfence();
#endif
}

void HalfTurnPlane(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count,
                   uint32_t pitch, HalfTurnWalk walk, RowWrite write) {
  const auto row = [pitch](uint32_t r) { return static_cast<size_t>(r) * pitch; };
  RowPass upwards;
  upwards.order = RowOrder::kUpwards;
  upwards.write = write;
  RowPass downwards = upwards;
  downwards.order = RowOrder::kDownwards;
  if (walk == HalfTurnWalk::kOneEnded) {
    for (uint32_t r = 0; r < rows; ++r) {
      HalfTurnRow(sample, src + row(r), dst + row(rows - 1 - r), count, downwards);
    }
  } else {
    for (uint32_t r = 0; r < rows / 2; ++r) {
      HalfTurnRow(sample, src + row(rows - 1 - r), dst + row(r), count, upwards);
      HalfTurnRow(sample, src + row(r), dst + row(rows - 1 - r), count, downwards);
    }
    if (rows % 2 != 0) HalfTurnRow(sample, src + row(rows / 2), dst + row(rows / 2), count, upwards);
  }
  if (write == RowWrite::kStreaming) EndStreaming();
}

namespace {

// The measurement of MeasuredHalfTurnWalks: the strip's source and
// destination blocks, filled first so that every page exists before the
// first timed pass.
HalfTurnWalkMeasurement MeasureHalfTurnWalks() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  HalfTurnWalkMeasurement found;
  constexpr uint32_t kPitch = 4096;
  constexpr uint32_t kRows = static_cast<uint32_t>(kWalkStripBytes / kPitch);
  using Block = std::unique_ptr<uint8_t[], LineBlockRelease>;
  const auto allocate = [] {
    return Block(static_cast<uint8_t*>(::operator new[](kWalkStripBytes, std::align_val_t{64}, std::nothrow)));
  };
  Block source = allocate();
  if (!source) return found;
  Block destination = allocate();
  if (!destination) return found;
  uint8_t* src = source.get();
  uint8_t* dst = destination.get();
  std::memset(src, 0x5A, kWalkStripBytes);
  std::memset(dst, 0xA5, kWalkStripBytes);
  // The median of the rounds' ratios of the two-ended pass's time over the
  // one-ended pass's.
  const auto twoOverOne = [&](RowWrite write) {
    double ratios[kWalkRounds];
    for (uint32_t round = 0; round < kWalkRounds; ++round) {
      double us[2] = {0.0, 0.0};
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t walk = round % 2 == 0 ? k : 1 - k;
        const Clock::time_point before = Clock::now();
        HalfTurnPlane(RotateSample::kByte, src, dst, kRows, kPitch, kPitch, static_cast<HalfTurnWalk>(walk), write);
        us[walk] = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
      }
      const double one = us[static_cast<uint32_t>(HalfTurnWalk::kOneEnded)];
      ratios[round] = one > 0.0 ? us[static_cast<uint32_t>(HalfTurnWalk::kTwoEnded)] / one : 1.0;
    }
    std::nth_element(ratios, ratios + kWalkRounds / 2, ratios + kWalkRounds);
    return ratios[kWalkRounds / 2];
  };
  found.cachedTwoOverOne = twoOverOne(RowWrite::kCached);
  found.streamingTwoOverOne = twoOverOne(RowWrite::kStreaming);
  found.cached = found.cachedTwoOverOne > 1.0 ? HalfTurnWalk::kOneEnded : HalfTurnWalk::kTwoEnded;
  found.streaming = found.streamingTwoOverOne > 1.0 ? HalfTurnWalk::kOneEnded : HalfTurnWalk::kTwoEnded;
  found.measured = true;
  source.reset();
  destination.reset();
  found.microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  return found;
}

// The measurement, made once (the first thread to ask makes it; others
// asking meanwhile wait until it returns, which takes no lock and waits on
// nothing), and the walks it found, one bit per way of writing (set:
// one-ended), which the half turns read.
struct MeasuredChoice {
  HalfTurnWalkMeasurement found = MeasureHalfTurnWalks();
  std::atomic<uint32_t> walks{(found.cached == HalfTurnWalk::kOneEnded ? 1u : 0u) |
                              (found.streaming == HalfTurnWalk::kOneEnded ? 2u : 0u)};
};
const MeasuredChoice& Measured() {
  static const MeasuredChoice choice;
  return choice;
}

}  // namespace

const HalfTurnWalkMeasurement& MeasuredHalfTurnWalks() { return Measured().found; }

HalfTurnWalk HalfTurnWalkFor(uint64_t pictureBytes, RowWrite write) {
  HalfTurnWalk walk = HalfTurnWalk::kTwoEnded;
  if (ForcedHalfTurnWalk(walk) || pictureBytes < kMeasuredWalkBytes) return walk;
  const uint32_t bit = write == RowWrite::kStreaming ? 2u : 1u;
  return (Measured().walks.load(std::memory_order_relaxed) & bit) != 0 ? HalfTurnWalk::kOneEnded
                                                                        : HalfTurnWalk::kTwoEnded;
}

void UseHalfTurnWalk(HalfTurnWalk walk) {
  ForcedWalk().store(static_cast<uint32_t>(walk), std::memory_order_relaxed);
}

void UseHalfTurnWalkRule() { ForcedWalk().store(kNoWalk, std::memory_order_relaxed); }

bool ForcedHalfTurnWalk(HalfTurnWalk& walk) {
  const uint32_t forced = ForcedWalk().load(std::memory_order_relaxed);
  if (forced == kNoWalk) return false;
  walk = static_cast<HalfTurnWalk>(forced);
  return true;
}

void ReverseRowInPlace(RotateSample sample, uint8_t* row, uint32_t count) {
  if (sample == RotateSample::kByte) {
    ReverseInPlace<ByteSample>(row, count);
  } else {
    ReverseInPlace<PairSample>(row, count);
  }
}

void CopyBytes(uint8_t* dst, const uint8_t* src, size_t count, RowWrite write) {
#if defined(__x86_64__)
  if (write == RowWrite::kStreaming && count >= kStreamedCopyBytes && Code() != RotateCode::kPortable) {
    StreamBytesAvx2(dst, src, count);
    return;
  }
  if (count >= kStringMoveBytes && Code() != RotateCode::kPortable && FastStringMoves()) {
    asm volatile("rep movsb" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
    return;
  }
#else
  (void)write;
#endif
  if (count != 0) std::memcpy(dst, src, count);
}

}  // namespace Jpegd
}  // namespace Ovra
