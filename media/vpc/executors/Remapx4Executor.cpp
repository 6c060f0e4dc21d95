/*
 * Remaps four camera pictures into two intermediate pictures through coordinate tables, and builds
 * those tables from a per-pixel stitching description. For a run, SetRemapPara checks everything,
 * reorders the cameras into slots and fills one affine record per slot; GenDrvCfg then programs
 * one slot per call from that stored state. For the set-up, CalcStitchMem sizes the tables and
 * TransferTable fills them and the alpha plane through ConvertTables, directly or by way of a
 * staging buffer. Cameras 0 and 2 share the first intermediate picture as upper and lower part,
 * cameras 1 and 3 the second as left and right part.
 */
#include "vpc/executors/Remapx4Executor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/AffineFields.h"
#include "vpc/executors/HostTableStaging.h"
#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kChipTarnV2 = 5;
constexpr uint32_t kChipPellV2 = 7;
constexpr uint32_t kChipPellV2Stitch = 8;
constexpr uint32_t kCameras = Remapx4Executor::kSlots;
constexpr uint32_t kMaxCamera = kCameras - 1;
// Camera of each slot, and slot of each camera (the same permutation).
constexpr uint32_t kSlotCamera[kCameras] = {0, 2, 1, 3};
constexpr uint32_t kUseTable = 0;
constexpr uint32_t kChannelOutAffine = 6;
constexpr uint32_t kReadTypeAffine = 2;
constexpr uint32_t kIntMergeAffine = 0x400000;
constexpr uint32_t kCacheModeStitch = 1;
// One entry is two 32-bit words, x then y.
constexpr uint32_t kTableEntryBytes = 8;
constexpr uint32_t kFillChannels = 3;
constexpr uint32_t kFixedOne = 256;
// Weights end up in single bytes, so the value 256 that stands for a full weight is stored as 255.
constexpr uint32_t kMaxFixedWeight = 255;
constexpr uint32_t kFmtNv12 = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
constexpr uint32_t kFmtNv21 = KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420;
constexpr uint32_t kDestFormats[] = {1, 2, 12, 13};

// Read-request counts of ports 1 and 3 by chip type.
struct ReadCounts {
  uint32_t chip;
  uint8_t count;
};
// A chip type without a row here keeps the read counts the builder already has.
constexpr ReadCounts kTableReadCounts[] = {{kChipTarnV2, 63}, {kChipPellV2, 31}, {kChipPellV2Stitch, 31}};
constexpr uint8_t kTableReadPorts[] = {1, 3};

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
int32_t SignedFmt(const ko_vpc_pic_info& pic) { return static_cast<int32_t>(pic.picture_format); }

// A float coordinate as the table's fixed-point integer and fraction: the
// integer part truncated (saturating beyond the 32-bit range), the fraction
// in 1/256 rounded half up, a fraction of 256 carried into the integer.
struct FixedCoord {
  int32_t integer;
  uint32_t fraction;
};
// Expects a coordinate that is not negative. 12.75 gives integer 12 and fraction 192; 3.999 gives
// a fraction of 256, which is carried and yields 4 and 0.
inline FixedCoord ToFixed(float c) {
  int64_t i = TruncateFill(static_cast<double>(c));
  const float part = static_cast<float>(kFixedOne) * (c - static_cast<float>(i));
  int64_t f = TruncateFill(static_cast<double>(part) + 0.5);
  if (f == kFixedOne) {
    ++i;
    f = 0;
  }
  // Holds the carried integer inside the 32-bit range, so a huge coordinate stays large and
  // positive and fails the caller's comparison with the source size.
  i = std::min<int64_t>(i, std::numeric_limits<int32_t>::max());
  return FixedCoord{static_cast<int32_t>(i), static_cast<uint32_t>(f)};
}
// The integer part sits above 8 fraction bits: 12.75 becomes 12 x 256 + 192 = 3264.
inline uint32_t Word(const FixedCoord& c) { return static_cast<uint32_t>(c.integer) * kFixedOne + c.fraction; }

// Which camera of a pair owns an output pixel.
enum class Owner { kThis, kOther, kNone };

// The output regions of the four cameras, from the workspace's table sizes:
// cameras 0 and 2 split the rows at the height of camera 0's table, cameras
// 1 and 3 the columns at the width of camera 1's table.
class CameraRegions {
 public:
  // For a 1920 x 1080 output, cameras 0 and 2 have tables of 1920 x 540 and cameras 1 and 3 of 960
  // x 1080, so the rows split at 540 and end at 1080, and the columns split at 960 and end at
  // 1920.
  explicit CameraRegions(const ChnStitchWorkspace& ws) {
    for (uint32_t k = 0; k < kCameras; ++k) {
      width_[k] = ws.luts[k].dest_pic_width;
      height_[k] = ws.luts[k].dest_pic_height;
      entries_[k] = ws.luts[k].lut_size / kTableEntryBytes;
    }
    // 64-bit bounds: the sums cannot wrap.
    splitRow_ = height_[0];
    endRow_ = static_cast<uint64_t>(height_[0]) + height_[2];
    splitCol_ = width_[1];
    endCol_ = static_cast<uint64_t>(width_[1]) + width_[3];
  }

