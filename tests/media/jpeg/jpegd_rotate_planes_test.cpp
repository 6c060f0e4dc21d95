// The plane primitives of the CPU rotation against plain loops, on each
// vector code the processor runs (portable loops, AVX2 and AVX-512 blocks):
// every sample kind, signed pitches, sizes around the vector blocks, tiles
// and bands, destination pitches of a page, and destinations at every
// alignment, through the cache or streamed, with the bytes around what they
// name left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "jpeg/JpegdRotatePlanes.h"
#include "rotate_codes.h"

namespace {

using jpeg_test::RotateCodeTest;
using Ovra::Jpegd::ReverseRows;
using Ovra::Jpegd::ReverseRowInPlace;
using Ovra::Jpegd::RotateSample;
using Ovra::Jpegd::RowOrder;
using Ovra::Jpegd::RowPass;
using Ovra::Jpegd::RowWrite;
using Ovra::Jpegd::TransposePlane;

std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> buf(bytes);
  for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<uint8_t>((i * 29 + seed * 13) % 241);
  return buf;
}

// The bytes of sample `index` of a row, as the sample kind moves them.
void PutSample(RotateSample sample, uint8_t* to, const uint8_t* from) {
  switch (sample) {
    case RotateSample::kByte:
      to[0] = from[0];
      break;
    case RotateSample::kPair:
      std::memcpy(to, from, 2);
      break;
    case RotateSample::kPairs:
      std::memcpy(to, from, 4);
      break;
    case RotateSample::kSwappedPairs:
      std::memcpy(to, from + 2, 2);
      std::memcpy(to + 2, from, 2);
      break;
  }
}
uint32_t BytesOf(RotateSample sample) {
  return sample == RotateSample::kByte ? 1 : sample == RotateSample::kPair ? 2 : 4;
}

// A plane of `rows` rows at `pitch` in a pattern, its first byte `misalign`
// bytes past a 64-byte boundary, with bytes around it.
struct PatternPlane {
  std::vector<uint8_t> bytes;
  size_t first;  // index of row 0 (the last row of the buffer when read upwards)
  ptrdiff_t pitch;
  PatternPlane(uint32_t rows, ptrdiff_t rowPitch, size_t misalign, bool upwards, uint32_t seed)
      : bytes(Pattern(rowPitch * rows + 192, seed)), pitch(upwards ? -rowPitch : rowPitch) {
    const size_t base = (misalign + 64 - reinterpret_cast<uintptr_t>(bytes.data()) % 64) % 64 + 64;
    first = base + (upwards ? (rows - 1) * rowPitch : 0);
  }
};

// Transposes rows x cols samples of `src` into `dst` and checks every byte
// of `dst` against the plain loop, those the call must leave included.
// `outOfMemory`: every allocation of the call fails.
void ExpectTranspose(RotateSample sample, const PatternPlane& src, PatternPlane dst, uint32_t rows, uint32_t cols,
                     bool outOfMemory = false, RowWrite write = RowWrite::kCached) {
  const uint32_t e = BytesOf(sample);
  std::vector<uint8_t> expected = dst.bytes;
  const uint8_t* first = src.bytes.data() + src.first;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      PutSample(sample, expected.data() + dst.first + c * dst.pitch + r * e, first + r * src.pitch + c * e);
    }
  }
  if (outOfMemory) ovra_test::FailAllocationsFrom(0);
  TransposePlane(sample, first, src.pitch, dst.bytes.data() + dst.first, dst.pitch, rows, cols, write);
  if (outOfMemory) {
    // The vector codes allocate the stages of a page pitch; the portable
    // loops allocate nothing.
    const bool vectorCode = Ovra::Jpegd::CurrentRotateCode() != Ovra::Jpegd::RotateCode::kPortable;
    EXPECT_EQ(ovra_test::DisarmAllocationFault(), vectorCode);
  }
  ASSERT_EQ(dst.bytes, expected);
}

using RotatePlanesTest = RotateCodeTest;

