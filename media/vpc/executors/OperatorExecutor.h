// The base of the vision executors: one object per vision request that knows
// how many hardware pipeline steps the request takes and fills the edition
// configuration builder for each of them. The vision TLV list (VpcTlvlist)
// drives it: for a single task (task-group count 0) it asks GenCfg for every
// (source, destination) pair, source-major; for a batch task it has
// BuildTaskGroup split the outputs into groups and asks GenCfg (or, on the
// wide-picture graph path, GenDrvCfgHighRes) for every stripe of every output.
// The vision processor hands it the channel's colour-conversion setting
// (SetChnCscInfo) and workspaces (SetChnWorkspacePara) first.
//
// A derived class sets the counts in its constructor and setters: srcPicNum_
// (sources, or passes of a multi-pass operator), dstPicNum_ (outputs per
// source; a batch executor stores its total number of outputs, at most 256),
// stripeNums_ (the steps of each output of a batch, 256 entries of 1 at
// construction) and pipelineSrcMap_ (output index -> source index, filled for
// every output of a batch). The caller of a batch sets the task-group count
// after construction (at most 16 groups fit a TLV list). None of the counts
// may change while a list is built.
//
// The base also answers what every executor asks before it stores a request:
// the kernel format of a pair of pixel formats, the format families, and the
// picture, format and limit checks of the edition checker of the chip that
// runs (VpcTaskParaChecker::GetChecker). A check that refuses has logged and
// reported the refusal; on a chip type without an edition checker every
// check answers false with an internal-error report.
//
// Executors own no device memory: the pictures are copies, the batch source
// array stays the caller's and must outlive the executor.
//
// Not thread-safe: an executor belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/ovra_log.h"
#include "ko_mpi_vpc.h"
#include "vpc/config/CscInfo.h"
#include "vpc/config/VpcCfgBuilder.h"
#include "vpc/processor/ChnMemory.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace Ovra {
namespace Vpc {

class OperatorExecutor {
 public:
  using Builder = std::shared_ptr<VpcCfgBuilder>;

  // Outputs of a batch task that the stripe counts cover.
  static constexpr uint32_t kMaxBatchOutputs = 256;
  // Extra destinations of a multi-output resize.
  static constexpr uint32_t kExtraDstPicNum = 2;

  // The construction forms. Every form: one source (the batch form: the
  // given count), one destination per source, 256 stripe counts of 1, no
  // task groups, an all-zero colour-conversion setting, no workspaces and
  // the chip type of the platform record now; the pictures not named are
  // zero.
  OperatorExecutor();
  // A batch: the caller's source pictures (not copied, not owned).
  OperatorExecutor(const ko_vpc_pic_info** srcPicArray, uint32_t srcPicNum);
  OperatorExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  explicit OperatorExecutor(const ko_vpc_pic_info& srcPic);
  OperatorExecutor(const ko_vpc_3d_pic_info& src3dPic, const ko_vpc_3d_pic_info& dst3dPic);

  OperatorExecutor(const OperatorExecutor&) = delete;
  OperatorExecutor& operator=(const OperatorExecutor&) = delete;