  // Whether camera `k` owns (x, y); when it does, `entry` is the pixel's
  // entry in its table.
  Owner Find(uint32_t k, uint32_t x, uint32_t y, uint64_t& entry) const {
    // An even camera is decided by the row alone and an odd one by the column alone. kOther means
    // that the partner camera covers the pixel, which the caller refuses; kNone means that no
    // table entry exists for it, which the caller skips. With an output height of 1081 both even
    // tables have 540 rows, so row 1080 belongs to neither. `k` must be below 4, since it indexes
    // the arrays.
    uint32_t owner = 0;
    uint64_t row = y;
    uint64_t col = x;
    if ((k & 1) == 0) {
      if (y < splitRow_) {
        owner = 0;
      } else if (y < endRow_) {
        owner = 2;
        // Camera 2's table starts at row 0 of its own part, so output row 600 with a split at 540
        // is its row 60.
        row = y - splitRow_;
      } else {
        return Owner::kNone;
      }
    } else if (x < splitCol_) {
      owner = 1;
    } else if (x < endCol_) {
      owner = 3;
      col = x - splitCol_;
    } else {
      return Owner::kNone;
    }
    if (owner != k) return Owner::kOther;
    if (col >= width_[k] || row >= height_[k]) return Owner::kNone;
    entry = row * width_[k] + col;
    // The last test uses the table's byte size, so a table smaller than its width and height
    // suggest is not written past its end.
    return entry < entries_[k] ? Owner::kThis : Owner::kNone;
  }

 private:
  uint32_t width_[kCameras] = {};
  uint32_t height_[kCameras] = {};
  uint64_t entries_[kCameras] = {};
  uint64_t splitRow_ = 0;
  uint64_t endRow_ = 0;
  uint64_t splitCol_ = 0;
  uint64_t endCol_ = 0;
};

// The entry rules of CheckRoundviewIpmTable without their reports, for the
// transfer's pass over every entry.
inline bool EntryAccepted(const ko_stiching_ipm_table& e) {
  // These conditions must stay equal to those of CheckRoundviewIpmTable: ConvertTables refuses an
  // entry only when both functions reject it, so a rule present in just one of them would have no
  // effect. The comparisons are written so that NaN fails them.
  return e.pic1_index <= kMaxCamera && e.pic2_index <= kMaxCamera && e.weight1 >= 0.0f && e.weight1 <= 1.0f &&
         e.weight2 >= 0.0f && e.weight2 <= 1.0f && e.pic1_coordinates.x >= 0.0f && e.pic1_coordinates.y >= 0.0f &&
         e.pic2_coordinates.x >= 0.0f && e.pic2_coordinates.y >= 0.0f;
}

// Reports the pixel and returns the error code, so that the caller can leave with a single return
// statement.
uint32_t RefuseUncovered(const ovra::log::CallSite& site, uint32_t pic, uint32_t index, uint32_t x, uint32_t y) {
  (void)RefuseValue(site, ValueText::Unsigned(index), pic == 1 ? "Ipm table pic1_index" : "Ipm table pic2_index",
                    "pic %u index %u does not cover output pixel (%u, %u)\n", pic, index, x, y);
  return ovra::ERR_VPC_ILLEGAL_PARAM;
}

template <typename T>
T* PtrAt(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

}  // namespace

Remapx4Executor::Remapx4Executor() : OperatorExecutor() {}

Remapx4Executor::~Remapx4Executor() = default;

// ---- checks --------------------------------------------------------------------

bool Remapx4Executor::CheckResolutionLimit(uint32_t width, uint32_t height) const {
  // Both bounds are inclusive, and the width is reported first when both sides are out of range.
  if (width < kMinWidth || width > kMaxWidth) {
    return VPC_REFUSE(ValueText::Unsigned(width), "pic width", "set width = %u failed, its range should be [%u, %u]",
                      width, kMinWidth, kMaxWidth);
  }
  if (height < kMinHeight || height > kMaxHeight) {
    return VPC_REFUSE(ValueText::Unsigned(height), "pic height",
                      "set height = %u failed, its range should be [%u, %u]", height, kMinHeight, kMaxHeight);
  }
  return true;
}

bool Remapx4Executor::CheckDestFormat(ko_pixel_format format) const {
  const auto value = static_cast<uint32_t>(format);
  if (std::find(std::begin(kDestFormats), std::end(kDestFormats), value) != std::end(kDestFormats)) return true;
  const auto shown = static_cast<int32_t>(value);
  return VPC_REFUSE(ValueText::Signed(shown), "format", "dest pic format num %d should be [1,2] or [12, 13]\n", shown);
}

