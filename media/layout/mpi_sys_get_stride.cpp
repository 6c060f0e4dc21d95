/*
 * Computes the strides and buffer size a picture needs in each media module's layout, driven by
 * constant tables rather than by code per module. Each check_and_calculate function hands its
 * LayoutRule to CheckAndCalculate, which has SelectRow pick the row for the chip, tests format,
 * width and height in that order, and then lets calculate_buffer_size fill the result. The request
 * check and the evenness check stand apart: the module rules do not call them, so a caller runs
 * them itself. The pointers passed in must not be null.
 */
#include "layout/mpi_sys_get_stride.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "layout/layout_refusal.h"

namespace ovra {
namespace {

constexpr int32_t kIllegalParam = static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
constexpr int32_t kNotSupport = static_cast<int32_t>(ERR_SYS_NOT_SUPPORT);

// The caller's format as its 32 bits: any value may arrive (negative ones
// too), and most lie outside the values of the enumeration.
uint32_t FormatBits(const ko_img_base_info* base) {
  // A negative format such as -1 becomes 4294967295 here, which lies above the last index of every
  // format table and is therefore refused by the module rules.
  uint32_t bits = 0;
  static_assert(sizeof(base->format) == sizeof(bits), "ko_pixel_format is 32-bit");
  std::memcpy(&bits, &base->format, sizeof(bits));
  return bits;
}

// ---------------------------------------------------------------------------
// Request check and evenness check.

constexpr uint32_t kMinModNum = 1;
constexpr uint32_t kMaxModNum = 7;
constexpr int32_t kMaxFormat = 9999;

// Applies to the formats first to last, both ends included. The ranges in the table do not
// overlap, so the first match settles the answer.
struct EvennessRule {
  uint32_t first;
  uint32_t last;
  bool width;
  bool height;
  const char* reason;
};

// Formats not listed have no evenness demand. Format 1 with width 641 is refused, while format
// 1000 with width 641 passes as long as its height is even.
constexpr EvennessRule kEvennessRules[] = {
    {1, 2, true, true, "should be even number when format is yuv420sp"},
    {3, 4, true, false, "should be even number when format is yuv422"},
    {7, 10, true, false, "should be even number when format is yuv422"},
    {1000, 1001, false, true, "should be even number when format is yuv440sp"},
};

// ---------------------------------------------------------------------------
// Size kernel: one size family per group of formats.

struct SizeFamily {
  uint32_t first;
  uint32_t last;
  uint32_t strideFactor;   // width stride = factor x aligned width
  bool heightAligned;      // the height stride is aligned whatever the flag
  // The two numbers form a fraction of the plane size: 3/2 for formats 1 and 2, so strides of 128
  // x 64 give 12288 bytes.
  uint32_t sizeNumerator;  // size = stride x height stride x num / den
  uint32_t sizeDenominator;
};

// The runs do not overlap, so their order is free. Each format that a module table below accepts
// needs an entry here too; without one it would silently be sized with the default family, one
// byte a pixel.
constexpr SizeFamily kSizeFamilies[] = {
    {0, 0, 1, false, 1, 1},          {1, 2, 1, true, 3, 2},           {3, 4, 1, false, 2, 1},
    {1000, 1001, 1, false, 2, 1},    {5, 6, 1, false, 3, 1},          {22, 22, 1, false, 3, 1},
    {69, 70, 1, false, 3, 1},        {7, 10, 2, false, 1, 1},         {11, 13, 3, false, 1, 1},
    {58, 58, 3, false, 1, 1},        {14, 17, 4, false, 1, 1},        {138, 138, 4, false, 1, 1},
    {18, 19, 2, true, 3, 1},         {1006, 1007, 4, false, 3, 1},    {1012, 1013, 12, false, 1, 1},
};

// Formats no rule accepts never reach the kernel; they would be sized as grey.
constexpr SizeFamily kDefaultFamily = {0, 0, 1, false, 1, 1};

// The reference points into constants of static storage, so it stays valid after the call.
const SizeFamily& FamilyOf(uint32_t format) {
  for (const SizeFamily& family : kSizeFamilies) {
    if (format >= family.first && format <= family.last) return family;
  }
  return kDefaultFamily;
}

// Works for any alignment of at least 1, not just powers of two; 0 would divide by zero.
// AlignUp(100, 64) is 64 * (163 / 64) = 128, and AlignUp(128, 64) stays 128.
constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return alignment * ((value + alignment - 1) / alignment);
}

// All arithmetic in u32, as the layouts are defined (no product of the rules'
// ranges exceeds 2^32 - 1).
uint32_t FamilySize(const SizeFamily& family, uint32_t widthStride, uint32_t heightStride) {
  // Multiplies before dividing, because 3 / 2 taken first would truncate to 1. The largest product
  // is that of formats 1012 and 1013 at 16384 x 16384: 12 * 16384 * 16384 = 3221225472, which
  // still fits.
  return widthStride * heightStride * family.sizeNumerator / family.sizeDenominator;
}

// Writes the strides and the size and leaves the rest of the record alone. It trusts width, height
// and format to have passed the rule's checks. Format 1 at 100 x 50 with alignments 64 and 16
// gives strides 128 and 64 and 12288 bytes.
void calculate_buffer_size(uint32_t width, uint32_t height, uint32_t format, uint32_t widthAlign,
                           uint32_t heightAlign, ko_img_align_info* align, int32_t alignHeight) {
  const SizeFamily& family = FamilyOf(format);
  const uint32_t alignedWidth = AlignUp(width, widthAlign);
  const uint32_t alignedHeight = AlignUp(height, heightAlign);
  // The factor comes after the alignment, so the alignment counts pixels, not bytes: format 12 at
  // width 100 with alignment 64 gives 3 * 128 = 384, not 320.
  const uint32_t widthStride = family.strideFactor * alignedWidth;
  // A row's height alignment has no effect on most families unless its flag is 1. With alignment 2
  // and flag 0, height 51 stays 51 for format 0 but becomes 52 for format 18.
  const uint32_t heightStride = (family.heightAligned || alignHeight == 1) ? alignedHeight : height;
  align->width_stride = widthStride;
  align->height_stride = heightStride;
  align->img_buf_size = FamilySize(family, widthStride, heightStride);
}

// ---------------------------------------------------------------------------
// Per-module rules.

// Which chip bits take a format: a run of formats and its 4-bit mask.
struct FormatMaskRun {
  uint32_t first;
  uint32_t last;
  // Each bit stands for the table rows that carry it as chipBit. What a bit selects depends on the
  // rule, so the mask must be read together with that rule's rows.
  uint8_t mask;
};

struct FormatTable {
  const FormatMaskRun* runs;
  size_t count;
  // Only chooses the refusal text: a format above it gets beyondTable, one at or below it without
  // a matching bit gets notOnChip.
  uint32_t lastIndex;
};

// Taking the array by reference lets the compiler count the runs. The table keeps a pointer to the
// array, which must therefore have static storage, as the arrays below do.
template <size_t N>
constexpr FormatTable MakeFormatTable(const FormatMaskRun (&runs)[N], uint32_t lastIndex) {
  return FormatTable{runs, N, lastIndex};
}

// Answers 0 for a format in a gap between runs, so no chip bit can match it and the caller refuses
// it.
uint8_t MaskOf(const FormatTable& table, uint32_t format) {
  for (size_t i = 0; i < table.count; ++i) {
    if (format >= table.runs[i].first && format <= table.runs[i].last) return table.runs[i].mask;
  }
  return 0;
}

// Shared by the vpc and ovra rules. In both, 0xC admits chip types 5, 7 and 8, and 0x4 admits chip
// type 5 alone.
constexpr FormatMaskRun kVpcFormats[] = {
    {0, 17, 0xF},    {22, 22, 0xC},       {58, 58, 0xC},       {69, 70, 0xC},
    {138, 138, 0x4}, {1000, 1001, 0xF},   {1006, 1007, 0x4},   {1012, 1013, 0x4},
};
// Mask 0xD leaves out bit 2, which in the vdec rule belongs to chip type 2; that chip thus refuses
// formats 12 and 13.
constexpr FormatMaskRun kVdecFormats[] = {{1, 2, 0xF}, {12, 13, 0xD}, {18, 19, 0xF}};
constexpr FormatMaskRun kJpegdFormats[] = {{0, 6, 0xF}, {1000, 1001, 0xF}};
constexpr FormatMaskRun kJpegeFormats[] = {{1, 2, 0xF}, {7, 10, 0xF}};
constexpr FormatMaskRun kVencFormats[] = {{1, 2, 0xF}};
constexpr FormatMaskRun kPngdFormats[] = {{12, 12, 0xF}, {16, 16, 0xF}};

constexpr FormatTable kVpcTable = MakeFormatTable(kVpcFormats, 1015);
constexpr FormatTable kVdecTable = MakeFormatTable(kVdecFormats, 19);
constexpr FormatTable kJpegdTable = MakeFormatTable(kJpegdFormats, 1001);
// The last index may lie beyond the last run: format 15 is within the jpege table, matches no run
// and is refused with the notOnChip text.
constexpr FormatTable kJpegeTable = MakeFormatTable(kJpegeFormats, 17);
constexpr FormatTable kVencTable = MakeFormatTable(kVencFormats, 17);
constexpr FormatTable kPngdTable = MakeFormatTable(kPngdFormats, 17);

// The row of a rule table that a chip type (and, on chip type 2, the sub-type)
// selects.
enum ChipRow : uint32_t {
  // The values index LayoutRule::rows, so their order must match the order of the rows in every
  // rule below.
  kRowPellV1A,      // chip type 2 (any sub-type unless the rule tells them apart)
  kRowPellV1ASub2,  // chip type 2, sub-type 2 (vision and generic rules)
  kRowPellV1B,      // chip type 4
  kRowTarnV2,       // chip type 5
  kRowPellV2A,      // chip type 7
  kRowPellV2B,      // chip type 8
  // Sizes the rows array and so has to stay last.
  kRowCount,
};

struct ChipRowOf {
  uint32_t chipType;
  ChipRow row;
};

// kRowPellV1ASub2 has no entry because SelectRow reaches it through the sub-type query instead.
constexpr ChipRowOf kChipRows[] = {
    {kChipPellV1A, kRowPellV1A}, {kChipPellV1B, kRowPellV1B}, {kChipTarnV2, kRowTarnV2},
    {kChipPellV2A, kRowPellV2A}, {kChipPellV2B, kRowPellV2B},
};

constexpr uint32_t kSubTypeVlxB = 2;

struct Range {
  uint32_t min;
  uint32_t max;
};

struct LayoutRow {
  uint8_t chipBit;  // 0: the edition lacks the module
  Range width;
  Range height;
  // Both alignments must be at least 1, since AlignUp divides by them.
  uint32_t widthAlign;
  uint32_t heightAlign;
  int32_t alignHeight;  // the kernel's align-height flag
  bool strideFloor32;
};

// SelectRow refuses this row by its zero chip bit, so its empty ranges are never tested.
constexpr LayoutRow kMissing = {0, {0, 0}, {0, 0}, 1, 1, 0, false};

struct LayoutRule {
  const char* name;
  // Must be set in any rule that holds a kMissing row, since it is then logged as a string; the
  // rules that leave it null have a chip bit in all rows.
  const char* missing;  // message of an edition without the module
  // When false, chip type 2 uses its first row without asking for the sub-type. The rules that do
  // so give both rows the same values.
  bool asksSubType;
  FormatTable formats;
  const char* beyondTable;
  const char* notOnChip;
  // This and heightReason are format strings that receive the row's minimum and maximum, so each
  // needs exactly two %u.
  const char* widthReason;
  const char* heightReason;
  LayoutRow rows[kRowCount];
};

constexpr bool kFloor = true;
constexpr bool kNoFloor = false;

// clang-format off
constexpr LayoutRule kVpcRule = {
    "check_and_calculate_vpc_buffer_size", nullptr, true, kVpcTable,
    " is not supported for vpc", " is not supported for vpc", " should be in [%u, %u]", "should be in [%u, %u]",
    {
        /* 2      */ {1, {10, 8192},  {6, 8192},  16, 2, 0, kFloor},
        /* 2, sub 2 */ {2, {10, 8192}, {6, 8192},  1,  1, 0, kNoFloor},
        /* 4      */ {1, {10, 8192},  {6, 8192},  16, 2, 0, kFloor},
        /* 5      */ {4, {10, 16384}, {6, 16384}, 1,  1, 0, kNoFloor},
        /* 7      */ {8, {10, 16384}, {6, 16384}, 1,  1, 0, kNoFloor},
        /* 8      */ {8, {10, 16384}, {6, 16384}, 1,  1, 0, kNoFloor},
    }};

// The floor matters in the rows that align to 16: format 1 at 10 x 6 on chip type 4 gets stride
// 16, raised to 32, and 32 * 6 * 3 / 2 = 288 bytes. The rows for chip type 2 start at width 128
// and cannot fall below it.
constexpr LayoutRule kVdecRule = {
    "check_and_calculate_vdec_buffer_size", nullptr, false, kVdecTable,
    " is not supported for VDEC", " is not supported for vdec", " should be in [%u, %u]", "should be in [%u, %u]",
    {
        /* 2      */ {2, {128, 4096}, {128, 4096}, 64, 2, 0, kNoFloor},
        /* 2, sub 2 */ {2, {128, 4096}, {128, 4096}, 64, 2, 0, kNoFloor},
        /* 4      */ {1, {10, 4096},  {6, 4096},   16, 2, 0, kFloor},
        /* 5      */ {4, {10, 4096},  {6, 4096},   16, 2, 0, kFloor},
        /* 7      */ {8, {10, 8192},  {6, 8192},   16, 2, 0, kFloor},
        /* 8      */ {8, {10, 8192},  {6, 8192},   16, 2, 0, kFloor},
    }};

// The flag is 1 here, so the height stride is a multiple of 16 for all jpegd formats, not just for
// formats 1 and 2.
constexpr LayoutRule kJpegdRule = {
    "check_and_calculate_jpegd_buffer_size", "jpegd is not supported", false, kJpegdTable,
    " is not supported for JPEGD", " is not supported for jpegd", " should be in [%u, %u]", "should be [%u, %u]",
    {
        /* 2      */ kMissing,
        /* 2, sub 2 */ kMissing,
        /* 4      */ {1, {32, 8192},  {32, 8192},  64, 16, 1, kNoFloor},
        /* 5      */ {4, {32, 16384}, {32, 16384}, 64, 16, 1, kNoFloor},
        /* 7      */ {8, {32, 16384}, {32, 16384}, 64, 16, 1, kNoFloor},
        /* 8      */ kMissing,
    }};

// Height alignment 1 keeps the height stride equal to the height, even for formats 1 and 2. Format
// 7 at 100 x 50 gives 2 * 112 = 224 and 11200 bytes.
constexpr LayoutRule kJpegeRule = {
    "check_and_calculate_jpege_buffer_size", "jpege is not supported", false, kJpegeTable,
    " is not supported for JPEGE", " is not supported for jpege", " should be in [%u, %u]", "should be [%u, %u]",
    {
        /* 2      */ kMissing,
        /* 2, sub 2 */ kMissing,
        /* 4      */ {1, {32, 8192},  {32, 8192},  16, 1, 0, kNoFloor},
        /* 5      */ {4, {32, 8192},  {32, 8192},  16, 1, 0, kNoFloor},
        /* 7      */ {8, {32, 16384}, {32, 16384}, 16, 1, 0, kNoFloor},
        /* 8      */ kMissing,
    }};

constexpr LayoutRule kVencRule = {
    "check_and_calculate_venc_buffer_size", "venc is not supported", false, kVencTable,
    " is not supported for venc", " is not supported for venc", " should be in [%u, %u]", "should be in [%u, %u]",
    {
        /* 2      */ {1, {128, 4096}, {128, 4096}, 16, 1, 0, kNoFloor},
        /* 2, sub 2 */ {1, {128, 4096}, {128, 4096}, 16, 1, 0, kNoFloor},
        /* 4      */ {1, {128, 4096}, {128, 4096}, 16, 1, 0, kNoFloor},
        /* 5      */ kMissing,
        /* 7      */ {8, {114, 8192}, {114, 8192}, 16, 1, 0, kNoFloor},
        /* 8      */ {8, {114, 8192}, {114, 8192}, 16, 1, 0, kNoFloor},
    }};

// With both alignments 1 the rows are packed: width 100 gives stride 300 for format 12 and 400 for
// format 16.
constexpr LayoutRule kPngdRule = {
    "check_and_calculate_pngd_buffer_size", "pngd is not supported", false, kPngdTable,
    " is not supported for PNGD", " is not supported for pngd", " should be [%u, %u]", "should be [%u, %u]",
    {
        /* 2      */ kMissing,
        /* 2, sub 2 */ kMissing,
        /* 4      */ {1, {32, 4096}, {32, 4096}, 1, 1, 0, kNoFloor},
        /* 5      */ kMissing,
        /* 7      */ {8, {32, 4096}, {32, 4096}, 1, 1, 0, kNoFloor},
        /* 8      */ kMissing,
    }};

// Takes the same formats and sizes as the vpc rule but aligns the width to 64 and always aligns
// the height. A stride of at least 64 makes the floor needless.
constexpr LayoutRule kOvraRule = {
    "check_and_calculate_ovra_buffer_size", nullptr, true, kVpcTable,
    " is not supported for ovra", " is not supported for ovra", " should be in [%u, %u]", "should be in [%u, %u]",
    {
        /* 2      */ {1, {10, 8192},  {6, 8192},  64, 2,  1, kNoFloor},
        /* 2, sub 2 */ {2, {10, 8192}, {6, 8192},  64, 2,  1, kNoFloor},
        /* 4      */ {1, {10, 8192},  {6, 8192},  64, 16, 1, kNoFloor},
        /* 5      */ {4, {10, 16384}, {6, 16384}, 64, 16, 1, kNoFloor},
        /* 7      */ {8, {10, 16384}, {6, 16384}, 64, 16, 1, kNoFloor},
        /* 8      */ {8, {10, 16384}, {6, 16384}, 64, 16, 1, kNoFloor},
    }};
// clang-format on

constexpr uint32_t kStrideFloor = 32;

// The internal refusals' reports carry the rule's name with the file and line
// of the line they accompany.
log::CallSite ReportSite(const LayoutRule& rule, const log::CallSite& site) {
  return log::CallSite{site.file, site.line, rule.name};
}

// Logs an internal refusal, reports it as "EN9999" under the rule's name and
// answers 0xA0028008.
int32_t RefuseInternal(const LayoutRule& rule, const char* message, const log::CallSite& site) {
  OVRA_TLOGE_AT(site, "WRAP", "%s", message);
  OVRA_REPORT_INNER_ERR_AT(ReportSite(rule, site), "%s", message);
  return kNotSupport;
}

// Chooses the rule table's row for the chip edition at hand.
int32_t SelectRow(const LayoutRule& rule, const LayoutRow** row, const log::CallSite& site) {
  const uint32_t chipType = PlatformInfo::Instance().GetChipType();
  const ChipRowOf* found = nullptr;
  for (const ChipRowOf& entry : kChipRows) {
    if (entry.chipType == chipType) found = &entry;
  }
  // The chip is judged before the picture, so on an unknown chip even a bad format answers
  // kNotSupport.
  if (found == nullptr) return RefuseInternal(rule, "the interface is not supported", site);

  ChipRow index = found->row;
  // A failed query refuses the request instead of falling back to the first row, since the two
  // rows can differ in alignment, as they do for vpc.
  if (index == kRowPellV1A && rule.asksSubType) {
    uint32_t subType = 0;
    const int32_t ret = ko_mpi_sys_get_chip_type(&subType);
    if (ret != 0) {
      OVRA_TLOGE_AT(site, "WRAP", "get vlx chip type error, ret = %d", ret);
      OVRA_REPORT_INNER_ERR_AT(ReportSite(rule, site), "get vlx chip type error, ret = %d", ret);
      return kNotSupport;
    }
    if (subType == kSubTypeVlxB) index = kRowPellV1ASub2;
  }
  // Tested before the row is handed out, so CheckAndCalculate never sees a row without a chip bit.
  if (rule.rows[index].chipBit == 0) return RefuseInternal(rule, rule.missing, site);
  *row = &rule.rows[index];
  return 0;
}

bool InRange(uint32_t value, const Range& range) { return value >= range.min && value <= range.max; }

// `site` is the rule's own function, on whose behalf the refusals are made.
int32_t CheckAndCalculate(const LayoutRule& rule, const ko_img_base_info* base, ko_img_align_info* align,
                          const log::CallSite& site) {
  // Stops at the first refusal, so one call reports a single reason. The result record is not
  // touched before all checks have passed.
  const LayoutRow* row = nullptr;
  const int32_t ret = SelectRow(rule, &row, site);
  if (ret != 0) return ret;

  const uint32_t format = FormatBits(base);
  if (format > rule.formats.lastIndex) {
    RefuseInvalidValue(site, std::to_string(format), "input format", "%s", rule.beyondTable);
    return kIllegalParam;
  }
  // One common bit is enough: format 22 has mask 0xC, which meets chip bit 8 but not chip bit 1.
  if ((MaskOf(rule.formats, format) & row->chipBit) == 0) {
    RefuseInvalidValue(site, std::to_string(format), "input format", "%s", rule.notOnChip);
    return kIllegalParam;
  }
  if (!InRange(base->width, row->width)) {
    RefuseInvalidValue(site, std::to_string(base->width), "input width", rule.widthReason, row->width.min, row->width.max);
    return kIllegalParam;
  }
  if (!InRange(base->height, row->height)) {
    RefuseInvalidValue(site, std::to_string(base->height), "input height", rule.heightReason, row->height.min,
                       row->height.max);
    return kIllegalParam;
  }

  calculate_buffer_size(base->width, base->height, format, row->widthAlign, row->heightAlign, align,
                        row->alignHeight);
  // The size was computed from the narrower stride and has to be computed again. Format 0 at 10 x
  // 6 goes from 16 and 96 bytes to 32 and 192 bytes.
  if (row->strideFloor32 && align->width_stride < kStrideFloor) {
    align->width_stride = kStrideFloor;
    align->img_buf_size = FamilySize(FamilyOf(format), align->width_stride, align->height_stride);
  }
  return 0;
}

}  // namespace

