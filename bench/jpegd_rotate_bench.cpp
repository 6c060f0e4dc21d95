// The CPU rotation of decoded pictures (JpegdRotateHandler) per EXIF
// orientation and chroma layout at 1920 x 1080 and 4096 x 4096, against the
// fastest call of the baseline library that writes the same bytes, and
// against the fastest copy of the bytes the handler moves, in the same run.
// The baseline library serves the benchmark only; the library does not
// link it.
//
// The pictures have the decoder's geometry: strides of the width rounded up
// to 64 and the height rounded up to 16, the chroma plane of the layout
// after the luma plane, and the workspace that orientation 2 copies whole
// (copySize) of S x HS x 1, 3/2, 2, 2 or 3 bytes for grey, 4:2:0, 4:2:2,
// 4:4:0 and 4:4:4, as the decode sizes it.
//
// The baseline of a case is the fastest of its candidates: calls of the
// baseline library (a luma call and a chroma call, or one call for the
// whole 4:2:0 picture) whose destination, run once untimed at the start of
// the case, holds the handler's bytes, every byte of the buffer compared; a
// candidate whose bytes differ is dropped, and the byte checks are listed
// after the table. Orientation 2's candidates also copy the rest of
// copySize, as the handler does. NV12ToI420Rotate, which writes planar U and
// V and so other bytes than the handler, is timed for the 4:2:0 turns as a
// reference line only.
//
// The floor of a case is the fastest of three copies written here (memcpy,
// a loop of ordinary vector stores, the same loop with non-temporal stores
// and a fence: floor_copy.h), whatever code the handler runs, each
// copying the bytes the handler moves: the source planes' rows at their
// pitches into the destination, or for orientation 2 all of copySize. Here
// the C library's memcpy streams only copies far larger than any of these
// pictures, so without the streamed copy the floor of the 4096 x 4096 cases
// would be a cached copy.
//
// Each iteration runs every side of the case (the handler, each candidate
// kept, the reference, each copy) twice in a row, the second pass timed,
// so that each side starts from the caches as its own pass leaves them, the
// sides in a random order of the iteration's own, so that none keeps the
// place after another side whose passes leave the memory system slower. A
// pass is timed in processor time of the (single-threaded) program: on a
// busy machine a pass of a few milliseconds is often put off the processor
// for a while, which its wall time would count.
//
// Counters: handler_MBps, base_MBps and copy_MBps, bytes of the turned
// picture per second in the median pass of the handler, the winning
// candidate and the winning copy; ratio, the median over the iterations of
// the winning candidate's pass time over the handler's (higher is better: 1
// or more is at or past the baseline); x_copy, the median of the handler's
// pass time over the winning copy's (lower is better: 1 is the copy's
// speed, below 1 the handler beats that copy); a median of an even count
// is the mean of its two middle values. The winners are those of each
// repetition, by median pass time; the label names them. Each case runs
// twenty repetitions in a random order among the others' (see main), on
// fresh pictures each; the table shows their aggregates. After it come the
// summary lines (the minimum, median and maximum over cases of the ratio,
// over all cases and over those whose baseline is a one-pass vector call,
// and of x_copy over orientations 2 to 4 and over the quarter turns), the
// byte checks, a table of each case with the call and the copy that won
// most of its repetitions, the reference lines, the goal lines of the code
// run, and the grey half turns' figures.
//
// --rotate_code=portable|avx2|avx512 runs the handler's plane operations on
// that code instead of the widest the processor runs (a code the processor
// does not run stops the program); --rotate_streaming_mb=N streams the
// handler's passes of rows of N MB or more instead of those of 32 MB or
// more, to compare both ways of writing on one machine. The quarter turns
// stream pictures of 4 MB or more whatever it says.
// --rotate_half_turn_walk=two-ended|one-ended has every half turn take that
// walk (JpegdRotatePlanes.h) instead of the rule's, to compare both; without
// it the first line after the code's names the walks the rule takes, after
// the measurement it makes for the pictures of 8 MB or more.
//
// On a machine that others load, pin the program to one processor and put
// it ahead of them there (taskset -c 7 nice -n -15 jpegd_rotate_bench): a
// case's ratio still moves with how much of the memory system the others
// take.
#include <benchmark/benchmark.h>

#include <libyuv.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "floor_copy.h"
#include "jpeg/JpegdRotateHandler.h"
#include "jpeg/JpegdRotatePlanes.h"
#include "ratio_summary.h"