bool Remapx4Executor::CheckLutsPara(const ko_remap_lut* luts, uint32_t interpolation) const {
  // Only 0 and 1 are accepted; the value applies to all four tables, so it is tested once before
  // the loop.
  if (interpolation > 1) {
    return VPC_REFUSE(ValueText::Unsigned(interpolation), "interpolation",
                      "set interpolation = %u failed, its value should be 0 or 1", interpolation);
  }
  for (uint32_t k = 0; k < kCameras; ++k) {
    const ko_remap_lut& lut = luts[k];
    // Both size checks come before the byte size is computed, because the 32-bit product below
    // relies on their limits.
    if (!CheckResolutionLimit(lut.src_pic_width, lut.src_pic_height)) {
      OVRA_TLOGE_REPORT(kVpcTag, "Check luts[%u].src_pic_width = %u, luts[%u].src_pic_height = %u failed.", k,
                        lut.src_pic_width, k, lut.src_pic_height);
      return false;
    }
    if (!CheckResolutionLimit(lut.dest_pic_width, lut.dest_pic_height)) {
      OVRA_TLOGE_REPORT(kVpcTag, "Check luts[%u].dst_pic_width = %u, luts[%u].dst_pic_height = %u failed.", k,
                        lut.dest_pic_width, k, lut.dest_pic_height);
      return false;
    }
    // At most 4096 x 4096 x 8 after the limits: no wrap.
    const uint32_t need = lut.dest_pic_width * lut.dest_pic_height * kTableEntryBytes;
    // The size has to match exactly, not just suffice: a 1920 x 540 table must state 8,294,400
    // bytes.
    if (lut.lut_size != need) {
      return VPC_REFUSE(ValueText::Unsigned(lut.lut_size), "luts lut_size value",
                        "set luts[%u].lut_size = %u failed, its value should be %u", k, lut.lut_size, need);
    }
    if (lut.lut == 0) {
      char name[32] = {};
      (void)std::snprintf(name, sizeof(name), "luts[%u].lut", k);
      return VPC_REFUSE_NULL(name);
    }
    if (lut.reserved != 0) {
      const auto reserved = static_cast<unsigned long long>(lut.reserved);
      return VPC_REFUSE(ValueText::Wide(lut.reserved), "luts reserved value",
                        "set luts[%u].reserved = %llu failed, its value should be 0", k, reserved);
    }
  }
  return true;
}

bool Remapx4Executor::CheckCommonPara2D(const ko_vpc_pic_info* srcPics, uint32_t srcNum,
                                        const ko_vpc_pic_info* dstPics, uint32_t dstNum) const {
  // The count is tested before the loop because the loop reads four pictures whatever the caller
  // passed.
  if (srcNum != kCameras) {
    return VPC_REFUSE(ValueText::Unsigned(srcNum), "input pic num", "input pic num %u should be 4\n", srcNum);
  }
  for (uint32_t i = 0; i < kCameras; ++i) {
    const ko_vpc_pic_info& pic = srcPics[i];
    const uint32_t format = static_cast<uint32_t>(pic.picture_format);
    if (format != kFmtNv12 && format != kFmtNv21) {
      return VPC_REFUSE(ValueText::Signed(SignedFmt(pic)), "input pic format",
                        "input pic %u format num %d should be [1, 2]\n", i, SignedFmt(pic));
    }
    if (!CheckResolutionLimit(pic.picture_width, pic.picture_height)) {
      OVRA_TLOGE_REPORT(kVpcTag, "input pic %u resolution %u * %u, check resolution limit failed.\n", i,
                        pic.picture_width, pic.picture_height);
      return false;
    }
    // The remap reads the caller's picture: its address, strides and buffer
    // as every source picture's.
    if (!CheckSrcPicPara(pic)) {
      OVRA_TLOGE_REPORT(kVpcTag, "input pic %u check src pic para failed.\n", i);
      return false;
    }
  }
  // As with the sources, the count guards the indexing that follows.
  if (dstNum != kMiddlePics) {
    return VPC_REFUSE(ValueText::Unsigned(dstNum), "dstCount", "immediate pic num %u should be 2\n", dstNum);
  }
  for (uint32_t j = 0; j < kMiddlePics; ++j) {
    if (!CheckResolutionLimit(dstPics[j].picture_width, dstPics[j].picture_height)) {
      OVRA_TLOGE_REPORT(kVpcTag, "immediate pic %u resolution %u * %u, check resolution limit failed.\n", j,
                        dstPics[j].picture_width, dstPics[j].picture_height);
      return false;
    }
  }
  const uint32_t h0 = dstPics[0].picture_height;
  const uint32_t w0 = dstPics[0].picture_width;
  const uint32_t h1 = dstPics[1].picture_height;
  const uint32_t w1 = dstPics[1].picture_width;
  // Both intermediate pictures must have one size; CheckChnStitchWorkspacePara relies on this and
  // looks at the first one only.
  return PassRules(OVRA_CALL_SITE,
                   Rule("dstPics picture_height value", h0 == h1, ValueText::Unsigned(h0),
                        "dstPics[0] size (%u, %u) does not match dstPics[1] size (%u, %u)", h0, w0, h1, w1),
                   Rule("dstPics picture_width value", w0 == w1, ValueText::Unsigned(w0),
                        "dstPics[0] size (%u, %u) does not match dstPics[1] size(%u, %u)", h0, w0, h1, w1));
}

