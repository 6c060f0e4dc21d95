/*
 * Answers layout questions about a picture format from constant tables: its VPC format, channel
 * order, plane elements, subsampling, strides and byte offsets. A lookup runs in two steps, from
 * the picture format to a VPC format and rank, then from the VPC format to its plane facts or from
 * the rank to its swap patterns. Checks at compile time prove that the second step finds a row for
 * each listed picture format. An unknown picture format is logged and treated as VPC format 0 with
 * the NV12 rank, so callers get an answer rather than an error. The lookups change no table, and
 * their order does not matter.
 */
#include "FormatConfig.h"

#include <iterator>

#include "base/SortedTable.h"
#include "base/ovra_log.h"

namespace Ovra {
namespace Vpc {
namespace {

// These casts let the tables be written by number. They accept any code, so a mistyped one is
// caught only where the compile-time checks below miss its row.
constexpr VpcPictureFormat V(uint32_t code) { return static_cast<VpcPictureFormat>(code); }
constexpr VpcPixelFormat P(uint32_t code) { return static_cast<VpcPixelFormat>(code); }
constexpr ImageRankType R(uint32_t code) { return static_cast<ImageRankType>(code); }
// Marks a plane the format does not have. It has its own row of 0 bytes in kElementBytes, so sizes
// computed for such a plane come out as 0.
constexpr VpcPixelFormat kNo = VPC_PIXEL_FMT_IDEL;

// Six filter weights in units of 1/256: here two neighbours count half each. The weights of a
// filter must add up to 256, which VpcRowsConsistent enforces.
constexpr UvDownCoeff kUvAverage = {0, 0, 128, 128, 0, 0};
constexpr UvDownCoeff kUvFilter = {13, 65, 100, 65, 13, 0};
// 0xE4 is the identity pattern: read from the low bits, its 2-bit fields are 0, 1, 2 and 3, so
// each component keeps its place.
constexpr Swap kDefaultSwap = {false, 0xE4, 0xE4};
constexpr uint32_t kDefaultDu = 11;
constexpr uint32_t kDefaultStep = 1;

// The four row types all call their lookup field `key`. Rows must be entered in ascending key
// order, or the build stops at the KeysAscending check.
struct ImageRow {
  uint32_t key;  // picture format
  ImageFmtInfo info;
};

// Picture format -> VPC format and rank.
constexpr ImageRow kImageFormats[] = {
    {0, {V(80), R(100)}},     {1, {V(0), R(0)}},        {2, {V(0), R(1)}},        {3, {V(1), R(0)}},
    {4, {V(1), R(1)}},        {5, {V(2), R(0)}},        {6, {V(2), R(1)}},        {7, {V(48), R(2)}},
    {8, {V(48), R(4)}},       {9, {V(48), R(3)}},       {10, {V(48), R(5)}},      {11, {V(49), R(6)}},
    {12, {V(64), R(8)}},      {13, {V(64), R(9)}},      {14, {V(65), R(12)}},     {15, {V(65), R(13)}},
    {16, {V(65), R(10)}},     {17, {V(65), R(11)}},     {20, {V(16), R(0)}},      {21, {V(17), R(0)}},
    {22, {V(18), R(0)}},      {55, {V(16), R(1)}},      {56, {V(17), R(1)}},      {57, {V(18), R(1)}},
    {58, {V(49), R(7)}},      {61, {V(4), R(0)}},       {62, {V(4), R(1)}},       {63, {V(20), R(1)}},
    {64, {V(20), R(0)}},      {65, {V(19), R(1)}},      {66, {V(19), R(0)}},      {69, {V(32), R(9)}},
    {70, {V(32), R(16)}},     {110, {V(75), R(8)}},     {111, {V(75), R(9)}},     {112, {V(69), R(8)}},
    {113, {V(69), R(9)}},     {114, {V(70), R(8)}},     {115, {V(70), R(9)}},     {116, {V(72), R(8)}},
    {117, {V(72), R(9)}},     {118, {V(73), R(8)}},     {119, {V(73), R(9)}},     {120, {V(42), R(9)}},
    {121, {V(42), R(16)}},    {122, {V(36), R(9)}},     {123, {V(36), R(16)}},    {124, {V(37), R(9)}},
    {125, {V(37), R(16)}},    {126, {V(39), R(9)}},     {127, {V(39), R(16)}},    {128, {V(40), R(9)}},
    {129, {V(40), R(16)}},    {130, {V(88), R(100)}},   {131, {V(89), R(100)}},   {132, {V(90), R(100)}},
    {133, {V(91), R(100)}},   {134, {V(85), R(100)}},   {135, {V(86), R(100)}},   {136, {V(87), R(100)}},
    {137, {V(81), R(100)}},   {138, {V(82), R(100)}},   {139, {V(83), R(100)}},   {140, {V(84), R(100)}},
    {1000, {V(3), R(0)}},     {1001, {V(3), R(1)}},     {1002, {V(82), R(100)}},  {1004, {V(33), R(9)}},
    {1005, {V(33), R(16)}},   {1006, {V(34), R(9)}},    {1007, {V(34), R(16)}},   {1008, {V(35), R(9)}},
    {1009, {V(35), R(16)}},   {1010, {V(66), R(8)}},    {1011, {V(66), R(9)}},    {1012, {V(67), R(8)}},
    {1013, {V(67), R(9)}},    {1014, {V(68), R(8)}},    {1015, {V(68), R(9)}},    {10001, {V(49), R(14)}},
    {10002, {V(49), R(15)}},
};

struct VpcRow {
  VpcPictureFormat key;
  VpcFmtInfo info;
};

// VPC format -> plane facts. 0 to 4: two planes (one-byte luma, two-byte
// interleaved chroma); 16 to 20: their three-plane counterparts; 32 to 42:
// three equal planes; 48 and up: one packed plane.
constexpr VpcRow kVpcFormats[] = {
    //          plane elements          steps   UV down     UV up  du            stride mode
    {V(0), {{P(0), P(1), kNo}, {2, 2}, kUvAverage, true, {11, 11, 11}, 0}},
    {V(1), {{P(0), P(1), kNo}, {2, 1}, kUvAverage, true, {11, 11, 11}, 0}},
    {V(2), {{P(0), P(1), kNo}, {1, 1}, kUvFilter, true, {7, 15, 15}, 0}},
    {V(3), {{P(0), P(1), kNo}, {1, 2}, kUvAverage, true, {22, 11, 11}, 0}},
    {V(4), {{P(0), P(1), kNo}, {4, 1}, kUvAverage, false, {22, 11, 11}, 0}},
    {V(16), {{P(0), P(0), P(0)}, {2, 2}, kUvAverage, true, {22, 11, 11}, 0}},
    {V(17), {{P(0), P(0), P(0)}, {2, 1}, kUvAverage, true, {22, 11, 11}, 0}},
    {V(18), {{P(0), P(0), P(0)}, {1, 1}, kUvFilter, true, {22, 11, 11}, 0}},
    {V(19), {{P(0), P(0), P(0)}, {1, 2}, kUvAverage, true, {22, 11, 11}, 0}},
    {V(20), {{P(0), P(0), P(0)}, {4, 1}, kUvAverage, false, {22, 11, 11}, 0}},
    {V(32), {{P(0), P(0), P(0)}, {1, 1}, kUvFilter, true, {22, 11, 11}, 1}},
    {V(33), {{P(1), P(1), P(1)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(34), {{P(3), P(3), P(3)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(35), {{P(1), P(1), P(1)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(36), {{P(1), P(1), P(1)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(37), {{P(3), P(3), P(3)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(38), {{P(5), P(5), P(5)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(39), {{P(1), P(1), P(1)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(40), {{P(3), P(3), P(3)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(41), {{P(5), P(5), P(5)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(42), {{P(0), P(0), P(0)}, {1, 1}, kUvFilter, true, {33, 33, 33}, 1}},
    {V(48), {{P(15), kNo, kNo}, {2, 1}, kUvAverage, true, {22, 11, 11}, 2}},
    {V(49), {{P(2), kNo, kNo}, {1, 1}, kUvFilter, true, {22, 11, 11}, 2}},
    {V(50), {{P(3), kNo, kNo}, {1, 1}, kUvFilter, true, {22, 11, 11}, 2}},
    {V(64), {{P(2), kNo, kNo}, {1, 1}, kUvFilter, true, {22, 11, 11}, 2}},
    {V(65), {{P(3), kNo, kNo}, {1, 1}, kUvFilter, true, {22, 11, 11}, 2}},
    {V(66), {{P(4), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(67), {{P(6), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(68), {{P(4), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(69), {{P(4), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(70), {{P(6), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(72), {{P(4), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(73), {{P(6), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(75), {{P(2), kNo, kNo}, {1, 1}, kUvFilter, true, {88, 11, 11}, 2}},
    {V(80), {{P(0), kNo, kNo}, {1, 1}, kUvAverage, true, {22, 11, 11}, 2}},
    {V(81), {{P(1), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(82), {{P(3), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(83), {{P(5), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(84), {{P(1), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(85), {{P(1), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(86), {{P(3), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(87), {{P(5), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(88), {{P(1), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(89), {{P(3), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(90), {{P(5), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
    {V(91), {{P(0), kNo, kNo}, {1, 1}, kUvAverage, true, {88, 11, 11}, 2}},
};

struct ElementRow {
  VpcPixelFormat key;
  uint32_t bytes;
};

// The sizes are whole bytes per element of one plane, not per pixel of the picture: the
// interleaved chroma element P(1) has 2 bytes and covers one pair of samples. kNo stands last
// because its code is the largest.
constexpr ElementRow kElementBytes[] = {
    {P(0), 1}, {P(1), 2}, {P(2), 3}, {P(3), 4}, {P(4), 6}, {P(5), 8}, {P(6), 12}, {P(15), 2}, {kNo, 0},
};

struct SwapRow {
  ImageRankType key;
  Swap swap;
};

// Each rank has two patterns that undo each other. Some are their own inverse, such as 0xC6, which
// exchanges components 0 and 2; rotations are not, so rank 2 pairs 0x93 with 0x39.
constexpr SwapRow kSwaps[] = {
    {R(0), {true, 0xE1, 0xE1}},    {R(1), {false, 0xE4, 0xE4}},  {R(2), {true, 0x93, 0x39}},
    {R(3), {true, 0xB1, 0xB1}},    {R(4), {true, 0xC6, 0xC6}},   {R(5), {false, 0xE4, 0xE4}},
    {R(6), {true, 0xC6, 0xC6}},    {R(7), {true, 0xC9, 0xD2}},   {R(8), {true, 0xC6, 0xC6}},
    {R(9), {false, 0xE4, 0xE4}},   {R(10), {true, 0xC6, 0xC6}},  {R(11), {false, 0xE4, 0xE4}},
    {R(12), {true, 0x1B, 0x1B}},   {R(13), {true, 0x39, 0x93}},  {R(14), {true, 0xE1, 0xE1}},
    {R(15), {false, 0xE4, 0xE4}},  {R(16), {false, 0xE4, 0xE4}}, {R(100), {false, 0xE4, 0xE4}},
};

// ---- compile-time checks of the tables -----------------------------------

static_assert(std::size(kImageFormats) == 81, "81 picture formats");
// The counts catch a row lost or doubled in an edit; update them together with the tables.
static_assert(std::size(kVpcFormats) == 46, "46 VPC formats");
static_assert(std::size(kElementBytes) == 9, "9 element formats");
static_assert(std::size(kSwaps) == 18, "18 ranks");
static_assert(KeysAscending(kImageFormats) && KeysAscending(kVpcFormats) && KeysAscending(kElementBytes) &&
                  KeysAscending(kSwaps),
              "table keys ascend");

constexpr bool EveryPictureFormatResolves() {
  for (const ImageRow& row : kImageFormats) {
    // Both links of a row are tested, so adding a picture format with a new VPC format or rank
    // fails to compile until kVpcFormats or kSwaps has the matching row.
    if (FindRow(kVpcFormats, row.info.vpcFmt) == nullptr || FindRow(kSwaps, row.info.rank) == nullptr) return false;
  }
  return true;
}
static_assert(EveryPictureFormatResolves(), "every VPC format and rank of the format table has its row");

constexpr bool VpcRowsConsistent() {
  for (const VpcRow& row : kVpcFormats) {
    uint32_t sum = 0;
    for (uint32_t c : row.info.uvDownCoeff) sum += c;
    // For example 13 + 65 + 100 + 65 + 13 + 0 = 256. Any other sum would change the level of an
    // evenly coloured area.
    if (sum != 256) return false;
    for (VpcPixelFormat element : row.info.pixelFmt) {
      // kNo counts as an element here, so rows with fewer than three planes pass through its
      // 0-byte row.
      if (FindRow(kElementBytes, element) == nullptr) return false;
    }
    for (uint32_t step : row.info.pixelStep) {
      // Steps are used as divisors in the size lookups, so a 0 must never get into the table.
      if (step != 1 && step != 2 && step != 4) return false;
    }
  }
  return true;
}
static_assert(VpcRowsConsistent(), "UV filters sum to 256, elements are sized, steps are 1, 2 or 4");

// A pattern's 2-bit index at position p.
constexpr uint32_t SwapIndex(uint32_t pattern, uint32_t p) { return (pattern >> (2 * p)) & 3U; }

constexpr bool SwapsInvert() {
  for (const SwapRow& row : kSwaps) {
    for (uint32_t p = 0; p < 4; ++p) {
      // Applies one pattern after the other and expects the starting position back. For rank 2,
      // position 0 of 0x93 holds 3, and position 3 of 0x39 holds 0.
      if (SwapIndex(row.swap.outSwap, SwapIndex(row.swap.in0Swap, p)) != p) return false;
    }
    // The enable flag has to agree with the pattern: a rank that reorders nothing has the swap
    // off, and a rank that reorders something has it on.
    if (row.swap.swapEn != (row.swap.in0Swap != 0xE4)) return false;
  }
  return true;
}
static_assert(SwapsInvert(), "outSwap inverts in0Swap; swap is off exactly for the identity");

// ---- lookups ---------------------------------------------------------------

constexpr uint32_t PlaneIndex(uint32_t plane) { return plane <= 1 ? plane : 2; }

// Bytes of one element; an element format the table lacks counts 0 bytes.
uint32_t ElementBytes(VpcPixelFormat element) {
  const ElementRow* row = FindRow(kElementBytes, element);
  // A missing row is handled like kNo: strides and offsets built on the size become 0.
  return row == nullptr ? 0 : row->bytes;
}

// The facts whose missing key is logged, and how their default line names them.
enum class Fact : uint32_t { kVpcFormat, kRank, kPixelFormat, kDu, kStep, kCoeff, kUvupEn, kSwap };

struct DefaultLine {
  const char* fact;
  const char* value;
};

constexpr DefaultLine kDefaultLines[] = {
    {"vpc format", "YUV420_SEMI_PLANNAR"}, {"rank", "NV12"}, {"pixel format", "IDEL"},
    {"du", "11"},                          {"step", "1"},    {"coeff", "`0 0 128 128 0 0`"},
    {"uvup en", "false"},                  {"swap", "`false 0 1 2 3`"},
};
static_assert(std::size(kDefaultLines) == static_cast<size_t>(Fact::kSwap) + 1, "one line per fact");

// The info line of a default answer, naming the picture format asked for,
// written for the lookup at `site` whose table lacked the key.
void LogDefault(const ovra::log::CallSite& site, Fact fact, uint32_t fmt) {
  const DefaultLine& line = kDefaultLines[static_cast<size_t>(fact)];
  OVRA_TLOGI_AT_T(site, "VPC", "fmt %d not in map, return %s default value %s.", static_cast<int>(fmt), line.fact,
                  line.value);
}

// Gives a pointer into the constant table, valid for the whole run, or null for a code in a gap,
// such as 18. It logs nothing; the callers do, as they know which fact was wanted.
const ImageFmtInfo* ImageInfoOf(uint32_t fmt) {
  const ImageRow* row = FindRow(kImageFormats, fmt);
  return row == nullptr ? nullptr : &row->info;
}

// The VPC format row of a picture format (an unknown one takes VPC format 0,
// the translation logging its own line).
const VpcFmtInfo* VpcInfoOf(uint32_t fmt) {
  const VpcRow* row = FindRow(kVpcFormats, FormatConfig::GetInstance().TransToVpcFmt(fmt));
  return row == nullptr ? nullptr : &row->info;
}

// One fact of the VPC format row of `fmt`, or `fallback` with its line at
// `site`, the lookup that asked.
template <typename T, typename Read>
T VpcFact(const ovra::log::CallSite& site, uint32_t fmt, Fact fact, T fallback, Read read) {
  // An unknown picture format does not lead to the fallback: the translation has already logged it
  // and supplied VPC format 0, whose row is found. The width step of such a format is therefore 2,
  // from that row, and not kDefaultStep.
  const VpcFmtInfo* info = VpcInfoOf(fmt);
  if (info == nullptr) {
    LogDefault(site, fact, fmt);
    return fallback;
  }
  return read(*info);
}

}  // namespace

const FormatConfig& FormatConfig::GetInstance() {
  static const FormatConfig instance;
  return instance;
}

// Several picture formats can share a VPC format and differ in rank only: 1 and 2 both give 0.
// Codes 138 and 1002 even agree in both, giving 82 with rank 100.
VpcPictureFormat FormatConfig::TransToVpcFmt(uint32_t fmt) const {
  const ImageFmtInfo* info = ImageInfoOf(fmt);
  if (info == nullptr) {
    LogDefault(OVRA_CALL_SITE, Fact::kVpcFormat, fmt);
    return VPC_FMT_YUV420_SEMI_PLANAR;
  }
  return info->vpcFmt;
}

ImageRankType FormatConfig::GetImgFmtRank(uint32_t fmt) const {
  const ImageFmtInfo* info = ImageInfoOf(fmt);
  if (info == nullptr) {
    LogDefault(OVRA_CALL_SITE, Fact::kRank, fmt);
    return IMAGE_RANK_NV12;
  }
  return info->rank;
}

VpcPixelFormat FormatConfig::GetPixelFmt(uint32_t fmt, uint32_t plane) const {
  // OVRA_CALL_SITE is expanded here and not inside VpcFact, so a default line is attributed to the
  // lookup that was called. A plane the format lacks gives the same value as the fallback, but
  // without a log line.
  return VpcFact(OVRA_CALL_SITE, fmt, Fact::kPixelFormat, VPC_PIXEL_FMT_IDEL,
                 [plane](const VpcFmtInfo& info) { return info.pixelFmt[PlaneIndex(plane)]; });
}

uint32_t FormatConfig::GetDu(uint32_t fmt, uint32_t plane) const {
  return VpcFact(OVRA_CALL_SITE, fmt, Fact::kDu, kDefaultDu,
                 [plane](const VpcFmtInfo& info) { return info.du[PlaneIndex(plane)]; });
}

uint32_t FormatConfig::GetPixelStep(uint32_t fmt, uint32_t direction) const {
  // Any direction other than kWidthStep means height. VPC format 1 has steps 2 and 1, so its
  // chroma is halved across but not down.
  return VpcFact(OVRA_CALL_SITE, fmt, Fact::kStep, kDefaultStep,
                 [direction](const VpcFmtInfo& info) { return info.pixelStep[direction == kWidthStep ? 0 : 1]; });
}

UvDownCoeff FormatConfig::GetUvDownCoeff(uint32_t fmt) const {
  return VpcFact(OVRA_CALL_SITE, fmt, Fact::kCoeff, kUvAverage,
                 [](const VpcFmtInfo& info) { return info.uvDownCoeff; });
}

bool FormatConfig::GetUvupEn(uint32_t fmt) const {
  // The flag is false only for VPC formats 4 and 20, the two whose width step is 4.
  return VpcFact(OVRA_CALL_SITE, fmt, Fact::kUvupEn, false, [](const VpcFmtInfo& info) { return info.uvupEn; });
}

Swap FormatConfig::GetSwapCfg(uint32_t fmt) const {
  // The swap depends on the rank alone. An unknown picture format is logged by GetImgFmtRank and
  // continues with the NV12 rank, so it normally still finds a row here.
  const SwapRow* row = FindRow(kSwaps, GetImgFmtRank(fmt));
  if (row == nullptr) {
    LogDefault(OVRA_CALL_SITE, Fact::kSwap, fmt);
    return kDefaultSwap;
  }
  return row->swap;
}

uint32_t FormatConfig::GetLineSize(uint32_t width, uint32_t fmt, uint32_t plane) const {
  // The result counts elements, not bytes: a 1920 wide line of VPC format 0 has 960 two-byte
  // chroma elements. The division rounds down, so a width of 1921 gives 960 as well. Plane 0 needs
  // no lookup and logs nothing for an unknown format.
  return plane == 0 ? width : width / GetPixelStep(fmt, kWidthStep);
}

uint32_t FormatConfig::GetFrameHeight(uint32_t height, uint32_t fmt, uint32_t plane) const {
  // Rounds down like the width. With 1080 lines, VPC format 0 has 540 chroma lines and VPC format
  // 1 all 1080.
  return plane == 0 ? height : height / GetPixelStep(fmt, kHeightStep);
}

uint32_t FormatConfig::GetStride(uint32_t widthStride, uint32_t fmt, uint32_t plane) const {
  if (plane == 0) return widthStride;
  // The row is read once, so that an unknown picture format logs one line,
  // not one per fact read. Without a row the plane counts as missing.
  const VpcFmtInfo* info = VpcInfoOf(fmt);
  if (info == nullptr) return 0;
  // Stride mode 1 marks the formats with three equal planes (32 to 42), where the stride of the
  // first plane holds for the others too.
  if (info->strideMode == 1) return widthStride;
  // With a stride of 1920, plane 1 gets 1920 * 2 / 2 = 1920 in VPC format 0, 1920 * 1 / 2 = 960 in
  // format 16 and 1920 * 2 / 1 = 3840 in format 2. A packed format has no such plane, so its
  // 0-byte element gives 0. The product is formed in 32 bits and has to fit there.
  return widthStride * ElementBytes(info->pixelFmt[PlaneIndex(plane)]) / info->pixelStep[0];
}

uint32_t FormatConfig::GetOffset(uint32_t x, uint32_t fmt, uint32_t plane) const {
  const VpcFmtInfo* info = VpcInfoOf(fmt);
  if (info == nullptr) return 0;
  const uint32_t bytes = x * ElementBytes(info->pixelFmt[PlaneIndex(plane)]);
  // Plane 0 is not divided by the step, as its element size already counts per pixel: x = 100
  // gives 200 in VPC format 48, although its step is 2. In the other planes the multiplication
  // comes first, so that x = 3 in plane 1 of format 0 gives 3 * 2 / 2 = 3 and not 2.
  return plane == 0 ? bytes : bytes / info->pixelStep[0];
}

// The offset of the pixel just past the line is the line's length in bytes: width 1921 in picture
// format 12, with 3 bytes a pixel, gives 5763. No alignment is added.
uint32_t FormatConfig::CalcWidthStride(uint32_t width, uint32_t fmt) const { return GetOffset(width, fmt, 0); }

uint32_t FormatConfig::CalcHeightStride(uint32_t height, uint32_t fmt) const {
  // Where chroma is halved vertically, an odd height is rounded up to even so that the last luma
  // line still has its chroma line: 1081 becomes 1082. Height steps in the table are 1 or 2, so
  // other formats keep their height.
  return GetPixelStep(fmt, kHeightStep) == 2 ? height + (height & 1U) : height;
}

}  // namespace Vpc
}  // namespace Ovra