TEST_P(RotatePlanesTest, TransposeMatchesThePlainLoopForEverySampleAndDirection) {
  struct Size {
    uint32_t rows, cols;
  };
  // Below, at and above the narrow and the wide blocks, their chunks and
  // pairs of bands, and the groups and spans of the staged walk at a page
  // pitch (256 bytes of source rows and 256, 512 or 1024 of destination
  // rows).
  const Size sizes[] = {{1, 1},    {3, 70},   {15, 31},   {16, 32},   {17, 33}, {64, 64}, {65, 130},
                        {129, 67}, {200, 8},  {83, 37},   {16, 16},   {32, 8},  {31, 16}, {32, 16},
                        {33, 17},  {255, 70}, {257, 200}, {511, 130}, {513, 67}};
  for (RotateSample sample :
       {RotateSample::kByte, RotateSample::kPair, RotateSample::kPairs, RotateSample::kSwappedPairs}) {
    const uint32_t e = BytesOf(sample);
    for (const Size& size : sizes) {
      // Pitches a few bytes over the rows, or of a page.
      for (bool pagePitch : {false, true}) {
        for (bool srcUp : {false, true}) {
          for (bool dstUp : {false, true}) {
            SCOPED_TRACE("sample bytes " + std::to_string(e) + ", " + std::to_string(size.rows) + "x" +
                         std::to_string(size.cols) + (pagePitch ? ", page pitches" : "") +
                         (srcUp ? ", source upwards" : "") + (dstUp ? ", destination upwards" : ""));
            const ptrdiff_t srcPitch = pagePitch ? 4096 : size.cols * e + 5;
            const ptrdiff_t dstPitch = pagePitch ? 4096 : size.rows * e + 3;
            // At an odd offset into the buffers.
            ASSERT_NO_FATAL_FAILURE(ExpectTranspose(sample, PatternPlane(size.rows, srcPitch, 1, srcUp, size.rows),
                                                    PatternPlane(size.cols, dstPitch, 1, dstUp, 7), size.rows,
                                                    size.cols));
          }
        }
      }
    }
  }
}

// The staged walk at a destination pitch of a page or more: groups and spans
// that end at the plane's edge (the last moved back), sources at a page
// pitch or not, and destinations written through the cache (misaligned, or
// below 1 MB) or around it, in every direction.
TEST_P(RotatePlanesTest, TransposeAtAPagePitchMatchesThePlainLoopThroughItsStages) {
  struct Case {
    RotateSample sample;
    uint32_t rows, cols;
    ptrdiff_t srcPitch, dstPitch;
    size_t srcOffset, dstOffset;  // past a 64-byte boundary
  };
  const Case cases[] = {
      {RotateSample::kByte, 256, 256, 4096, 4096, 0, 0},     // one group, one span, 1 MB around the cache
      {RotateSample::kByte, 300, 515, 4096, 4096, 0, 0},     // last group and span moved back
      {RotateSample::kByte, 300, 515, 4096, 4096, 3, 1},     // misaligned: through the cache
      {RotateSample::kByte, 777, 600, 1000, 8192, 0, 0},     // source pitch of no page
      {RotateSample::kByte, 1024, 1024, 4096, 4096, 0, 32},  // many steps, 32-byte aligned
      {RotateSample::kPair, 130, 129, 8192, 4096, 0, 0},     // 528 KB: through the cache
      {RotateSample::kPair, 260, 300, 4096, 8192, 2, 0},
      {RotateSample::kPairs, 256, 64, 4096, 4096, 0, 0},   // 256 KB: through the cache
      {RotateSample::kPairs, 512, 300, 4096, 4096, 4, 0},  // whole groups, last span moved back
      {RotateSample::kSwappedPairs, 300, 170, 4096, 4096, 0, 0},
      {RotateSample::kSwappedPairs, 300, 333, 8192, 4096, 0, 2},
  };
  for (const Case& c : cases) {
    for (bool srcUp : {false, true}) {
      for (bool dstUp : {false, true}) {
        SCOPED_TRACE("sample bytes " + std::to_string(BytesOf(c.sample)) + ", " + std::to_string(c.rows) + "x" +
                     std::to_string(c.cols) + ", pitches " + std::to_string(c.srcPitch) + "/" +
                     std::to_string(c.dstPitch) + ", offsets " + std::to_string(c.srcOffset) + "/" +
                     std::to_string(c.dstOffset) + (srcUp ? ", source upwards" : "") +
                     (dstUp ? ", destination upwards" : ""));
        ASSERT_NO_FATAL_FAILURE(ExpectTranspose(c.sample, PatternPlane(c.rows, c.srcPitch, c.srcOffset, srcUp, c.rows),
                                                PatternPlane(c.cols, c.dstPitch, c.dstOffset, dstUp, 5), c.rows,
                                                c.cols));
      }
    }
  }
}