bool Remapx4Executor::CheckChnStitchWorkspacePara(const ko_vpc_pic_info* srcPics, const ko_vpc_pic_info* dstPics,
                                                  const ko_remap_lut* luts) const {
  // The first picture stands for both, since CheckCommonPara2D has already required equal sizes.
  const uint32_t midH = dstPics[0].picture_height;
  const uint32_t midW = dstPics[0].picture_width;
  for (uint32_t i = 0; i < kCameras; ++i) {
    const uint32_t h = srcPics[i].picture_height;
    const uint32_t w = srcPics[i].picture_width;
    const ko_remap_lut& lut = luts[i];
    // A source picture must have exactly the size its table was made for, whereas an intermediate
    // picture may be larger than a table's output, because each table fills just a part of it.
    const bool kept = PassRules(
        OVRA_CALL_SITE,
        Rule("srcPics picture_height value", h == lut.src_pic_height, ValueText::Unsigned(h),
             "srcPic[%u] size(%u, %u) does not match luts[%u] size(%u, %u)", i, h, w, i, lut.src_pic_width,
             lut.src_pic_height),
        Rule("srcPics picture_width value", w == lut.src_pic_width, ValueText::Unsigned(w),
             "srcPic [%u] size (%u, %u) does not match luts [%u] size (%u, %u)", i, h, w, i, lut.src_pic_width,
             lut.src_pic_height),
        Rule("dstPics picture_height value", midH >= lut.dest_pic_height, ValueText::Unsigned(midH),
             "dstPics size (%u, %u) does not match inLuts [%u] output size (%u, %u)", midH, midW, i,
             lut.dest_pic_height, lut.dest_pic_width),
        Rule("dstPics picture_width value", midW >= lut.dest_pic_width, ValueText::Unsigned(midW),
             "dstPics size (%u, %u) does not match inLuts [%u] output size (%u, %u)", midH, midW, i,
             lut.dest_pic_height, lut.dest_pic_width));
    if (!kept) return false;
  }
  return true;
}

// ---- the run's setter ----------------------------------------------------------------

bool Remapx4Executor::SetRemapPara(const ko_vpc_pic_info* srcPics, uint32_t srcNum, const ko_vpc_pic_info* dstPics,
                                   uint32_t dstNum, const ko_remap_lut* luts, const ko_transform_config& config,
                                   const uint32_t* lineBytes) {
  // The pointers are tested before any check reads through them. Each array is then read for its
  // full length, so luts and lineBytes need four elements.
  if (luts == nullptr) return VPC_REFUSE_NULL("luts");
  if (srcPics == nullptr) return VPC_REFUSE_NULL("srcPics");
  if (dstPics == nullptr) return VPC_REFUSE_NULL("dstPics");
  if (lineBytes == nullptr) return VPC_REFUSE_NULL("lineBytes");
  // The order matters: the last check indexes pictures whose counts the second one has verified.
  // No member is written before all three have passed, so a refusal leaves the state of an earlier
  // call as it was.
  if (!CheckLutsPara(luts, config.interpolation) || !CheckCommonPara2D(srcPics, srcNum, dstPics, dstNum) ||
      !CheckChnStitchWorkspacePara(srcPics, dstPics, luts)) {
    return false;
  }
  std::memset(affineParas_, 0, sizeof(affineParas_));
  ko_remap_lut slotLuts[kSlots] = {};
  for (uint32_t s = 0; s < kSlots; ++s) {
    // From here on everything is indexed by slot, while the caller's arrays stay indexed by
    // camera: slot 1 takes camera 2's picture, table and line bytes.
    const uint32_t camera = kSlotCamera[s];
    stitchSrcPics_[s] = srcPics[camera];
    // Slots 0 and 1 write to the first intermediate picture, slots 2 and 3 to the second.
    stitchDstPics_[s] = dstPics[s / kMiddlePics];
    slotLuts[s] = luts[camera];
    pipelineSrcMap_[s] = kSlotCamera[s];
    regionParas_[s].offsetStep = lineBytes[camera];
  }
  srcPicNum_ = kSlots;
  // Counts one destination per slot, although the four slots share two pictures.
  dstPicNum_ = kSlots;
  // A second loop is needed because slot geometry refers to other slots: StepOutPic reads slot 2's
  // step for slot 3 and slot 0's height for slot 1. All steps are stored by now, and the ascending
  // order sets slot 0's height in time.
  for (uint32_t s = 0; s < kSlots; ++s) SetCommonPara2D(config, s, slotLuts);
  return true;
}