namespace {

using Ovra::Jpegd::JpegdRotateHandler;
using Ovra::Jpegd::RotateCode;

// A layout's chroma plane from W, H and S, and the decode's workspace.
struct Layout {
  const char* name;
  uint32_t rowDivisor;   // rows = H / rowDivisor; 0: grey, no chroma
  uint32_t pairFactor;   // pairs per row = W x pairFactor / 2
  uint32_t pitchFactor;  // pitch = S x pitchFactor
  uint32_t copyNum;      // copySize = S x HS x copyNum / copyDen
  uint32_t copyDen;
};
constexpr Layout kLayouts[] = {
    {"444", 1, 2, 2, 3, 1},  // imageFormat 0
    {"422", 1, 1, 1, 2, 1},  // 1
    {"420", 2, 1, 1, 3, 2},  // 2
    {"440", 2, 2, 2, 2, 1},  // 3
    {"400", 0, 0, 1, 1, 1},  // 4
};
constexpr uint32_t kFormat422 = 1;
constexpr uint32_t kFormat420 = 2;
constexpr uint32_t kFormat440 = 3;

constexpr uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// A picture's geometry as the decoder sets it.
struct Geometry {
  uint32_t w, h, s, hs;
  Geometry(uint32_t width, uint32_t height) : w(width), h(height), s(Align(width, 64)), hs(Align(height, 16)) {}
  size_t CopySize(const Layout& layout) const {
    return static_cast<size_t>(s) * hs * layout.copyNum / layout.copyDen;
  }
};

// A plane of a picture: `rows` rows of `samples` samples of `bytes` bytes
// at `pitch` from `offset`.
struct Plane {
  size_t offset;
  int pitch, rows, samples, bytes;
  int RowBytes() const { return samples * bytes; }
};
Plane LumaOf(const Geometry& g) { return {0, static_cast<int>(g.s), static_cast<int>(g.h), static_cast<int>(g.w), 1}; }
// Rows of no pairs for grey.
Plane ChromaOf(const Geometry& g, const Layout& layout) {
  if (layout.rowDivisor == 0) return {static_cast<size_t>(g.s) * g.hs, static_cast<int>(g.s), 0, 0, 2};
  return {static_cast<size_t>(g.s) * g.hs, static_cast<int>(g.s * layout.pitchFactor),
          static_cast<int>(g.h / layout.rowDivisor), static_cast<int>(g.w * layout.pairFactor / 2), 2};
}

// Fresh pages, as the decoder's output buffers are: where a heap block
// would start moves from run to run, and with it the cost of every vector
// step; and fresh pages for each repetition, so that the median over
// repetitions does not hang on one placement of the pictures in memory.
class Pages {
 public:
  explicit Pages(size_t size) : size_(size) {
    void* pages = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<uint8_t*>(pages);
  }
  ~Pages() { (void)munmap(bytes_, size_); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  uint8_t* Bytes() const { return bytes_; }
  size_t Size() const { return size_; }
  // Bytes of a pattern of `seed` that repeats nowhere near the pictures'
  // pitches, so that a row or sample moved to the wrong place shows.
  void Fill(uint64_t seed) {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size_; i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(bytes_ + i, &x, 8);
    }
  }

