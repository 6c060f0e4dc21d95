// The plane work of the CPU rotation: transposes of a plane of samples into
// another plane, reversed copies of a row and in-place reversals of a row.
// A sample is a luma byte, an interleaved chroma pair (two bytes moved as a
// unit, never swapped) or two neighbouring pairs (a 4:4:0 quarter turn moves
// those together, in their order or swapped).
//
// A turn or a mirror of a plane is one of these with signed pitches: a plane
// read bottom-up is its last row with the negated pitch. The transposes go
// through the plane in bands of a few dozen rows, walked along their
// columns a block of samples per vector step, each block's destination rows
// written whole lines at a time. The vector code is chosen once per
// process, the widest the processor runs: on x86-64 AVX-512 (F and BW)
// transposes with AVX2 reversals, or AVX2 for both; portable loops
// elsewhere. Thread-safe: no state beyond that choice, the size from which
// passes stream and the walk a half turn takes (each atomic: the first two
// set by tests and benchmarks, the walk measured once per process unless
// they force one); every call writes only the bytes its arguments name,
// reads only the bytes they name, and the two planes of a call must not
// overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ovra {
namespace Jpegd {

// The vector code of the operations, narrowest first: portable loops, AVX2
// blocks, AVX-512 (F and BW) transpose blocks.
enum class RotateCode : uint32_t { kPortable, kAvx2, kAvx512 };
// The widest code this processor runs.
RotateCode WidestRotateCode();
// The code the operations run from their next call on; the widest the
// processor runs until UseRotateCode chooses another.
RotateCode CurrentRotateCode();
// Runs the operations on `code` from their next call on, so that tests and
// benchmarks check and measure each code on one machine; false, changing
// nothing, when the processor does not run `code`.
bool UseRotateCode(RotateCode code);

enum class RotateSample : uint32_t {
  kByte,          // one luma byte
  kPair,          // one chroma pair (2 bytes)
  kPairs,         // two chroma pairs (4 bytes), in their order
  kSwappedPairs,  // two chroma pairs, the second written first
};

// How a pass writes: through the cache, or (for passes larger than the
// cache, whose lines would be evicted unread anyway) mostly around it,
// without reading the destination lines first.
enum class RowWrite : uint32_t { kCached, kStreaming };

// dst(c, s) = src(s, c) for source row s < rows and source column c < cols,
// in samples; row i of a plane starts at first + i x pitch. At a destination
// pitch that is a multiple of 4096 bytes the vector codes go through stages
// allocated for the call (at most 180 KB, given back before it returns;
// where the allocation fails the call runs without them, slower), and write
// a destination of 1 MB or more mostly around the cache. `write` kStreaming
// has the vector codes write mostly around the cache at any pitch: the
// whole destination lines of a plane whose first row and pitch fall on
// 64-byte lines. The call orders what it streamed before it returns.
void TransposePlane(RotateSample sample, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                    uint32_t rows, uint32_t cols, RowWrite write = RowWrite::kCached);
// A quarter turn of a picture whose source planes hold at least this many
// bytes streams its transposes. A transpose writes each destination line
// while reading a line from each of a few dozen source rows; once the two
// pictures outgrow the share of the last-level cache that a busy machine
// leaves a core, each line it writes is first read from memory. On an AVX2
// processor with 32 MB of third-level cache shared by eight busy cores, the
// quarter turns of pictures of 6 to 36 MB ran 1.1 to 2 times as fast
// streamed, those of 4.5 to 5.5 MB up to 1.4 times as fast or 1.05 times as
// slow (as the machine's load left them in the cache or not), and those of
// 2 to 4 MB (the 1920 x 1080 4:2:2 and 4:4:0 pictures hold 3.96 MB) alike
// to 1.3 times as slow.
constexpr uint64_t kStreamingTurnBytes = 4u << 20;

// A pass of rows, reversed or copied: whether it reads its source rows
// downwards (each row is then read from its start) or upwards (from its end),
// so that the whole pass reads one way; and how it writes.
enum class RowOrder : uint32_t { kDownwards, kUpwards };
struct RowPass {
  RowOrder order = RowOrder::kDownwards;
  RowWrite write = RowWrite::kCached;
};
// A pass that writes at least StreamingPassBytes() bytes streams its rows:
// kStreamingPassBytes until UseStreamingPassBytes chooses another. A pass
// reads as many bytes as it writes, so below 32 MB both sides can stay in
// the last-level cache of most processors (16 MB fills the 32 MB cache of
// some), where streamed rows ran at half the speed of cached ones and left
// the result in memory for its reader.
constexpr uint64_t kStreamingPassBytes = 32u << 20;
uint64_t StreamingPassBytes();
// Streams the passes of at least `bytes` bytes from the next call on, so
// that tests and benchmarks run and measure both ways of writing on any
// picture; 0 goes back to kStreamingPassBytes.
void UseStreamingPassBytes(uint64_t bytes);

// For each of `rows` rows `pitch` bytes apart (a pitch of at least a row's
// bytes), dst[i] = src[count - 1 - i] for i < count samples (bytes or
// pairs), as rows of `pass`; the bytes between one row's end and the next
// row's start are copied as they are (CopyBytes, written `pass.write`).
void ReverseRows(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count, size_t pitch,
                 RowPass pass = {});
// Orders the streamed rows before every later store: a pass that streams
// calls it once at its end.
void EndStreaming();

// The walks of a half turn of a plane (destination row r is source row
// rows-1-r reversed, both planes at one pitch):
//  - kTwoEnded: the rows in pairs from both ends of the plane towards its
//    middle, the lower half's source rows read upwards and the upper half's
//    downwards, so that the pass reads and writes in two streams each way at
//    once;
//  - kOneEnded: the source rows downwards, each read from its start, so that
//    the pass reads its source in one stream downwards in memory and writes
//    the destination in one stream upwards from its end.
// Which runs faster depends on the processor once the pictures leave the
// caches: on an AVX2 processor with a 16 MB third-level cache the 4096 x
// 4096 half turns ran 1.1 to 1.3 times as fast two-ended as with their
// source rows read upwards in one stream; on an AVX-512 processor with a
// 1 MB second-level cache, through the cache, they ran 1.1 to 1.4 times as
// fast one-ended as two-ended (with the source read upwards, between the
// two), and streamed alike within a tenth either way. Both walks make the
// same 32-byte steps (the one-ended walk ran an eighth more instructions
// there): what differs is the order of the memory they touch, and with it
// the time spent waiting on the source.
enum class HalfTurnWalk : uint32_t { kTwoEnded, kOneEnded };

// dst row r = src row rows-1-r reversed (as ReverseRows does) for r < rows, rows of
// `count` samples at `pitch` on both sides, walked `walk` and written
// `write`; it orders what it streamed before it returns.
void HalfTurnPlane(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count,
                   uint32_t pitch, HalfTurnWalk walk, RowWrite write);

// The walk of the half turns of a picture whose source planes hold
// `pictureBytes` bytes and are written `write`: the one UseHalfTurnWalk
// forces; else below kMeasuredWalkBytes the two-ended walk (the 1920 x 1080
// half turns, of 2 to 6 MB, ran up to 1.15 times as fast with it on the AVX2
// processor above, and 1.02 to 1.05 times as fast as one-ended on the
// AVX-512 one), and from kMeasuredWalkBytes on the walk that
// MeasuredHalfTurnWalks found faster for `write` on this machine (the first
// such call measures). No reported cache size decides: virtual machines
// report sizes that are not there.
HalfTurnWalk HalfTurnWalkFor(uint64_t pictureBytes, RowWrite write);
constexpr uint64_t kMeasuredWalkBytes = 8u << 20;

// What the measurement of the two walks found. It runs once per process, on
// the vector code current at the time (which all later half turns keep):
// HalfTurnPlane of a strip of kWalkStripBytes of source rows of 4096 bytes
// into as many destination rows (larger than the last-level cache share a
// busy machine leaves a core, so that the passes run from memory, as those
// of the pictures it decides for do), each walk timed in turn kWalkRounds
// times per way of writing, the order swapped every round; a way of writing
// takes the one-ended walk when the median over the rounds of the
// two-ended pass's time over the one-ended one's is above 1. The source
// and the destination are two blocks of their own, as a picture and the
// one it is turned into are. On the AVX-512 processor above, in a virtual
// machine, fresh memory's first passes through the cache ran 1.4 to 1.7
// times as slow as its tenth, and the one-ended walk's lead in them fell
// from 1.1-1.3 to even: with 7 rounds the choice through the cache came
// out one-ended in 2 to 6 of 10 processes (medians 0.87 to 1.12), while
// the 4096 x 4096 4:2:0 picture, fresh each time, ran faster one-ended in
// 5 of 5 alternating pairs; with 11 rounds, in 36 of 36 (1.08 to 1.36).
// It logs nothing. Where either block (kWalkStripBytes each, given back
// before it returns) cannot be had, nothing is measured and both ways take
// the two-ended walk for the rest of the process.
struct HalfTurnWalkMeasurement {
  bool measured = false;
  HalfTurnWalk cached = HalfTurnWalk::kTwoEnded;
  HalfTurnWalk streaming = HalfTurnWalk::kTwoEnded;
  // The medians of the two-ended time over the one-ended time (0 when not
  // measured), and the measurement's own time with its memory's set-up.
  double cachedTwoOverOne = 0.0;
  double streamingTwoOverOne = 0.0;
  double microseconds = 0.0;
};
constexpr size_t kWalkStripBytes = 32u << 20;
constexpr uint32_t kWalkRounds = 11;
// Measures on its first call (exactly one thread does; a call from another
// thread meanwhile waits for it) and returns what it found from then on;
// the process keeps the result.
const HalfTurnWalkMeasurement& MeasuredHalfTurnWalks();
// Has every half turn take `walk` from the next call on, whatever its size,
// without measuring, so that tests and benchmarks run and compare both walks
// on any code; UseHalfTurnWalkRule goes back to HalfTurnWalkFor's rule.
void UseHalfTurnWalk(HalfTurnWalk walk);
void UseHalfTurnWalkRule();
// The walk UseHalfTurnWalk forces; false when none is forced.
bool ForcedHalfTurnWalk(HalfTurnWalk& walk);

// Reverses the order of the first `count` samples of `row` (bytes or pairs)
// in place; a middle sample stays.
void ReverseRowInPlace(RotateSample sample, uint8_t* row, uint32_t count);

// dst[i] = src[i] for i < count, the parts of a mirror between and after its
// reversed rows and the rows of a flip, written as the pass's rows are.
// Through the cache, large copies on x86-64 processors with fast string moves
// (and a vector code chosen) run as one string move, which such processors
// run faster than the C library's copy. Streaming, copies of
// kStreamedCopyBytes or more (with a vector code chosen) are written mostly
// around the cache like the rows between them: a string move after streamed
// rows ran the 4096 x 4096 grey mirror 1.3 times as slow on some processors;
// the pass's EndStreaming orders them too.
void CopyBytes(uint8_t* dst, const uint8_t* src, size_t count, RowWrite write = RowWrite::kCached);
// dst[i] = src[i] for i < count bytes, as a row of `pass`: downwards, as
// CopyBytes copies; upwards and streamed (with a vector code chosen), read
// from its end, so that a pass of rows taken bottom-up reads its source in
// one stream downwards in memory. (Streamed, rows read from their starts in
// such a pass ran the 4096 x 4096 flips at two thirds of a copy's speed on an
// AVX-512 processor with a 1 MB second-level cache; read from their ends, at
// a copy's speed.)
void CopyRow(const uint8_t* src, uint8_t* dst, size_t count, RowPass pass = {});
// A copy of at least this many bytes is a string move where CopyBytes says.
constexpr size_t kStringMoveBytes = 1u << 20;
// A streaming copy of at least this many bytes goes around the cache.
constexpr size_t kStreamedCopyBytes = 256;

}  // namespace Jpegd
}  // namespace Ovra