// Derives the part of the intermediate picture that one slot writes, as a changed copy; the stored
// picture keeps its full size. Slots 0 and 1 narrow the height, slots 2 and 3 the width. The
// region of the slot, and for slots 1 and 3 that of the slot before it, must already be set.
ko_vpc_pic_info Remapx4Executor::StepOutPic(uint32_t slot) const {
  ko_vpc_pic_info pic = stitchDstPics_[slot];
  const RegionPara& region = regionParas_[slot];
  // 32-bit steps added to the 64-bit address.
  switch (slot) {
    case 0:
      pic.picture_height = region.height;
      break;
    case 1:
      // Slot 1 starts below slot 0's rows: with 540 rows and a step of 5760 bytes the address
      // moves by 3,110,400.
      pic.picture_address += static_cast<uint32_t>(regionParas_[0].height * region.offsetStep);
      pic.picture_height = region.height;
      break;
    case 2:
      pic.picture_width = region.width;
      break;
    default:
      // Slot 3 starts to the right of slot 2 on the same first row, so the address moves by slot
      // 2's step alone, without a row count.
      pic.picture_address += regionParas_[2].offsetStep;
      pic.picture_width = region.width;
      break;
  }
  return pic;
}

void Remapx4Executor::SetCommonPara2D(const ko_transform_config& config, uint32_t slot, const ko_remap_lut* slotLuts) {
  const ko_remap_lut& lut = slotLuts[slot];
  // The region has to be stored before StepOutPic is called, which reads it back for this slot.
  regionParas_[slot].width = lut.dest_pic_width;
  regionParas_[slot].height = lut.dest_pic_height;
  const ko_vpc_pic_info& src = stitchSrcPics_[slot];
  const ko_vpc_pic_info out = StepOutPic(slot);
  Affine& affine = affineParas_[slot];
  // The general fill runs first, so the padding and table fields assigned below stand whatever it
  // put there.
  FillAffine2D(affine, config, src,
               {lut.dest_pic_width, lut.dest_pic_height, out.picture_address,
                stitchDstPics_[slot].picture_width_stride});
  // The three fill values share one word, the first in the lowest byte: 16, 128, 128 become
  // 0x808010. Each is cut to its low 8 bits, so 300 would become 44.
  uint32_t packed = 0;
  for (uint32_t c = 0; c < kFillChannels; ++c) {
    packed |= (static_cast<uint32_t>(TruncateFill(config.scalar_value[c])) & 0xFFU) << (8 * c);
  }
  affine.padValue[0] = packed;
  affine.padValue[1] = 0;
  affine.padValue[2] = 0;
  // The source positions are read from the table at the address below instead of being computed
  // from a matrix.
  affine.useMatrix = kUseTable;
  affine.lutAddrLow = Low32(lut.lut);
  affine.lutAddrHigh = High32(lut.lut);
  // Table rows follow each other without padding: 1920 entries make a stride of 15,360 bytes.
  affine.lutStride = lut.dest_pic_width * kTableEntryBytes;
}

// ---- steps ----------------------------------------------------------------------------

VpcPictureFormat Remapx4Executor::GetAffineKernelFmt() const {
  // Slot 0's source format decides for all four slots, so every pass of a run uses the same kernel
  // format.
  const VpcPictureFormat code =
      FormatConfig::GetInstance().TransToVpcFmt(static_cast<uint32_t>(stitchSrcPics_[0].picture_format));
  const auto value = static_cast<uint32_t>(code);
  if (value == 0 || value == 1 || value == VPC_FMT_YUV444_PACKED) return VPC_FMT_YUV444_PACKED;
  if (value == VPC_FMT_YUV400) return VPC_FMT_YUV400;
  return VPC_FMT_RGB888_PACKED;
}

void Remapx4Executor::SetAffineRdDu(Builder& builder) const {
  // At most one row applies, and the search ends there; on chip type 5, for example, ports 1 and 3
  // both get 63.
  for (const ReadCounts& row : kTableReadCounts) {
    if (row.chip != chipType_) continue;
    for (uint8_t port : kTableReadPorts) builder->SetPipeCvdrRdNr(port, row.count);
    return;
  }
}

uint32_t Remapx4Executor::CalCacheControlMode() const { return kCacheModeStitch; }