  // ---- virtual slots; the processor and every derived class rely on this
  // order: 0 and 1 the destructors, 2 GetDstPicNum, 3 GetChnWorkspaceCount,
  // 4 GenDrvCfg, 5 GenDrvCfgHighRes. Do not insert or reorder. ------------
  virtual ~OperatorExecutor();
  // Destinations per source (a batch: outputs in all): dstPicNum_.
  virtual uint32_t GetDstPicNum() const;
  // Channel workspaces the operation needs: 1.
  virtual uint32_t GetChnWorkspaceCount();
  // Fills the builder for step (srcIdx, dstIdx); a batch passes the output
  // index as dstIdx.
  virtual void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) = 0;
  // Fills the builder for one stripe of a wide-picture output; the base
  // writes nothing.
  virtual void GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx);

  // Hands the colour-conversion setting to the builder, then GenDrvCfg.
  void GenCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx);
  // srcPicNum_ x GetDstPicNum (32-bit product).
  uint32_t GetPipelineNum() const;
  // Writes N / G into each of the G = TaskGroupNum() entries of `groupSizes`
  // and one more into the first N mod G of them (N = GetDstPicNum); the
  // array must hold G entries and G must not be 0.
  void BuildTaskGroup(uint32_t* groupSizes) const;
  void SetChnCscInfo(const CscInfo& csc) { cscInfo_ = csc; }
  void SetChnWorkspacePara(const std::vector<ChnWorkspace>& workspaces) { chnWorkspaces_ = workspaces; }

  // The 2-D picture that spans a whole volume: address, buffer size, width,
  // height and format copied, the least width stride of the format, and the
  // height as the height stride (odd heights included).
  void ConvertPicFrom3dTo2d(const ko_vpc_3d_pic_info& in, ko_vpc_pic_info& out) const;
  // Pass-through chroma filters: for a YUV source outside 4:4:4 the input
  // down-sampler coefficients 0, 0, 256, 0, 0, 0; always input up-sampling
  // off and output 0's down-sampler with its fixed coefficients, second
  // enable cleared. Nothing without a builder.
  void DisableUvFilter(Builder& builder, ko_pixel_format srcFmt) const;

  // ---- kernel formats and format families ------------------------------
  // The kernel of a source and destination format, by the first rule that
  // matches: a 4:0:0 source (GetYuv400KernelFmt), YUV to YUV 49, XRGB to
  // XRGB 65, 8-bit RGB to RGB or YUV 64 (info line "Kernel is
  // RGB888_PACKED"), YUV to 8-bit RGB 64, a floating-point RGB source 67, a
  // floating-point Y source 82, a floating-point destination 67. A pair no
  // rule matches is refused (param "dstFmt") and answered with 64.
  uint32_t GetUsualKernelFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  // 64 for a source other than 4:0:0; for 4:0:0 82 with a floating-point
  // destination, else 80.
  uint32_t GetYuv400KernelFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  // The edition checker's family predicates (no log).
  bool CheckYuvInAndYuvOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckYuvInAndRgbOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckRgbInAndRgbOrYuvOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckXrgbInAndXrgbOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckSrcYuvInExcludeYuv444(ko_pixel_format srcFmt) const;
  bool CheckRgbFpFormat(ko_pixel_format format) const;
  bool CheckYFpFormat(ko_pixel_format format) const;
  // The format pair of an operator that keeps the format: equal formats
  // (else "dstFmt" refused), an 8-bit operator format or (not in the U8
  // form) a floating-point one (else "srcFmt" refused).
  bool CheckOpSupportedFormat(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckOpSupportedFormatU8(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  // Whether the resize size differs from width x height.
  bool CheckNeedResize(const ko_vpc_resize_info& resize, uint32_t width, uint32_t height) const;

  // ---- checks of the edition checker, answered unchanged -----------------
  bool CheckSrcPicPara(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicPara(const ko_vpc_pic_info& pic) const;
  bool CheckSrcPicParaForGraph(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicParaForGraph(const ko_vpc_pic_info& pic) const;
  bool CheckOpCommonPara(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpCommonParaForGraph(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckOpResolutionLimit(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const;
  bool CheckFormatLimit(ko_pixel_format format, uint32_t width, uint32_t height) const;
  bool CheckCachePicFormat(ko_pixel_format format) const;
  bool CheckResizeInterpolation(uint32_t interpolation, InterfaceType type) const;
  bool CheckInterpolationType(uint32_t interpolation) const;
  bool CheckPaddingType(ko_vpc_bord_type borderType) const;
  bool CheckYuvScaleResolution(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  bool CheckYuvScaleFormat(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckAffinePicFormat(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) const;
  bool Check3dPicPara(const ko_vpc_3d_pic_info& pic) const;
  // Caller memory the device uses beyond the picture records, asked of the
  // driver in host run mode (VpcTaskParaChecker::CheckDeviceMemory).
  static bool CheckDeviceMemory(uint64_t address, uint64_t need);

  // ---- reading the executor -------------------------------------------------
  uint32_t SrcPicNum() const { return srcPicNum_; }
  // The member itself, which a batch build compares with the group count.
  uint32_t DstPicNum() const { return dstPicNum_; }
  uint32_t TaskGroupNum() const { return taskGroupNum_; }
  void SetTaskGroupNum(uint32_t groups) { taskGroupNum_ = groups; }
  // Steps of output `output` of a batch; false when the output lies beyond
  // the stripe counts.
  bool StripeNum(uint32_t output, uint32_t& stripes) const;
  // Source of output `output` of a batch; false when the map lacks it.
  bool PipelineSrc(uint32_t output, uint32_t& src) const;
  const std::map<uint32_t, uint32_t>& PipelineSrcMap() const { return pipelineSrcMap_; }
  const CscInfo& ChnCscInfo() const { return cscInfo_; }
  const std::vector<ChnWorkspace>& ChnWorkspaces() const { return chnWorkspaces_; }
  uint32_t ChipType() const { return chipType_; }
  const ko_vpc_pic_info* const* SrcPicArray() const { return srcPicArray_; }
  const ko_vpc_pic_info& SrcPic() const { return srcPic_; }
  const ko_vpc_pic_info& DstPic() const { return dstPic_; }
  const ko_vpc_pic_info& ExtraDstPic(uint32_t index) const { return extraDstPics_[index % kExtraDstPicNum]; }
  const ko_vpc_3d_pic_info& Src3dPic() const { return src3dPic_; }
  const ko_vpc_3d_pic_info& Dst3dPic() const { return dst3dPic_; }

 protected:
  const ko_vpc_pic_info** srcPicArray_ = nullptr;
  ko_vpc_pic_info srcPic_{};
  ko_vpc_pic_info dstPic_{};
  ko_vpc_pic_info extraDstPics_[kExtraDstPicNum]{};
  ko_vpc_3d_pic_info src3dPic_{};
  ko_vpc_3d_pic_info dst3dPic_{};
  uint32_t srcPicNum_ = 1;
  uint32_t dstPicNum_ = 1;
  std::vector<uint32_t> stripeNums_;
  uint32_t taskGroupNum_ = 0;
  std::map<uint32_t, uint32_t> pipelineSrcMap_;
  std::vector<ChnWorkspace> chnWorkspaces_;
  uint32_t chipType_;
  CscInfo cscInfo_{};

 private:
  // The edition checker of the running chip, or null after an internal-error
  // report naming `caller`.
  static const VpcTaskParaChecker* Checker(const char* caller);
  // Both CheckOpSupportedFormat forms; refusals name `site`.
  bool CheckOpFormatPair(const ovra::log::CallSite& site, ko_pixel_format srcFmt, ko_pixel_format dstFmt,
                         bool withFp) const;
};

}  // namespace Vpc
}  // namespace Ovra