 private:
  size_t size_;
  uint8_t* bytes_;
};

// One case: the pictures' geometry and the source.
struct Case {
  const Layout& layout;
  uint32_t orientation;
  Geometry src, dst;
  size_t copySize;
  const uint8_t* source;
  uint8_t* scratch;  // U and V planes for the calls that split the pairs
  Plane SrcLuma() const { return LumaOf(src); }
  Plane DstLuma() const { return LumaOf(dst); }
  Plane SrcChroma() const { return ChromaOf(src, layout); }
  Plane DstChroma() const { return ChromaOf(dst, layout); }
  // Bytes of the scratch planes: two of a turned chroma plane's pairs.
  size_t ScratchBytes() const {
    const Plane c = SrcChroma();
    return 2 * static_cast<size_t>(c.rows) * c.samples + 64;
  }
};

// ---- candidates --------------------------------------------------------------------

// A part of a candidate: one baseline call (or a few of one kind) on a plane
// or the picture, written into the destination `dst`; whether it is one
// vector pass over the bytes (not plain C rows, not two passes through a
// scratch plane or over the destination).
struct Part {
  std::string name;
  bool onePassVector;
  std::function<void(const Case&, uint8_t* dst)> run;
};

// The first row of a plane of `base`, or its last row (to be read upwards).
template <typename T>
T* First(T* base, const Plane& p) {
  return base + p.offset;
}
template <typename T>
T* Last(T* base, const Plane& p) {
  return base + p.offset + static_cast<ptrdiff_t>(p.rows - 1) * p.pitch;
}
const uint16_t* Samples16(const uint8_t* at) { return reinterpret_cast<const uint16_t*>(at); }
uint16_t* Samples16(uint8_t* at) { return reinterpret_cast<uint16_t*>(at); }

libyuv::RotationMode TurnOf(uint32_t orientation) {
  switch (orientation) {
    case 3:
    case 4:
      return libyuv::kRotate180;
    case 5:
    case 6:
      return libyuv::kRotate90;
    case 7:
    case 8:
      return libyuv::kRotate270;
    default:
      return libyuv::kRotate0;
  }
}
// 5 and 7 turn a picture read bottom-up (a negative height).
bool Mirrored(uint32_t orientation) { return orientation == 5 || orientation == 7; }

std::vector<Part> LumaParts(uint32_t orientation) {
  const auto y = [](const Case& c, uint8_t* dst, auto call) {
    const Plane s = c.SrcLuma(), d = c.DstLuma();
    call(First(c.source, s), s.pitch, First(dst, d), d.pitch, s.samples, s.rows);
  };
  switch (orientation) {
    case 2:
      return {{"MirrorPlane", true,
               [y](const Case& c, uint8_t* dst) {
                 y(c, dst, [](const uint8_t* s, int sp, uint8_t* d, int dp, int w, int h) {
                   libyuv::MirrorPlane(s, sp, d, dp, w, h);
                 });
               }},
              {"I400Mirror", true, [y](const Case& c, uint8_t* dst) { y(c, dst, libyuv::I400Mirror); }}};
    case 3:
      return {{"I400Mirror(-H)", true,
               [y](const Case& c, uint8_t* dst) {
                 y(c, dst, [](const uint8_t* s, int sp, uint8_t* d, int dp, int w, int h) {
                   libyuv::I400Mirror(s, sp, d, dp, w, -h);
                 });
               }},
              {"RotatePlane(180)", true, [y](const Case& c, uint8_t* dst) {
                 y(c, dst, [](const uint8_t* s, int sp, uint8_t* d, int dp, int w, int h) {
                   libyuv::RotatePlane(s, sp, d, dp, w, h, libyuv::kRotate180);
                 });
               }}};
    case 4:
      return {{"I400ToI400(-H)", true,
               [y](const Case& c, uint8_t* dst) {
                 y(c, dst, [](const uint8_t* s, int sp, uint8_t* d, int dp, int w, int h) {
                   libyuv::I400ToI400(s, sp, d, dp, w, -h);
                 });
               }},
              {"CopyPlane(last row,-S)", true, [](const Case& c, uint8_t* dst) {
                 const Plane s = c.SrcLuma(), d = c.DstLuma();
                 libyuv::CopyPlane(Last(c.source, s), -s.pitch, First(dst, d), d.pitch, s.samples, s.rows);
               }}};
    case 5:
      return {{"TransposePlane", true, [y](const Case& c, uint8_t* dst) { y(c, dst, libyuv::TransposePlane); }}};
    case 7:
      return {{"TransposePlane(last rows,-S,-DS)", true, [](const Case& c, uint8_t* dst) {
                 const Plane s = c.SrcLuma(), d = c.DstLuma();
                 libyuv::TransposePlane(Last(c.source, s), -s.pitch, Last(dst, d), -d.pitch, s.samples, s.rows);
               }}};
    default:  // 6 and 8
      return {{orientation == 6 ? "RotatePlane(90)" : "RotatePlane(270)", true,
               [orientation](const Case& c, uint8_t* dst) {
                 const Plane s = c.SrcLuma(), d = c.DstLuma();
                 libyuv::RotatePlane(First(c.source, s), s.pitch, First(dst, d), d.pitch, s.samples, s.rows,
                                     TurnOf(orientation));
               }}};
  }
}

// A quarter turn of `rows` rows of `pairs` pairs from `src` at `srcPitch`
// into `dst` at `dstPitch`, mirrored for 5 and 7: one 16-bit rotation (its
// rows are plain C), or the pairs split into turned U and V planes and
// merged again (two vector passes).
void TurnPairs16(uint32_t orientation, const uint8_t* src, int srcPitch, int rows, int pairs, uint8_t* dst,
                 int dstPitch) {
  libyuv::RotatePlane_16(Samples16(src), srcPitch / 2, Samples16(dst), dstPitch / 2, pairs,
                         Mirrored(orientation) ? -rows : rows, TurnOf(orientation));
}
void TurnPairsSplit(uint32_t orientation, const uint8_t* src, int srcPitch, int rows, int pairs, uint8_t* dst,
                    int dstPitch, uint8_t* scratch) {
  // The turned U and V planes: `pairs` rows of `rows` bytes each.
  uint8_t* u = scratch;
  uint8_t* v = scratch + static_cast<size_t>(rows) * pairs;
  switch (orientation) {
    case 5:
      libyuv::SplitTransposeUV(src, srcPitch, u, rows, v, rows, pairs, rows);
      break;
    case 7:
      libyuv::SplitTransposeUV(src + static_cast<ptrdiff_t>(rows - 1) * srcPitch, -srcPitch,
                               u + static_cast<ptrdiff_t>(pairs - 1) * rows, -rows,
                               v + static_cast<ptrdiff_t>(pairs - 1) * rows, -rows, pairs, rows);
      break;
    default:
      libyuv::SplitRotateUV(src, srcPitch, u, rows, v, rows, pairs, rows, TurnOf(orientation));
      break;
  }
  libyuv::MergeUVPlane(u, rows, v, rows, dst, dstPitch, rows, pairs);
}

// 4:2:2 turns each row-parity subplane on its own (every other source row
// into every other destination row): clockwise (5, 6) the even destination
// rows come from the source rows of H's parity less one, else from rows 0,
// 2, ...
template <typename Turn>
void TurnPairsByRowParity(const Case& c, uint8_t* dst, Turn turn) {
  const Plane s = c.SrcChroma(), d = c.DstChroma();
  const int rows = s.rows / 2;
  const bool clockwise = c.orientation == 5 || c.orientation == 6;
  const int evenFrom = clockwise ? s.rows + 1 - 2 * rows : 0;
  const int oddFrom = clockwise ? s.rows - 2 * rows : 1;
  for (const auto& [from, to] : {std::pair<int, int>{evenFrom, 0}, {oddFrom, 1}}) {
    turn(First(c.source, s) + static_cast<ptrdiff_t>(from) * s.pitch, 2 * s.pitch, rows, s.samples,
         First(dst, d) + static_cast<ptrdiff_t>(to) * d.pitch, 2 * d.pitch);
  }
}

std::vector<Part> QuarterTurnChromaParts(uint32_t format, uint32_t orientation) {
  const std::string turn = orientation == 5 || orientation == 6 ? "90" : "270";
  const std::string height = Mirrored(orientation) ? ",-H" : "";
  if (format == kFormat440) {
    // Two pairs of a row are one 4-byte unit: ARGB pixels. The plain turns
    // swap the two pairs of each unit afterwards.
    const auto rotate = [](const Case& c, uint8_t* dst) {
      const Plane s = c.SrcChroma(), d = c.DstChroma();
      libyuv::ARGBRotate(First(c.source, s), s.pitch, First(dst, d), d.pitch, s.samples / 2,
                         Mirrored(c.orientation) ? -s.rows : s.rows, TurnOf(c.orientation));
    };
    if (Mirrored(orientation)) return {{"ARGBRotate(" + turn + height + ")", true, rotate}};
    return {{"ARGBRotate(" + turn + ")+ARGBShuffle", false, [rotate](const Case& c, uint8_t* dst) {
               static const uint8_t kSwapPairs[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
               rotate(c, dst);
               const Plane d = c.DstChroma();
               libyuv::ARGBShuffle(First(dst, d), d.pitch, First(dst, d), d.pitch, kSwapPairs, d.samples / 2,
                                   d.rows);
             }}};
  }
  const std::string split = Mirrored(orientation) ? "SplitTransposeUV" : "SplitRotateUV(" + turn + ")";
  const auto bits16 = [](const Case& c, const uint8_t* s, int sp, int rows, int pairs, uint8_t* d, int dp) {
    TurnPairs16(c.orientation, s, sp, rows, pairs, d, dp);
  };
  const auto splitMerge = [](const Case& c, const uint8_t* s, int sp, int rows, int pairs, uint8_t* d, int dp) {
    TurnPairsSplit(c.orientation, s, sp, rows, pairs, d, dp, c.scratch);
  };
  if (format == kFormat422) {
    const auto byParity = [](auto turnOne) {
      return [turnOne](const Case& c, uint8_t* dst) {
        TurnPairsByRowParity(c, dst, [&](const uint8_t* s, int sp, int rows, int pairs, uint8_t* d, int dp) {
          turnOne(c, s, sp, rows, pairs, d, dp);
        });
      };
    };
    return {{"RotatePlane_16(" + turn + height + ") per row parity", false, byParity(bits16)},
            {split + "+MergeUVPlane per row parity", false, byParity(splitMerge)}};
  }
  const auto whole = [](auto turnOne) {
    return [turnOne](const Case& c, uint8_t* dst) {
      const Plane s = c.SrcChroma(), d = c.DstChroma();
      turnOne(c, First(c.source, s), s.pitch, s.rows, s.samples, First(dst, d), d.pitch);
    };
  };
  return {{"RotatePlane_16(" + turn + height + ")", false, whole(bits16)},
          {split + "+MergeUVPlane", false, whole(splitMerge)}};
}

std::vector<Part> ChromaParts(uint32_t format, uint32_t orientation) {
  if (orientation >= 5) return QuarterTurnChromaParts(format, orientation);
  const auto uv = [](const Case& c, uint8_t* dst, bool fromLast, auto call) {
    const Plane s = c.SrcChroma(), d = c.DstChroma();
    call(fromLast ? Last(c.source, s) : First(c.source, s), fromLast ? -s.pitch : s.pitch, First(dst, d), d.pitch,
         s.samples, s.rows);
  };
  switch (orientation) {
    case 2:
      return {{"MirrorUVPlane", true, [uv](const Case& c, uint8_t* dst) { uv(c, dst, false, libyuv::MirrorUVPlane); }}};
    case 3:
      return {{"MirrorUVPlane(last row,-P)", true,
               [uv](const Case& c, uint8_t* dst) { uv(c, dst, true, libyuv::MirrorUVPlane); }},
              {"RotatePlane_16(180)", false, [](const Case& c, uint8_t* dst) {
                 const Plane s = c.SrcChroma(), d = c.DstChroma();
                 libyuv::RotatePlane_16(Samples16(First(c.source, s)), s.pitch / 2, Samples16(First(dst, d)),
                                        d.pitch / 2, s.samples, s.rows, libyuv::kRotate180);
               }}};
    default:  // 4
      return {{"CopyPlane(last row,-P)", true, [uv](const Case& c, uint8_t* dst) {
                 uv(c, dst, true, [](const uint8_t* s, int sp, uint8_t* d, int dp, int pairs, int rows) {
                   libyuv::CopyPlane(s, sp, d, dp, 2 * pairs, rows);
                 });
               }}};
  }
}

// The whole 4:2:0 picture in one call.
std::vector<Part> WholeParts(uint32_t format, uint32_t orientation) {
  if (format != kFormat420 || orientation > 4) return {};
  const auto nv12 = [](const Case& c, uint8_t* dst, auto call, bool invert) {
    const Plane sy = c.SrcLuma(), dy = c.DstLuma(), sc = c.SrcChroma(), dc = c.DstChroma();
    call(First(c.source, sy), sy.pitch, First(c.source, sc), sc.pitch, First(dst, dy), dy.pitch, First(dst, dc),
         dc.pitch, sy.samples, invert ? -sy.rows : sy.rows);
  };
  switch (orientation) {
    case 2:
      return {{"NV12Mirror", true, [nv12](const Case& c, uint8_t* dst) { nv12(c, dst, libyuv::NV12Mirror, false); }}};
    case 3:
      return {{"NV12Mirror(-H)", true, [nv12](const Case& c, uint8_t* dst) { nv12(c, dst, libyuv::NV12Mirror, true); }}};
    default:
      return {{"NV12Copy(-H)", true, [nv12](const Case& c, uint8_t* dst) { nv12(c, dst, libyuv::NV12Copy, true); }}};
  }
}

// Orientation 2 writes all of copySize: the bytes around the mirrored rows
// copied as they are, one memcpy per gap.
Part RestOfCopy() {
  return {"rest", true, [](const Case& c, uint8_t* dst) {
            size_t done = 0;
            const auto upTo = [&](size_t at) {
              if (at > done) std::memcpy(dst + done, c.source + done, at - done);
            };
            for (const Plane& p : {c.SrcLuma(), c.SrcChroma()}) {
              for (int r = 0; r < p.rows; ++r) {
                const size_t at = p.offset + static_cast<size_t>(r) * p.pitch;
                upTo(at);
                done = at + p.RowBytes();
              }
            }
            upTo(c.copySize);
          }};
}

struct Candidate {
  std::string name;
  bool onePassVector;
  std::vector<Part> parts;
  void Run(const Case& c, uint8_t* dst) const {
    for (const Part& part : parts) part.run(c, dst);
  }
};

Candidate Join(std::vector<Part> parts) {
  Candidate candidate{"", true, std::move(parts)};
  for (const Part& part : candidate.parts) {
    candidate.name += (candidate.name.empty() ? "" : "+") + part.name;
    candidate.onePassVector = candidate.onePassVector && part.onePassVector;
  }
  return candidate;
}

// Every luma call with every chroma call, then the whole-picture calls.
std::vector<Candidate> CandidatesOf(uint32_t format, uint32_t orientation) {
  std::vector<std::vector<Part>> sets;
  const bool grey = kLayouts[format].rowDivisor == 0;
  for (const Part& luma : LumaParts(orientation)) {
    if (grey) {
      sets.push_back({luma});
      continue;
    }
    for (const Part& chroma : ChromaParts(format, orientation)) sets.push_back({luma, chroma});
  }
  for (const Part& whole : WholeParts(format, orientation)) sets.push_back({whole});
  std::vector<Candidate> candidates;
  for (std::vector<Part>& parts : sets) {
    if (orientation == 2) parts.push_back(RestOfCopy());
    candidates.push_back(Join(std::move(parts)));
  }
  return candidates;
}

// The reference line of the 4:2:0 turns: the same picture into planar U
// and V (not the handler's bytes).
bool HasReference(uint32_t format, uint32_t orientation) {
  return format == kFormat420 && (orientation == 3 || orientation == 6 || orientation == 8);
}
void Nv12ToI420(const Case& c, uint8_t* dst) {
  const Plane sy = c.SrcLuma(), dy = c.DstLuma(), sc = c.SrcChroma();
  uint8_t* u = dst + c.DstChroma().offset;
  uint8_t* v = u + static_cast<size_t>(c.dst.s / 2) * (c.dst.h / 2);
  libyuv::NV12ToI420Rotate(First(c.source, sy), sy.pitch, First(c.source, sc), sc.pitch, First(dst, dy), dy.pitch, u,
                           static_cast<int>(c.dst.s / 2), v, static_cast<int>(c.dst.s / 2), sy.samples, sy.rows,
                           TurnOf(c.orientation));
}

// ---- the floor -------------------------------------------------------------------

// The bytes the handler moves, as (offset, bytes) spans of the source
// copied to the same offsets of the destination: all of copySize for
// orientation 2, else the source planes' rows at their pitches.
std::vector<std::pair<size_t, size_t>> MovedSpans(const Case& c) {
  if (c.orientation == 2) return {{0, c.copySize}};
  std::vector<std::pair<size_t, size_t>> spans;
  for (const Plane& p : {c.SrcLuma(), c.SrcChroma()}) {
    if (p.rows != 0) spans.emplace_back(p.offset, static_cast<size_t>(p.rows) * p.pitch);
  }
  return spans;
}

// ---- the record of each case over its repetitions ---------------------------------

struct CaseRecord {
  bool checked = false;
  std::vector<bool> same;    // per candidate: its bytes are the handler's
  std::string checkLine;     // the byte checks, for the list after the table
  std::map<std::string, int> baseWins, copyWins;
  std::map<std::string, bool> onePassVector;
  std::vector<double> referenceRatios;  // NV12ToI420Rotate pass time / handler's
  // The call and the copy that won most repetitions.
  static std::string Most(const std::map<std::string, int>& wins, int* count = nullptr) {
    std::string best;
    int most = 0;
    for (const auto& [name, n] : wins) {
      if (n > most) {
        best = name;
        most = n;
      }
    }
    if (count != nullptr) *count = most;
    return best;
  }
  int Repetitions() const {
    int n = 0;
    for (const auto& entry : baseWins) n += entry.second;
    return n;
  }
};
std::map<std::string, CaseRecord>& Records() {
  static std::map<std::string, CaseRecord> records;
  return records;
}

std::string ArgsOf(uint32_t w, uint32_t h, uint32_t format, uint32_t orientation) {
  return "w:" + std::to_string(w) + "/h:" + std::to_string(h) + "/format:" + std::to_string(format) +
         "/orientation:" + std::to_string(orientation);
}

// The first byte at which two buffers differ; `size` when none does.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t size) {
  if (std::memcmp(a, b, size) == 0) return size;
  size_t i = 0;
  while (a[i] == b[i]) ++i;
  return i;
}

// Runs each candidate once into `check` (filled as the destination was
// before the handler's pass) and compares every byte with the handler's
// destination; records which hold the same bytes, with a line naming each.
void CheckCandidates(const Case& c, const std::vector<Candidate>& candidates, const Pages& handlerDst,
                     uint64_t dstSeed, CaseRecord& record) {
  Pages check(handlerDst.Size());
  std::string same, dropped;
  for (const Candidate& candidate : candidates) {
    check.Fill(dstSeed);
    candidate.Run(c, check.Bytes());
    const size_t at = FirstDifference(check.Bytes(), handlerDst.Bytes(), check.Size());
    record.same.push_back(at == check.Size());
    record.onePassVector[candidate.name] = candidate.onePassVector;
    if (at == check.Size()) {
      same += (same.empty() ? "" : ", ") + candidate.name;
    } else {
      dropped += (dropped.empty() ? "" : ", ") + candidate.name + " (differs from byte " + std::to_string(at) + ")";
    }
  }
  record.checkLine = "same bytes as the handler: " + (same.empty() ? std::string("none") : same);
  if (!dropped.empty()) record.checkLine += "; dropped: " + dropped;
  record.checked = true;
}

// The middle value of `values`, or the mean of the two middle ones of an
// even count (a 4096 x 4096 case runs four iterations a repetition); 0 for
// none.
double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t half = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + half, values.end());
  const double upper = values[half];
  if (values.size() % 2 != 0) return upper;
  return (*std::max_element(values.begin(), values.begin() + half) + upper) / 2.0;
}