// Programs one slot from the state that SetRemapPara left, so that call must have succeeded
// before. A null builder or a slot beyond the fourth is ignored without a report.
void Remapx4Executor::GenDrvCfg(Builder& builder, uint32_t slot, uint32_t dstIndex) {
  (void)dstIndex;
  if (!builder || slot >= kSlots) return;
  // The defaults go in first because the calls after them replace individual settings.
  builder->SetDefaultVal();
  builder->SetKernelFmt(GetAffineKernelFmt());
  builder->SetChannelOut(static_cast<ChannelOutType>(kChannelOutAffine));
  builder->SetReadType(static_cast<ReadType>(kReadTypeAffine));
  // The same derivation as in SetCommonPara2D, so the picture information and the affine record
  // name the same output address.
  const ko_vpc_pic_info out = StepOutPic(slot);
  builder->SetPicInfo(stitchSrcPics_[slot], out, nullptr, 0);
  builder->SetPipeProcess();
  builder->SetVlcWrIDEL();
  SetAffineRdDu(builder);
  builder->SetPipeAffine(affineParas_[slot], false);
  builder->SetChannelCache(CalCacheControlMode());
  builder->SetPipeIntMerge(kIntMergeAffine);
}

// ---- the set-up's table operations ------------------------------------------------------

uint32_t Remapx4Executor::CalcStitchMem(ChnStitchWorkspace& ws, const ko_stiching_ipm_param& ipm) const {
  // Even cameras get the full output width and half the height, odd ones half the width and the
  // full height. The halves are integer divisions, so an odd size leaves its last row or column to
  // no table. Only dimensions are set here; the table address and byte size are left alone.
  for (uint32_t k = 0; k < kCameras; ++k) {
    ko_remap_lut& lut = ws.luts[k];
    lut.src_pic_width = ipm.src_pic_width;
    lut.src_pic_height = ipm.src_pic_height;
    const bool even = (k & 1) == 0;
    lut.dest_pic_width = even ? ipm.dest_pic_width : ipm.dest_pic_width / 2;
    lut.dest_pic_height = even ? ipm.dest_pic_height / 2 : ipm.dest_pic_height;
  }
  return 0;
}

uint32_t Remapx4Executor::CheckRoundviewIpmTable(ko_stiching_ipm_table entry) const {
  // Each condition is tested before its refusal is formatted: this runs
  // once per output pixel.
  const float x1 = entry.pic1_coordinates.x;
  const float y1 = entry.pic1_coordinates.y;
  const float x2 = entry.pic2_coordinates.x;
  const float y2 = entry.pic2_coordinates.y;
  // NaN fails both comparisons and is refused like a value out of range.
  const auto inUnit = [](float w) { return w >= 0.0f && w <= 1.0f; };
  // The chain reports the first broken rule only, so one entry gives at most one refusal.
  bool kept = true;
  if (entry.pic1_index > kMaxCamera) {
    kept = VPC_REFUSE(ValueText::Unsigned(entry.pic1_index), "Ipm table pic1_index",
                      "pic 1 index %u should be in [0, 3]\n", entry.pic1_index);
  } else if (entry.pic2_index > kMaxCamera) {
    kept = VPC_REFUSE(ValueText::Unsigned(entry.pic2_index), "Ipm table pic2_index",
                      "pic 2 index %u should be in [0, 3]\n", entry.pic2_index);
  } else if (!inUnit(entry.weight1)) {
    const double w = entry.weight1;
    kept = VPC_REFUSE(ValueText::Fixed(w), "Ipm table weight1", "weight1 %f should be in [0, 1]\n", w);
  } else if (!inUnit(entry.weight2)) {
    const double w = entry.weight2;
    kept = VPC_REFUSE(ValueText::Fixed(w), "Ipm table weight2", "weight2 %f should be in [0, 1]\n", w);
  } else if (!(x1 >= 0.0f)) {
    kept = VPC_REFUSE(ValueText::Fixed(x1), "pic1 coordinates x", "pic1 coordinates x [%f] cannot be less than [0]\n",
                      static_cast<double>(x1));
  } else if (!(y1 >= 0.0f)) {
    kept = VPC_REFUSE(ValueText::Fixed(y1), "pic1 coordinates y", "pic1 coordinates y [%f] cannot be less than [0]\n",
                      static_cast<double>(y1));
  } else if (!(x2 >= 0.0f)) {
    kept = VPC_REFUSE(ValueText::Fixed(x2), "pic2 coordinates x", "pic2 coordinates x [%f] cannot be less than [0]\n",
                      static_cast<double>(x2));
  } else if (!(y2 >= 0.0f)) {
    kept = VPC_REFUSE(ValueText::Fixed(y2), "pic2 coordinates y", "pic2 coordinates y [%f] cannot be less than [0]\n",
                      static_cast<double>(y2));
  }
  return kept ? 0 : ovra::ERR_VPC_ILLEGAL_PARAM;
}