int32_t image_info_para_check(uint32_t modNum, const ko_img_base_info* base, const ko_img_align_info* align) {
  if (modNum < kMinModNum || modNum > kMaxModNum) {
    RefuseInvalidValue(OVRA_CALL_SITE, std::to_string(modNum), "mod_num", "%s", "should be [1, 7]");
    return kIllegalParam;
  }
  // Read as signed, a negative format passes this test; the module rules refuse it later, when
  // they read the same bits as unsigned.
  const int32_t format = static_cast<int32_t>(FormatBits(base));
  if (format > kMaxFormat) {
    RefuseInvalidValue(OVRA_CALL_SITE, std::to_string(format), "input format", "%s", " is not supported");
    return kIllegalParam;
  }
  // The order of the test: first word of each record, then the second.
  const struct {
    uint64_t value;
    const char* param;
    uint32_t index;
  } reserved[] = {
      {base->reserved[0], "base_info.revserved value", 0},
      {align->reserved[0], "align_info.revserved value", 0},
      {base->reserved[1], "base_info.revserved value", 1},
      {align->reserved[1], "align_info.revserved value", 1},
  };
  // The first non-zero word ends the check, so if align word 0 and base word 1 are both set, the
  // align word is the one reported.
  for (const auto& word : reserved) {
    if (word.value != 0) {
      RefuseInvalidValue(OVRA_CALL_SITE, std::to_string(word.value), word.param, "number %u reserved value should be 0", word.index);
      return kIllegalParam;
    }
  }
  return 0;
}