// A side of a case: a pass into the destination, and its timed passes.
struct Side {
  std::string name;
  std::function<void()> pass;
  std::vector<double> us;
  double Median() const { return ::Median(us); }
};

// The median over the iterations of a's pass time over b's.
double MedianRatio(const Side& a, const Side& b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.us.size() && i < b.us.size(); ++i) {
    if (b.us[i] > 0.0) ratios.push_back(a.us[i] / b.us[i]);
  }
  return Median(std::move(ratios));
}

// The side of the lowest median among `sides`.
const Side* Fastest(const std::vector<Side>& sides) {
  const Side* best = nullptr;
  for (const Side& side : sides) {
    if (best == nullptr || side.Median() < best->Median()) best = &side;
  }
  return best;
}

double TurnedBytes(const Case& c) {
  const Plane d = c.DstChroma();
  return static_cast<double>(c.dst.w) * c.dst.h + static_cast<double>(d.rows) * d.RowBytes();
}

void BM_RotateHandler(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const uint32_t w = static_cast<uint32_t>(state.range(0));
  const uint32_t h = static_cast<uint32_t>(state.range(1));
  const uint32_t format = static_cast<uint32_t>(state.range(2));
  const uint32_t orientation = static_cast<uint32_t>(state.range(3));
  const Layout& layout = kLayouts[format];
  const bool swap = orientation >= 5;
  const Geometry srcGeometry(w, h);
  const Geometry dstGeometry(swap ? h : w, swap ? w : h);
  // Both buffers hold either geometry's workspace: the copies move the
  // source planes into the destination.
  const size_t bytes = std::max(srcGeometry.CopySize(layout), dstGeometry.CopySize(layout));
  constexpr uint64_t kSrcSeed = 1;
  constexpr uint64_t kDstSeed = 2;
  Pages src(bytes);
  Pages dst(bytes);
  src.Fill(kSrcSeed);
  dst.Fill(kDstSeed);
  Case c{layout, orientation, srcGeometry, dstGeometry, srcGeometry.CopySize(layout), src.Bytes(), nullptr};
  Pages scratch(c.ScratchBytes());
  c.scratch = scratch.Bytes();

  JpegdRotateHandler handler;
  handler.orientation = orientation;
  handler.source = src.Bytes();
  handler.destination = dst.Bytes();
  handler.srcWidth = c.src.w;
  handler.srcHeight = c.src.h;
  handler.srcWidthStride = c.src.s;
  handler.srcHeightStride = c.src.hs;
  handler.copySize = static_cast<uint32_t>(c.copySize);
  handler.dstWidth = c.dst.w;
  handler.dstHeight = c.dst.h;
  handler.dstWidthStride = c.dst.s;
  handler.dstHeightStride = c.dst.hs;
  handler.imageFormat = format;
  (void)handler.RotateImage();

  const std::string args = ArgsOf(w, h, format, orientation);
  CaseRecord& record = Records()[args];
  const std::vector<Candidate> candidates = CandidatesOf(format, orientation);
  if (!record.checked) CheckCandidates(c, candidates, dst, kDstSeed, record);

  std::vector<Side> handlerSide{{"handler", [&] { (void)handler.RotateImage(); }, {}}};
  std::vector<Side> baseSides;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!record.same[i]) continue;
    const Candidate* candidate = &candidates[i];
    baseSides.push_back({candidate->name, [&c, candidate, &dst] { candidate->Run(c, dst.Bytes()); }, {}});
  }
  if (baseSides.empty()) {
    state.SkipWithError("no candidate writes the handler's bytes");
    return;
  }
  std::vector<Side> referenceSides;
  if (HasReference(format, orientation)) {
    referenceSides.push_back({"NV12ToI420Rotate", [&c, &dst] { Nv12ToI420(c, dst.Bytes()); }, {}});
  }
  const std::vector<std::pair<size_t, size_t>> spans = MovedSpans(c);
  std::vector<Side> copySides;
  for (ovra_bench::FloorCopy kind : ovra_bench::kFloorCopies) {
    copySides.push_back({ovra_bench::FloorCopyName(kind),
                         [kind, &spans, &src, &dst] {
                           for (const auto& [at, count] : spans) {
                             ovra_bench::FloorCopyBytes(kind, dst.Bytes() + at, src.Bytes() + at, count);
                           }
                           ovra_bench::EndFloorCopies(kind);
                         },
                         {}});
  }
  std::vector<Side*> order;
  for (std::vector<Side>* sides : {&handlerSide, &baseSides, &referenceSides, &copySides}) {
    for (Side& side : *sides) {
      side.us.reserve(static_cast<size_t>(state.max_iterations));
      order.push_back(&side);
    }
  }

  // The sides in a new random order each iteration: a pass's time hangs on
  // the sides before it even after its own untimed pass (in a fixed order,
  // the handler's own code run as a candidate later in the iteration ran
  // 1.1 to 1.2 times as fast as the handler run first, after the last copy
  // of the iteration before).
  std::mt19937 random(static_cast<uint32_t>(Records().size() * 7919 + record.Repetitions()));
  for (auto _ : state) {
    std::shuffle(order.begin(), order.end(), random);
    for (Side* side : order) {
      side->pass();
      benchmark::DoNotOptimize(dst.Bytes());
      benchmark::ClobberMemory();
      const double start = ovra_bench::ProcessCpuUs();
      side->pass();
      benchmark::DoNotOptimize(dst.Bytes());
      benchmark::ClobberMemory();
      side->us.push_back(ovra_bench::ProcessCpuUs() - start);
    }
  }

  const Side& handlerPass = handlerSide.front();
  const Side& base = *Fastest(baseSides);
  const Side& floor = *Fastest(copySides);
  record.baseWins[base.name] += 1;
  record.copyWins[floor.name] += 1;
  if (!referenceSides.empty()) record.referenceRatios.push_back(MedianRatio(referenceSides.front(), handlerPass));
  // Bytes per microsecond are MB/s.
  const double turned = TurnedBytes(c);
  const auto rate = [turned](const Side& side) { return side.Median() > 0.0 ? turned / side.Median() : 0.0; };
  state.counters["handler_MBps"] = rate(handlerPass);
  state.counters["base_MBps"] = rate(base);
  state.counters["copy_MBps"] = rate(floor);
  state.counters["ratio"] = MedianRatio(base, handlerPass);
  state.counters["x_copy"] = MedianRatio(handlerPass, floor);
  state.SetLabel(std::string(layout.name) + " " + base.name + " | " + floor.name);
}