// Streamed, the bands write whole destination lines around the cache where
// the plane's lines start on a line: whole groups of bands, with the last
// group moved back and the columns left over through the cache; planes
// whose first row or pitch is off a line go through it all; at a page
// pitch, the staged walk streams planes below 1 MB as well.
TEST_P(RotatePlanesTest, StreamedTransposeMatchesThePlainLoop) {
  struct Case {
    RotateSample sample;
    uint32_t rows, cols;
    ptrdiff_t srcPitch, dstPitch;
    size_t dstOffset;  // past a 64-byte boundary
  };
  const Case cases[] = {
      {RotateSample::kByte, 130, 200, 203, 192, 0},         // two whole groups and one moved back; 8 columns left
      {RotateSample::kByte, 64, 64, 64, 64, 0},             // one group, one chunk
      {RotateSample::kByte, 130, 200, 203, 192, 32},        // first row off a line: through the cache
      {RotateSample::kByte, 130, 200, 203, 133, 0},         // pitch off a line: through the cache
      {RotateSample::kPair, 100, 77, 160, 256, 0},          // groups of pairs, the last moved back
      {RotateSample::kPair, 33, 40, 80, 128, 0},            // one group and a band moved back
      {RotateSample::kPairs, 45, 40, 160, 192, 0},          // 4-byte samples, 8 columns left
      {RotateSample::kSwappedPairs, 45, 40, 160, 192, 0},
      {RotateSample::kSwappedPairs, 16, 16, 64, 64, 0},     // one chunk
      {RotateSample::kPair, 260, 200, 8192, 4096, 0},       // page pitch, 800 KB
      {RotateSample::kPairs, 256, 64, 1000, 4096, 0},       // page pitch, 256 KB, source off a page
  };
  for (const Case& c : cases) {
    for (bool srcUp : {false, true}) {
      for (bool dstUp : {false, true}) {
        SCOPED_TRACE("sample bytes " + std::to_string(BytesOf(c.sample)) + ", " + std::to_string(c.rows) + "x" +
                     std::to_string(c.cols) + ", pitches " + std::to_string(c.srcPitch) + "/" +
                     std::to_string(c.dstPitch) + ", offset " + std::to_string(c.dstOffset) +
                     (srcUp ? ", source upwards" : "") + (dstUp ? ", destination upwards" : ""));
        ASSERT_NO_FATAL_FAILURE(ExpectTranspose(c.sample, PatternPlane(c.rows, c.srcPitch, 3, srcUp, c.rows),
                                                PatternPlane(c.cols, c.dstPitch, c.dstOffset, dstUp, 9), c.rows,
                                                c.cols, false, RowWrite::kStreaming));
      }
    }
  }
}

// Where the stages cannot be allocated, the walk goes on without them,
// through the cache or streamed.
TEST_P(RotatePlanesTest, TransposeAtAPagePitchWithoutMemoryForItsStagesStillMatchesThePlainLoop) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  for (RotateSample sample : {RotateSample::kByte, RotateSample::kPair, RotateSample::kSwappedPairs}) {
    for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
      SCOPED_TRACE("sample bytes " + std::to_string(BytesOf(sample)) +
                   (write == RowWrite::kStreaming ? ", streamed" : ""));
      ASSERT_NO_FATAL_FAILURE(ExpectTranspose(sample, PatternPlane(300, 4096, 0, true, 3),
                                              PatternPlane(300, 4096, 0, false, 4), 300, 300, true, write));
    }
  }
}