void Remapx4Executor::CalculateFixedWeight(float weight1, float weight2, uint16_t* a1, uint16_t* a2) const {
  const float eps = static_cast<float>(2.220446049250313e-16);
  int32_t first = 0;
  int32_t second = 0;
  // Without a first weight, the second camera gets the full 255 for any weight2 that is not
  // practically zero, even a small one.
  if (std::fabs(weight1) < eps) {
    second = std::fabs(weight2) < eps ? 0 : static_cast<int32_t>(kMaxFixedWeight);
  } else {
    first = TruncateFill(static_cast<double>(weight1 * static_cast<float>(kFixedOne)) + 0.5);
    second = std::fabs(weight2) < eps ? 0 : static_cast<int32_t>(kFixedOne) - first;
    // Reached when a tiny first weight rounds to 0, for example 0.001, which leaves a complement
    // of 256.
    if (second == static_cast<int32_t>(kFixedOne)) second = kMaxFixedWeight;
  }
  // This reduction has to follow the complement: taken earlier, a first weight of 1 would leave
  // 256 - 255 = 1 for the second camera.
  if (first == static_cast<int32_t>(kFixedOne)) first = kMaxFixedWeight;
  *a1 = static_cast<uint16_t>(first);
  *a2 = static_cast<uint16_t>(second);
}

// Walks the output pixels row by row, validates each entry, and writes its two source positions
// into the tables of the cameras it names and one blend byte into the alpha plane. It stops at the
// first bad entry, leaving what was converted until then in the targets.
uint32_t Remapx4Executor::ConvertTables(const ovra::log::CallSite& site, const ChnStitchWorkspace& ws,
                                        const ko_stiching_ipm_param& ipm, const TableTargets& out) const {
  // Entries that no output pixel addresses keep this marker, so all tables are filled before the
  // walk.
  for (uint32_t k = 0; k < kCameras; ++k) std::fill_n(out.luts[k], out.words[k], kUnwrittenWord);
  const uint32_t width = ipm.dest_pic_width;
  const uint32_t height = ipm.dest_pic_height;
  const uint32_t srcWidth = ipm.src_pic_width;
  const uint32_t srcHeight = ipm.src_pic_height;
  const CameraRegions regions(ws);
  const ko_stiching_ipm_table* entries = ipm.ipm_table_address;
  for (uint32_t y = 0; y < height; ++y) {
    // The row offset is computed in 64 bits, so a large picture cannot wrap the index.
    const ko_stiching_ipm_table* row = entries + static_cast<uint64_t>(y) * width;
    uint8_t* alphaRow = out.alpha + static_cast<uint64_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const ko_stiching_ipm_table& e = row[x];
      // The quick test runs on every entry; the reporting one runs only after it fails, to name
      // the broken rule.
      if (!EntryAccepted(e) && CheckRoundviewIpmTable(e) != 0) return ovra::ERR_VPC_ILLEGAL_PARAM;
      uint16_t a1 = 0;
      uint16_t a2 = 0;
      CalculateFixedWeight(e.weight1, e.weight2, &a1, &a2);
      const FixedCoord x1 = ToFixed(e.pic1_coordinates.x);
      const FixedCoord y1 = ToFixed(e.pic1_coordinates.y);
      // The test uses the rounded integer part, so 1919.999 in a source 1920 wide is carried to
      // 1920 and refused. It applies whatever the weight, even to a picture that contributes
      // nothing. The 64-bit comparison avoids mixing signed and unsigned values.
      if (x1.integer >= static_cast<int64_t>(srcWidth) || y1.integer >= static_cast<int64_t>(srcHeight)) {
        const bool badX = x1.integer >= static_cast<int64_t>(srcWidth);
        (void)RefuseValue(site, ValueText::Signed(badX ? x1.integer : y1.integer), badX ? "xInt1" : "yInt1",
                          "pic1 coordinates(%f, %f) cannot be large than (%u, %u)\n",
                          static_cast<double>(e.pic1_coordinates.x), static_cast<double>(e.pic1_coordinates.y),
                          srcWidth, srcHeight);
        return ovra::ERR_VPC_ILLEGAL_PARAM;
      }
      const FixedCoord x2 = ToFixed(e.pic2_coordinates.x);
      if (x2.integer >= static_cast<int64_t>(srcWidth)) {
        (void)RefuseValue(site, ValueText::Signed(x2.integer), "xInt2",
                          "pic2 coordinates x(%f) cannot be large than (%u)\n",
                          static_cast<double>(e.pic2_coordinates.x), srcWidth);
        return ovra::ERR_VPC_ILLEGAL_PARAM;
      }
      const FixedCoord y2 = ToFixed(e.pic2_coordinates.y);
      if (y2.integer >= static_cast<int64_t>(srcHeight)) {
        (void)RefuseValue(site, ValueText::Signed(y2.integer), "yInt2",
                          "pic2 coordinates y(%f) cannot be large than (%u)\n",
                          static_cast<double>(e.pic2_coordinates.y), srcHeight);
        return ovra::ERR_VPC_ILLEGAL_PARAM;
      }
      uint64_t n1 = 0;
      uint64_t n2 = 0;
      // A picture with weight 0 is not looked up, so its index need not cover the pixel and its
      // table is not touched.
      const Owner own1 = e.weight1 > 0.0f ? regions.Find(e.pic1_index, x, y, n1) : Owner::kNone;
      if (own1 == Owner::kOther) return RefuseUncovered(site, 1, e.pic1_index, x, y);
      const Owner own2 = e.weight2 > 0.0f ? regions.Find(e.pic2_index, x, y, n2) : Owner::kNone;
      if (own2 == Owner::kOther) return RefuseUncovered(site, 2, e.pic2_index, x, y);
      if (own1 == Owner::kThis) {
        // Entry n starts at word 2 x n, because each entry holds x and y.
        uint32_t* words = out.luts[e.pic1_index] + 2 * n1;
        words[0] = Word(x1);
        words[1] = Word(y1);
      }
      if (own2 == Owner::kThis) {
        uint32_t* words = out.luts[e.pic2_index] + 2 * n2;
        words[0] = Word(x2);
        words[1] = Word(y2);
      }
      // The byte is the weight of the even camera in the pair, the one drawn into the first
      // intermediate picture. Camera 1 at 0.25 with camera 2 at 0.75 gives 192, and so does the
      // reversed order. Camera 2 is tested before camera 0, and a2 remains when neither test nor
      // camera 0 in first place applies.
      uint16_t alpha = a2;
      if (e.pic1_index == 2) {
        alpha = a1;
      } else if (e.pic2_index == 2) {
        alpha = a2;
      } else if (e.pic1_index == 0) {
        alpha = a1;
      }
      // Nothing is lost in the cast, since CalculateFixedWeight returns at most 255.
      alphaRow[x] = static_cast<uint8_t>(alpha);
    }
  }
  return 0;
}