// Iterations per repetition of a case: a 1920 x 1080 pass takes 0.02 to
// 1 ms, a 4096 x 4096 pass 0.3 to 60 ms.
void Cases(benchmark::internal::Benchmark* bench, int64_t w, int64_t h, int64_t iterations) {
  bench->ArgsProduct({{w}, {h}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}})
      ->ArgNames({"w", "h", "format", "orientation"})
      ->Iterations(iterations)
      ->UseRealTime();
}
BENCHMARK(BM_RotateHandler)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, 1920, 1080, 30); });
BENCHMARK(BM_RotateHandler)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, 4096, 4096, 4); });

struct CodeName {
  const char* name;
  RotateCode code;
};
constexpr CodeName kCodeNames[] = {
    {"portable", RotateCode::kPortable}, {"avx2", RotateCode::kAvx2}, {"avx512", RotateCode::kAvx512}};

const char* NameOf(RotateCode code) {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "?";
}

// Takes the arguments that start with `flag` out of argv; the value of the
// last one, or null.
const char* TakeFlag(int& argc, char** argv, const char* flag) {
  const char* value = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      value = argv[i] + std::strlen(flag);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

struct WalkName {
  const char* name;
  Ovra::Jpegd::HalfTurnWalk walk;
};
constexpr WalkName kWalkNames[] = {{"two-ended", Ovra::Jpegd::HalfTurnWalk::kTwoEnded},
                                   {"one-ended", Ovra::Jpegd::HalfTurnWalk::kOneEnded}};

const char* NameOf(Ovra::Jpegd::HalfTurnWalk walk) {
  for (const WalkName& entry : kWalkNames) {
    if (entry.walk == walk) return entry.name;
  }
  return "?";
}

// Takes --rotate_code=NAME, --rotate_streaming_mb=N and
// --rotate_half_turn_walk=WALK out of the arguments and uses them; false for
// an unknown name, a code the processor does not run or a size that is not
// a positive number.
bool ChooseCode(int& argc, char** argv) {
  const char* name = TakeFlag(argc, argv, "--rotate_code=");
  const char* megabytes = TakeFlag(argc, argv, "--rotate_streaming_mb=");
  const char* walk = TakeFlag(argc, argv, "--rotate_half_turn_walk=");
  if (walk != nullptr) {
    const WalkName* found = nullptr;
    for (const WalkName& entry : kWalkNames) {
      if (std::strcmp(entry.name, walk) == 0) found = &entry;
    }
    if (found == nullptr) {
      std::fprintf(stderr, "unknown half-turn walk %s (two-ended, one-ended)\n", walk);
      return false;
    }
    Ovra::Jpegd::UseHalfTurnWalk(found->walk);
  }
  if (megabytes != nullptr) {
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(megabytes, &end, 10);
    if (end == megabytes || *end != '\0' || mb == 0 || mb > (1ull << 20)) {
      std::fprintf(stderr, "--rotate_streaming_mb wants a positive number of MB, not %s\n", megabytes);
      return false;
    }
    Ovra::Jpegd::UseStreamingPassBytes(static_cast<uint64_t>(mb) << 20);
  }
  if (name == nullptr) return true;
  for (const CodeName& entry : kCodeNames) {
    if (std::strcmp(entry.name, name) != 0) continue;
    if (Ovra::Jpegd::UseRotateCode(entry.code)) return true;
    std::fprintf(stderr, "this processor does not run the %s code\n", name);
    return false;
  }
  std::fprintf(stderr, "unknown rotate code %s (portable, avx2, avx512)\n", name);
  return false;
}

uint32_t OrientationOf(const std::string& args) {
  const std::string key = "/orientation:";
  const size_t at = args.rfind(key);
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(args.c_str() + at + key.size(), nullptr, 10));
}