int32_t check_yuv_format_width(const ko_img_base_info* base) {
  const uint32_t format = FormatBits(base);
  for (const EvennessRule& rule : kEvennessRules) {
    if (format < rule.first || format > rule.last) continue;
    // The width is tested first, so when both sides are odd only the width is reported.
    if (rule.width && base->width % 2 != 0) {
      RefuseInvalidValue(OVRA_CALL_SITE, std::to_string(base->width), "width", "%s", rule.reason);
      return kIllegalParam;
    }
    if (rule.height && base->height % 2 != 0) {
      RefuseInvalidValue(OVRA_CALL_SITE, std::to_string(base->height), "height", "%s", rule.reason);
      return kIllegalParam;
    }
    return 0;
  }
  return 0;
}

// The three fields move together, so best always describes one module's layout; the strides are
// not maximised one by one.
void KeepLargestLayout(const ko_img_align_info& candidate, ko_img_align_info& best) {
  if (candidate.img_buf_size <= best.img_buf_size) return;
  best.width_stride = candidate.width_stride;
  best.height_stride = candidate.height_stride;
  best.img_buf_size = candidate.img_buf_size;
}

// The call site is taken in each entry function and passed down, so that a refusal names the
// module's function and not the shared CheckAndCalculate.
int32_t check_and_calculate_vpc_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kVpcRule, base, align, OVRA_CALL_SITE);
}

int32_t check_and_calculate_venc_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kVencRule, base, align, OVRA_CALL_SITE);
}

int32_t check_and_calculate_vdec_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kVdecRule, base, align, OVRA_CALL_SITE);
}

int32_t check_and_calculate_jpege_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kJpegeRule, base, align, OVRA_CALL_SITE);
}

int32_t check_and_calculate_jpegd_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kJpegdRule, base, align, OVRA_CALL_SITE);
}

int32_t check_and_calculate_pngd_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kPngdRule, base, align, OVRA_CALL_SITE);
}

// The result can exceed the vpc one for the same picture: format 0 at 100 x 50 on chip type 7
// needs 128 * 64 = 8192 bytes here and 5000 there.
int32_t check_and_calculate_ovra_buffer_size(const ko_img_base_info* base, ko_img_align_info* align) {
  return CheckAndCalculate(kOvraRule, base, align, OVRA_CALL_SITE);
}

}  // namespace ovra