uint32_t Remapx4Executor::TransferTable(const ChnStitchWorkspace& ws, const ko_stiching_ipm_param& ipm) const {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  const uint64_t alphaBytes = static_cast<uint64_t>(ipm.dest_pic_width) * ipm.dest_pic_height;
  TableTargets targets{};
  // In run mode 0 the workspace addresses are written directly by this processor, so no staging
  // buffer or copy is needed.
  if (ovra::PlatformInfo::Instance().GetRunMode() == 0) {
    for (uint32_t k = 0; k < kCameras; ++k) {
      targets.luts[k] = PtrAt<uint32_t>(ws.luts[k].lut);
      // The limit for the marker fill is counted in 32-bit words, so the byte size is divided by
      // 4.
      targets.words[k] = ws.luts[k].lut_size / sizeof(uint32_t);
    }
    targets.alpha = PtrAt<uint8_t>(ws.alphaPic.picture_address);
    return ConvertTables(site, ws, ipm, targets);
  }
  // Host run mode: the tables are built in one staging buffer and copied,
  // also after a refused entry, so that the rows converted reach the device.
  std::vector<HostTableStaging::Region> regions;
  // The order is a contract with the callback below: the four tables come first and the alpha
  // plane last, at index kCameras.
  for (const ko_remap_lut& lut : ws.luts) regions.push_back({lut.lut, lut.lut_size});
  regions.push_back({ws.alphaPic.picture_address, alphaBytes});
  // Carries the conversion's result out of the callback, whose own outcome the copy status does
  // not express.
  uint32_t converted = 0;
  const HostTableStaging::Status status = HostTableStaging::CopyRegionsToDevice(
      site, regions, MEMCPY_HOST_TO_DEVICE, nullptr, [&](const std::vector<uint64_t>& hosts) {
        for (uint32_t k = 0; k < kCameras; ++k) {
          targets.luts[k] = PtrAt<uint32_t>(hosts[k]);
          targets.words[k] = ws.luts[k].lut_size / sizeof(uint32_t);
        }
        targets.alpha = PtrAt<uint8_t>(hosts[kCameras]);
        // The bytes after a refused entry go to the device as zeros.
        std::memset(targets.alpha, 0, static_cast<size_t>(alphaBytes));
        // A refusal is only recorded here, so the copy still goes ahead.
        converted = ConvertTables(site, ws, ipm, targets);
      });
  switch (status) {
    case HostTableStaging::Status::kCopied:
      // A completed copy does not mean valid entries, so the conversion's own code is returned, 0
      // or the refusal.
      return converted;
    case HostTableStaging::Status::kNoHostMemory:
      return ovra::ERR_VPC_NOMEM;
    default:
      return ovra::ERR_VPC_SYS_ERROR;
  }
}

}  // namespace Vpc
}  // namespace Ovra