// Orientations 2 to 4 (each side one pass of copies, forwards or reversed)
// and the quarter turns, whose x_copy the summary and the goals cover
// apart; the cases whose baseline won most repetitions with one vector pass.
bool CopyClassCase(const std::string& args) { return OrientationOf(args) <= 4; }
bool QuarterTurnCase(const std::string& args) { return OrientationOf(args) >= 5; }
bool OnePassVectorCase(const std::string& args) {
  auto it = Records().find(args);
  if (it == Records().end()) return false;
  const std::string base = CaseRecord::Most(it->second.baseWins);
  auto onePass = it->second.onePassVector.find(base);
  return onePass != it->second.onePassVector.end() && onePass->second;
}

// After the table: the byte checks, the winners per case and the reference
// lines.
void PrintCases(const ovra_bench::SummaryReporter& reporter) {
  std::printf("\nbyte checks (each candidate once per case, against the handler's destination):\n");
  for (const auto& [args, record] : Records()) std::printf("  %s: %s\n", args.c_str(), record.checkLine.c_str());
  std::printf("\n%-38s %-62s %6s %-16s %6s\n", "case", "baseline (repetitions won)", "ratio", "copy (won)",
              "x_copy");
  for (const auto& [args, record] : Records()) {
    double ratio = 0.0;
    double overCopy = 0.0;
    if (!reporter.Value("ratio", args, ratio) || !reporter.Value("x_copy", args, overCopy)) continue;
    int baseWon = 0;
    int copyWon = 0;
    const std::string base = CaseRecord::Most(record.baseWins, &baseWon);
    const std::string copy = CaseRecord::Most(record.copyWins, &copyWon);
    const int reps = record.Repetitions();
    const std::string baseCell = base + " (" + std::to_string(baseWon) + "/" + std::to_string(reps) + ")";
    const std::string copyCell = copy + " (" + std::to_string(copyWon) + "/" + std::to_string(reps) + ")";
    std::printf("%-38s %-62s %6.2f %-16s %6.2f\n", args.c_str(), baseCell.c_str(), ratio, copyCell.c_str(), overCopy);
  }
  for (const auto& [args, record] : Records()) {
    if (record.referenceRatios.empty()) continue;
    std::printf("reference (planar U and V, not the handler's bytes) %s: NV12ToI420Rotate / handler %.2f\n",
                args.c_str(), Median(record.referenceRatios));
  }
}

