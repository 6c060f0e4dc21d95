// The round-view stitching executor. A stitching run makes one picture of
// four cameras: this executor's remap task writes each camera, through its
// lookup table, into its region of one of the channel's two middle pictures
// (cameras 0 and 2 the upper and lower half of middle picture 0, cameras 1
// and 3 the left and right half of middle picture 1); a blend task then mixes
// the two middle pictures by the channel's alpha table.
//
// The steps run in slot order: slot s holds camera 0, 2, 1, 3 for s = 0 to
// 3, and the pipeline map sends pipeline l to the slot of camera l, so that
// a batch of two groups runs (camera 0, camera 1) and (camera 2, camera 3).
//
// The table operations (CalcStitchMem, CheckRoundviewIpmTable,
// CalculateFixedWeight, TransferTable) serve the stitching set-up and use
// none of the executor's data; the set-up builds an executor with the
// default constructor to call them. TransferTable writes the four camera
// tables and the alpha table in place in device run mode and stages them
// through page-locked host memory (HostTableStaging) in host run mode.
//
// Every check logs and reports its own refusal and answers false (or the
// invalid-parameter code) at the first failing rule.
//
// Not thread-safe: an executor belongs to the thread that built it. The
// caller of TransferTable holds the channel's stitching lock.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/VpcChnlContext.h"

namespace Ovra {
namespace Vpc {

class Remapx4Executor : public OperatorExecutor {
 public:
  static constexpr uint32_t kSlots = 4;
  static constexpr uint32_t kMiddlePics = 2;
  // Limits of CheckResolutionLimit.
  static constexpr uint32_t kMinWidth = 10;
  static constexpr uint32_t kMaxWidth = 4096;
  static constexpr uint32_t kMinHeight = 6;
  static constexpr uint32_t kMaxHeight = 4096;
  // Every table word before the transfer, and where no entry writes it.
  static constexpr uint32_t kUnwrittenWord = 0x01000100;

  // Width, height and row step of one slot's output region.
  struct RegionPara {
    uint32_t width;
    uint32_t height;
    uint32_t offsetStep;
  };

  // The base's default form; every member zero.
  Remapx4Executor();
  ~Remapx4Executor() override;

  // Configures the step of slot `slot` (0 to 3; dstIndex is not read); a
  // slot beyond 3 configures nothing.
  void GenDrvCfg(Builder& builder, uint32_t slot, uint32_t dstIndex) override;

  // ---- the run ---------------------------------------------------------------
  // The camera pictures and tables in camera order, the two middle
  // pictures, the transform config and the row bytes of each camera's
  // region. Checks (CheckLutsPara, CheckCommonPara2D, which also runs the
  // source-picture checks on every camera, CheckChnStitchWorkspacePara),
  // then stores the slots, four pipelines and the pipeline map. False,
  // nothing stored, after a refusal; a null array is refused with "EN0003".
  bool SetRemapPara(const ko_vpc_pic_info* srcPics, uint32_t srcNum, const ko_vpc_pic_info* dstPics, uint32_t dstNum,
                    const ko_remap_lut* luts, const ko_transform_config& config, const uint32_t* lineBytes);
  // Formats 1, 2, 12 and 13 (what a stitching run may produce).
  bool CheckDestFormat(ko_pixel_format format) const;
  // Width in [10, 4096] (tested first), height in [6, 4096].
  bool CheckResolutionLimit(uint32_t width, uint32_t height) const;

  // ---- the set-up ---------------------------------------------------------------
  // Source size of every table from the IPM parameters, destination size W x
  // H/2 for cameras 0 and 2, W/2 x H for 1 and 3; the other fields stay. 0.
  uint32_t CalcStitchMem(ChnStitchWorkspace& ws, const ko_stiching_ipm_param& ipm) const;
  // 0, or 0xA0078003 after reporting the entry's first broken rule (camera
  // indexes, weights, non-negative coordinates; NaN breaks its rule).
  uint32_t CheckRoundviewIpmTable(ko_stiching_ipm_table entry) const;
  // The 8-bit weights of an entry's two cameras, sharing 256 as far as 8
  // bits allow.
  void CalculateFixedWeight(float weight1, float weight2, uint16_t* a1, uint16_t* a2) const;
  // Converts the IPM table (W x H entries from `ipm`) into the workspace's
  // four tables and its alpha table, which must have the sizes
  // CalcStitchMem and the vision processor gave them; the record itself is
  // not changed. 0; 0xA0078003 at the first refused entry, the rows before
  // it staying written (an entry whose camera, with a weight above 0, has
  // the pixel in another camera's region is refused; a pixel outside both
  // regions of its pair is skipped). In host run mode the staged tables are
  // copied also after a refusal (the alpha bytes not converted as zeros):
  // 0xA007800C when the host buffer cannot be allocated (nothing written),
  // 0xA0078015 when a copy fails; these codes win over a refusal.
  uint32_t TransferTable(const ChnStitchWorkspace& ws, const ko_stiching_ipm_param& ipm) const;

  // ---- reading the executor ----------------------------------------------------
  const ko_vpc_pic_info& StitchSrcPic(uint32_t slot) const { return stitchSrcPics_[slot % kSlots]; }
  const ko_vpc_pic_info& StitchDstPic(uint32_t slot) const { return stitchDstPics_[slot % kSlots]; }
  const Affine& AffinePara(uint32_t slot) const { return affineParas_[slot % kSlots]; }
  const RegionPara& Region(uint32_t slot) const { return regionParas_[slot % kSlots]; }

 protected:
  bool CheckLutsPara(const ko_remap_lut* luts, uint32_t interpolation) const;
  bool CheckCommonPara2D(const ko_vpc_pic_info* srcPics, uint32_t srcNum, const ko_vpc_pic_info* dstPics,
                         uint32_t dstNum) const;
  bool CheckChnStitchWorkspacePara(const ko_vpc_pic_info* srcPics, const ko_vpc_pic_info* dstPics,
                                   const ko_remap_lut* luts) const;
  // Slot `slot`'s region size and Affine record; `slotLuts` in slot order.
  void SetCommonPara2D(const ko_transform_config& config, uint32_t slot, const ko_remap_lut* slotLuts);
  // The output picture of slot `slot`'s step: its middle picture cut to the
  // slot's region.
  ko_vpc_pic_info StepOutPic(uint32_t slot) const;
  VpcPictureFormat GetAffineKernelFmt() const;
  void SetAffineRdDu(Builder& builder) const;
  uint32_t CalCacheControlMode() const;

 private:
  // Where TransferTable writes: the four tables (words each) and the alpha
  // table, in device memory or in the staging buffer.
  struct TableTargets {
    uint32_t* luts[kSlots];
    uint64_t words[kSlots];
    uint8_t* alpha;
  };
  // TransferTable's conversion into `out`; its refusals name `site`.
  uint32_t ConvertTables(const ovra::log::CallSite& site, const ChnStitchWorkspace& ws,
                         const ko_stiching_ipm_param& ipm, const TableTargets& out) const;

  ko_vpc_pic_info stitchSrcPics_[kSlots]{};
  ko_vpc_pic_info stitchDstPics_[kSlots]{};
  Affine affineParas_[kSlots]{};
  RegionPara regionParas_[kSlots]{};
};

}  // namespace Vpc
}  // namespace Ovra