// Two rows reversed, next to each other or with the bytes between them
// copied (short gaps and one a streamed copy takes), then a row reversed in
// place; the bytes around them are left.
TEST_P(RotatePlanesTest, ReversedRowsMatchThePlainLoopAtEveryAlignment) {
  constexpr uint32_t kRows = 2;
  for (RotateSample sample : {RotateSample::kByte, RotateSample::kPair}) {
    const uint32_t e = BytesOf(sample);
    for (uint32_t count : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 63u, 64u, 65u, 100u, 257u, 2048u, 2049u, 4096u, 4097u}) {
      for (uint32_t offset = 0; offset < 34; ++offset) {
        const uint32_t gap = offset % 3 == 0 ? 0 : offset % 3 == 1 ? 7 : 300;
        const size_t pitch = static_cast<size_t>(count) * e + gap;
        for (RowOrder order : {RowOrder::kDownwards, RowOrder::kUpwards}) {
          for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
            SCOPED_TRACE("sample bytes " + std::to_string(e) + ", count " + std::to_string(count) + ", offset " +
                         std::to_string(offset) + ", gap " + std::to_string(gap) +
                         (order == RowOrder::kUpwards ? ", upwards" : "") +
                         (write == RowWrite::kStreaming ? ", streaming" : ""));
            const std::vector<uint8_t> src = Pattern(kRows * pitch + 64, count);
            std::vector<uint8_t> dst = Pattern(kRows * pitch + 96, offset);
            std::vector<uint8_t> expected = dst;
            for (uint32_t r = 0; r < kRows; ++r) {
              for (uint32_t i = 0; i < count; ++i) {
                PutSample(sample, expected.data() + offset + r * pitch + i * e,
                          src.data() + 3 + r * pitch + (count - 1 - i) * e);
              }
            }
            std::copy_n(src.data() + 3 + count * e, gap, expected.data() + offset + count * e);
            RowPass pass;
            pass.order = order;
            pass.write = write;
            ReverseRows(sample, src.data() + 3, dst.data() + offset, kRows, count, pitch, pass);
            Ovra::Jpegd::EndStreaming();
            ASSERT_EQ(dst, expected);

            std::vector<uint8_t> row = src;
            std::vector<uint8_t> reversed = src;
            for (uint32_t i = 0; i < count; ++i) {
              PutSample(sample, reversed.data() + offset % 3 + i * e, src.data() + offset % 3 + (count - 1 - i) * e);
            }
            ReverseRowInPlace(sample, row.data() + offset % 3, count);
            ASSERT_EQ(row, reversed) << "in place";
          }
        }
      }
    }
  }
}

// Half turns of a plane by either walk, through the cache and streamed:
// odd and even row counts (a middle row left to one side of the walk), rows
// around the reversal's 32-byte steps and its turns of four steps (one turn
// and none, one, two or three steps left), pitches just over a row or a line
// over it, destinations at several alignments; the bytes between the rows
// and around the plane are left.
TEST_P(RotatePlanesTest, HalfTurnsMatchThePlainLoopByEitherWalk) {
  using Ovra::Jpegd::HalfTurnWalk;
  for (HalfTurnWalk walk : {HalfTurnWalk::kTwoEnded, HalfTurnWalk::kOneEnded}) {
    for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
      for (RotateSample sample : {RotateSample::kByte, RotateSample::kPair}) {
        const uint32_t e = BytesOf(sample);
        for (uint32_t rows : {0u, 1u, 2u, 3u, 6u, 17u}) {
          for (uint32_t count : {1u, 16u, 31u, 32u, 33u, 100u, 129u, 161u, 225u}) {
            for (uint32_t gap : {0u, 5u, 64u}) {
              for (size_t misalign : {0u, 1u, 2u, 33u}) {
                SCOPED_TRACE(std::string(walk == HalfTurnWalk::kOneEnded ? "one-ended" : "two-ended") +
                             (write == RowWrite::kStreaming ? ", streaming" : "") + ", sample bytes " +
                             std::to_string(e) + ", rows " + std::to_string(rows) + ", count " +
                             std::to_string(count) + ", gap " + std::to_string(gap) + ", misalign " +
                             std::to_string(misalign));
                const uint32_t pitch = count * e + gap;
                const PatternPlane src(rows, pitch, 3, false, rows + count);
                PatternPlane dst(rows, pitch, misalign, false, gap);
                std::vector<uint8_t> expected = dst.bytes;
                const uint8_t* first = src.bytes.data() + src.first;
                for (uint32_t r = 0; r < rows; ++r) {
                  for (uint32_t i = 0; i < count; ++i) {
                    PutSample(sample, expected.data() + dst.first + size_t{r} * pitch + i * e,
                              first + size_t{rows - 1 - r} * pitch + (count - 1 - i) * e);
                  }
                }
                Ovra::Jpegd::HalfTurnPlane(sample, first, dst.bytes.data() + dst.first, rows, count, pitch, walk,
                                           write);
                ASSERT_EQ(dst.bytes, expected);
              }
            }
          }
        }
      }
    }
  }
}