// The goals of a code: every case at 1x or more of its baseline (0.95 or
// more read as noise); orientations 2 to 4 within 1.1 of the floor; quarter
// turns within 1.5 of it. The portable code is not held to them.
void PrintGoals(const ovra_bench::SummaryReporter& reporter) {
  const char* code = NameOf(Ovra::Jpegd::CurrentRotateCode());
  if (Ovra::Jpegd::CurrentRotateCode() == RotateCode::kPortable) {
    std::printf("goals (%s code): not held (the goals are for the vector codes)\n", code);
    return;
  }
  struct Goal {
    const char* what;
    const char* counter;
    bool (*covers)(const std::string& args);
    bool higherIsBetter;
    double bound;
    double noise;  // a figure past the bound but within this is noise
  };
  const Goal goals[] = {
      {"every case at 1x or more of its baseline (0.95 or more is noise)", "ratio", nullptr, true, 1.0, 0.95},
      {"orientations 2-4 x_copy within 1.1", "x_copy", CopyClassCase, false, 1.1, 1.1},
      {"quarter turns x_copy within 1.5", "x_copy", QuarterTurnCase, false, 1.5, 1.5},
  };
  for (const Goal& goal : goals) {
    size_t cases = 0;
    std::string noise, missed;
    for (const auto& entry : Records()) {
      const std::string& args = entry.first;
      double value = 0.0;
      if ((goal.covers != nullptr && !goal.covers(args)) || !reporter.Value(goal.counter, args, value)) continue;
      ++cases;
      const bool met = goal.higherIsBetter ? value >= goal.bound : value <= goal.bound;
      const bool withinNoise = goal.higherIsBetter ? value >= goal.noise : value <= goal.noise;
      char cell[96];
      std::snprintf(cell, sizeof(cell), " %s %.2f", args.c_str(), value);
      if (!met && withinNoise) noise += cell;
      if (!withinNoise) missed += cell;
    }
    if (cases == 0) continue;
    std::printf("goal (%s code) %s over %zu cases: %s", code, goal.what, cases, missed.empty() ? "met" : "NOT met");
    if (!noise.empty()) std::printf("; in the noise:%s", noise.c_str());
    if (!missed.empty()) std::printf("; short:%s", missed.c_str());
    std::printf("\n");
  }
}