// The copies between a mirror's rows and the rows of a flip, through the
// cache and streamed, rows read from their starts and from their ends:
// sizes around the streamed copy's least, its 128-byte steps, the 32-byte
// steps of a row read from its end and one string move, at every alignment
// of the destination, the bytes around them left.
TEST_P(RotatePlanesTest, CopiesMatchTheSourceAtEveryAlignmentEitherWay) {
  const size_t large = Ovra::Jpegd::kStringMoveBytes + 77;
  for (size_t count : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{255},
                       size_t{256}, size_t{257}, size_t{383}, size_t{384}, size_t{1000}, large}) {
    for (size_t offset = 0; offset < 34; offset += count == large ? 11 : 1) {
      for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
        SCOPED_TRACE("count " + std::to_string(count) + ", offset " + std::to_string(offset) +
                     (write == RowWrite::kStreaming ? ", streaming" : ""));
        const std::vector<uint8_t> src = Pattern(count + 64, 3);
        std::vector<uint8_t> dst = Pattern(count + 96, 5);
        std::vector<uint8_t> expected = dst;
        std::memcpy(expected.data() + offset, src.data() + 7, count);
        Ovra::Jpegd::CopyBytes(dst.data() + offset, src.data() + 7, count, write);
        Ovra::Jpegd::EndStreaming();
        ASSERT_EQ(dst, expected);
        for (RowOrder order : {RowOrder::kDownwards, RowOrder::kUpwards}) {
          RowPass pass;
          pass.order = order;
          pass.write = write;
          std::vector<uint8_t> row = Pattern(count + 96, 5);
          Ovra::Jpegd::CopyRow(src.data() + 7, row.data() + offset, count, pass);
          Ovra::Jpegd::EndStreaming();
          ASSERT_EQ(row, expected) << (order == RowOrder::kUpwards ? "a row read upwards" : "a row read downwards");
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, RotatePlanesTest, ::testing::ValuesIn(jpeg_test::kRotateCodes),
                         jpeg_test::RotateCodeParamName);

// A code the processor runs is taken from the next call on, and the widest
// it runs is the one at the start; one it does not run is refused and
// changes nothing.
TEST(RotateCodeChoiceTest, OnlyACodeTheProcessorRunsIsTaken) {
  const Ovra::Jpegd::RotateCode widest = Ovra::Jpegd::WidestRotateCode();
  EXPECT_EQ(Ovra::Jpegd::CurrentRotateCode(), widest);
  for (Ovra::Jpegd::RotateCode code : jpeg_test::kRotateCodes) {
    SCOPED_TRACE(jpeg_test::RotateCodeName(code));
    ASSERT_TRUE(Ovra::Jpegd::UseRotateCode(Ovra::Jpegd::RotateCode::kPortable));
    EXPECT_EQ(Ovra::Jpegd::UseRotateCode(code), code <= widest);
    EXPECT_EQ(Ovra::Jpegd::CurrentRotateCode(), code <= widest ? code : Ovra::Jpegd::RotateCode::kPortable);
  }
  Ovra::Jpegd::UseRotateCode(widest);
#if !defined(__x86_64__)
  EXPECT_EQ(widest, Ovra::Jpegd::RotateCode::kPortable) << "vector blocks are x86-64 code";
#endif
}

// The half turns' walk: the forced one at any size, without measuring;
// else two-ended below kMeasuredWalkBytes and, from it on, the one the
// measurement found for the way of writing.
TEST(HalfTurnWalkChoiceTest, ForcedOrBySizeAndMeasurement) {
  using Ovra::Jpegd::HalfTurnWalk;
  using Ovra::Jpegd::HalfTurnWalkFor;
  using Ovra::Jpegd::kMeasuredWalkBytes;
  HalfTurnWalk forced = HalfTurnWalk::kTwoEnded;
  for (HalfTurnWalk walk : {HalfTurnWalk::kOneEnded, HalfTurnWalk::kTwoEnded}) {
    Ovra::Jpegd::UseHalfTurnWalk(walk);
    ASSERT_TRUE(Ovra::Jpegd::ForcedHalfTurnWalk(forced));
    EXPECT_EQ(forced, walk);
    for (uint64_t bytes : {uint64_t{0}, kMeasuredWalkBytes - 1, kMeasuredWalkBytes, uint64_t{1} << 40}) {
      for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) EXPECT_EQ(HalfTurnWalkFor(bytes, write), walk);
    }
  }
  Ovra::Jpegd::UseHalfTurnWalkRule();
  EXPECT_FALSE(Ovra::Jpegd::ForcedHalfTurnWalk(forced));
  const Ovra::Jpegd::HalfTurnWalkMeasurement& found = Ovra::Jpegd::MeasuredHalfTurnWalks();
  EXPECT_TRUE(found.measured);
  for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
    EXPECT_EQ(HalfTurnWalkFor(kMeasuredWalkBytes - 1, write), HalfTurnWalk::kTwoEnded);
    const HalfTurnWalk measured = write == RowWrite::kCached ? found.cached : found.streaming;
    EXPECT_EQ(HalfTurnWalkFor(kMeasuredWalkBytes, write), measured);
    EXPECT_EQ(HalfTurnWalkFor(uint64_t{1} << 40, write), measured);
  }
}

}  // namespace