// The grey half turns' figures at both sizes (the smoke pass reads them).
void PrintGreyHalfTurns(const ovra_bench::SummaryReporter& reporter) {
  for (const char* size : {"w:1920/h:1080", "w:4096/h:4096"}) {
    const std::string args = std::string(size) + "/format:4/orientation:3";
    double ratio = 0.0;
    double overCopy = 0.0;
    auto record = Records().find(args);
    if (record == Records().end() || !reporter.Value("ratio", args, ratio) ||
        !reporter.Value("x_copy", args, overCopy)) {
      continue;
    }
    std::printf("grey half turn %s: ratio %.2f against %s (goal 1 or more), x_copy %.2f against %s (goal 1.1 or less)\n",
                size, ratio, CaseRecord::Most(record->second.baseWins).c_str(), overCopy,
                CaseRecord::Most(record->second.copyWins).c_str());
  }
}

// The walk of the half turns: forced, or by the rule, whose measurement
// runs here, before the first case (with the code chosen), so that no case
// times it.
void PrintHalfTurnWalks() {
  const unsigned long long from = Ovra::Jpegd::kMeasuredWalkBytes >> 20;
  Ovra::Jpegd::HalfTurnWalk forced = Ovra::Jpegd::HalfTurnWalk::kTwoEnded;
  if (Ovra::Jpegd::ForcedHalfTurnWalk(forced)) {
    std::printf("half turns: %s walk, forced\n", NameOf(forced));
    return;
  }
  const Ovra::Jpegd::HalfTurnWalkMeasurement& found = Ovra::Jpegd::MeasuredHalfTurnWalks();
  if (!found.measured) {
    std::printf("half turns: two-ended walk (of %llu MB or more: not measured, no memory for the strip)\n", from);
    return;
  }
  std::printf("half turns: two-ended walk below %llu MB; from %llu MB, measured in %.0f ms: through the cache %s "
              "(two-ended / one-ended %.2f), streamed %s (%.2f)\n",
              from, from, found.microseconds / 1000.0, NameOf(found.cached), found.cachedTwoOverOne,
              NameOf(found.streaming), found.streamingTwoOverOne);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ChooseCode(argc, argv)) return 1;
  std::printf("rotation code: %s (widest here: %s); passes of %llu MB or more stream; floor copies: %s, %s, %s\n",
              NameOf(Ovra::Jpegd::CurrentRotateCode()), NameOf(Ovra::Jpegd::WidestRotateCode()),
              static_cast<unsigned long long>(Ovra::Jpegd::StreamingPassBytes() >> 20),
              ovra_bench::FloorCopyName(ovra_bench::FloorCopy::kMemcpy).c_str(),
              ovra_bench::FloorCopyName(ovra_bench::FloorCopy::kStores).c_str(),
              ovra_bench::FloorCopyName(ovra_bench::FloorCopy::kStreamed).c_str());
  PrintHalfTurnWalks();
  // Unless the command line asks otherwise: twenty repetitions of each case.
  return ovra_bench::RunWithSummary(
      argc, argv, 20,
      {{"ratio", "ratio (fastest same-bytes baseline call / handler, higher is better), all cases"},
       {"ratio", "ratio, cases whose baseline is a one-pass vector call", OnePassVectorCase},
       {"x_copy", "x_copy (orientations 2-4: handler / fastest copy of the same bytes, lower is better)",
        CopyClassCase},
       {"x_copy", "x_copy (quarter turns: handler / fastest copy of the bytes moved, lower is better)",
        QuarterTurnCase}},
      [](const ovra_bench::SummaryReporter& reporter) {
        PrintCases(reporter);
        PrintGoals(reporter);
        PrintGreyHalfTurns(reporter);
      });
}
