// CropResizePaddingPasteExecutor: the executor of the crop, resize,
// crop-and-resize, crop-resize-and-paste, crop-resize-and-make-border and
// copy-make-border requests, for one source with many output regions or (the
// batch constructor) several sources with regions each.
//
// A caller builds it on its stack, calls exactly one setter, which stores the
// request and checks it, and on true hands it to the vision processor. Every
// setter writes opMode_ first (the checks read it) and stops at the first
// check that refuses; the check has logged and reported the refusal, and the
// executor is left partly filled for its caller to discard. The setters
// append to the stored vectors and never clear them.
//
// Steps: a single task has one step per region (mode 1 and 5: one step);
// a batch task numbers the regions of all sources consecutively (source 0's
// first) and maps each output index to its source in pipelineSrcMap_.
// GenDrvCfg and the stages it calls neither check nor fail.
//
// Wide pictures (the graph setters ending in ForSplit, ForGraph and
// ForOpKernel): an output wider than one pipeline step writes (4096 columns)
// is cut into vertical stripes, stripeNums_[output] of them, each configured
// by GenDrvCfgHighRes as a step of its own; a stripe's geometry is computed
// afresh from the stored request for every call, so stripes may be
// configured in any order and repeatedly.
//
// YUV-scaler batches (first region of interpolation 5): every region becomes
// one to three consecutive scaler steps; a step that is not its region's
// last writes an intermediate picture in the caller's memory
// (SetTmpPicAddr), which the next step reads. The task is a single task of
// srcPicNum_ steps and one destination.
//
// Owns its vectors and nothing else: pictures and regions are copies; the
// batch source array stays the caller's and must outlive the executor.
// Not thread-safe: it belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <stack>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/config/YuvScalerConfigurator.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class CropResizePaddingPasteExecutor : public OperatorExecutor {
 public:
  // What the executor carries out; every setter writes it first.
  enum OpMode : uint32_t {
    OP_MODE_CROP = 0,
    OP_MODE_RESIZE = 1,
    OP_MODE_CROP_RESIZE = 2,
    OP_MODE_CROP_RESIZE_PASTE = 3,
    OP_MODE_CROP_RESIZE_BORDER = 4,
    OP_MODE_MAKE_BORDER = 5,
    OP_MODE_NONE = 6,  // constructed, no setter called yet
  };

  // Source only (crop, crop-resize, paste, crop-resize-make-border).
  explicit CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic);
  // Source and destination (resize, copy-make-border). SetResizeParaForGraph
  // may size the destination: the executor's copy and the caller's record,
  // which must outlive the executor.
  CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic, ko_vpc_pic_info& dstPic);
  // A batch over the caller's `srcPicNum` source pictures; `regionCounts` is
  // not read (the batch setters take the counts again).
  CropResizePaddingPasteExecutor(const ko_vpc_pic_info** srcPics, uint32_t srcPicNum, const uint32_t* regionCounts);
  ~CropResizePaddingPasteExecutor() override;

  // ---- setters of the normal paths: true when the request was stored -------
  // `count` regions of srcPic_, each crop written unscaled (mode 0).
  bool SetCropPara(const ko_vpc_crop_region_info* regions, uint32_t count);
  bool SetCropResizePara(const ko_vpc_crop_resize_region* regions, uint32_t count);
  bool SetCropResizePastePara(const ko_vpc_crop_resize_paste_region* regions, uint32_t count);
  // Each region's border is derived from its offsets and resize size; border
  // types above 1 are refused ("paddingPara border_type").
  bool SetCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions, uint32_t count);
  // The whole source resized to the destination.
  bool SetResizePara(uint32_t interpolation);
  // The graph form: a destination of width or height 0 is sized by fx and fy,
  // in the executor and in the caller's record (a size that is not a number
  // or beyond 32 bits becomes 0, which the graph checks refuse).
  bool SetResizeParaForGraph(double fx, double fy, uint32_t interpolation);
  // A border around the whole source (copy-make-border).
  bool SetPaddingPara(const ko_vpc_make_border_info& border);
  // `regionCounts[s]` regions per source s, all in one array, source 0's
  // first. No source: true, nothing stored.
  bool SetBatchCropResizePastePara(const ko_vpc_crop_resize_paste_region* regions, const uint32_t* regionCounts,
                                   uint32_t srcPicNum);
  // As the single-source form, but a border type above 1 is refused without
  // a report of its own.
  bool SetBatchCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions, const uint32_t* regionCounts,
                                     uint32_t srcPicNum);
  // The intermediate pictures of a multi-step YUV-scaler resize: the first
  // at `baseAddr`, the next `stride` bytes further; `count` is only stored.
  void SetTmpPicAddr(uint64_t baseAddr, uint64_t stride, uint64_t count);

  // ---- graph setters of wide outputs; `split` (out) tells whether any
  // output takes more than one stripe ------------------------------------
  // One crop of srcPic_, unscaled (mode 0); only the crop rules are checked
  // here. `split` is written on success.
  bool SetCropParaForSplit(const ko_vpc_crop_region_info& region, bool& split);
  // `count` (at most 256) crop-and-resize regions of srcPic_, each resized to
  // its whole destination (mode 2). `split` is written on success.
  bool SetBatchCropResizeParaForGraph(const ko_vpc_crop_resize_region* regions, uint32_t count, bool& split);
  // A border around the whole source into the destination (mode 5); `split`
  // is set before any check for a destination wider than 4096 and never
  // cleared (the caller starts it false).
  bool SetPaddingParaForOpKernel(const ko_vpc_make_border_info& border, bool& split);
  // Stripes of an output `outWidth` wide from `inWidth` columns: 1 up to
  // 4096 columns, else the larger of the input's and output's 4096-column
  // blocks (single-precision quotients), one more with `graphCrop`.
  uint32_t GetSplitTaskNum(uint32_t inWidth, uint32_t outWidth, bool graphCrop) const;
  // splitPara_ of stripe `stripe` of output `output` from a crop of
  // cropWidth x cropHeight at `ratio` input columns per output column.
  void CalResizePara(uint32_t cropWidth, uint32_t cropHeight, uint32_t output, uint32_t stripe, double ratio);
  // The crop of regions_[output]: the caller's crop moved and narrowed to
  // splitPara_'s input columns and rows.
  void CalCropPara(uint32_t output);
  // The columns of make-border stripe `stripe` from a source srcWidth wide
  // into a destination dstWidth wide (borderInfo_'s left border): the first
  // stripe carries the left border, the last the right border, and no
  // stripe but the last reaches past the source's last column.
  void CalSplitParaForPadding(uint32_t srcWidth, uint32_t dstWidth, uint32_t stripe);
  // Configures stripe `stripeIdx` of output `pipeIdx` (mode 5: the stripe
  // selects the entries); srcIdx is not read. Applies cscInfo_ itself.
  void GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx) override;

  // ---- the YUV-scaler batch ---------------------------------------------------
  // Checks every region as a YUV-scaler region and builds its steps; false
  // at the first refusal (also the planner's, and a region of several steps
  // without intermediate memory: "EN9999").
  bool SetYuvScalerPara(const ko_vpc_crop_resize_paste_region* regions, const uint32_t* regionCounts,
                        uint32_t srcPicNum);
  // The checks of SetYuvScalerPara alone (every source, then every region
  // as a YUV-scaler region), storing nothing: a caller that sizes memory for
  // the batch from its regions refuses a bad batch before it asks.
  bool CheckYuvScalerBatch(const ko_vpc_crop_resize_paste_region* regions, const uint32_t* regionCounts,
                           uint32_t srcPicNum);
  // Step `step` of `stepNum` of a region of `src` into `dst`: pops the
  // planner's next step and fills the picture the step reads and what it
  // writes (the last step: the caller's destination at the region's
  // offsets, with the least strides of its size and format).
  void CalYuvScalePara(uint32_t step, uint32_t stepNum, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                       const ko_vpc_crop_resize_border_region& region, ko_vpc_pic_info& stepSrc,
                       ko_vpc_crop_resize_border_region& stepRegion);
  // Configures scaler step `step`; the second index is not read.
  void GenYuvScalerDrvCfg(Builder& builder, uint32_t step, uint32_t unused);
  // Appends an all-zero border (the post-padding of modes 0 and 2).
  void FillPaddingDefaultPara();

  // ---- the checks of the requests (const; refusals logged and reported) ----
  bool CheckSrcResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckSrcPicParaAndResolution(const ko_vpc_pic_info& pic) const;
  bool CheckDstResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckDstPicParaAndResolution(const ko_vpc_pic_info& pic) const;
  bool CheckCropParaResolution(const ko_vpc_crop_region& crop) const;
  bool CheckCropRuleLimits(const ko_vpc_pic_info& src, const ko_vpc_crop_region& crop,
                           const ko_vpc_pic_info& dst) const;
  bool CheckCropPara(const ko_vpc_pic_info& src, const ko_vpc_crop_region& crop, const ko_vpc_pic_info& dst) const;
  bool CheckPrePaddingSupport(const ko_vpc_make_border_info& border) const;
  bool CheckPaddingPara(const ko_vpc_make_border_info& border, const ko_vpc_pic_info& dst, bool forGraph) const;
  bool CheckResizePara(const ko_vpc_resize_info& resize, const ko_vpc_pic_info& dst) const;
  bool CheckResizeParaForGraph(const ko_vpc_resize_info& resize, const ko_vpc_pic_info& dst) const;
  bool CheckPastePara(const ko_vpc_crop_resize_paste_region& region) const;
  bool CheckYuvScalerPara(const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region) const;

  // ---- configuration of one step --------------------------------------------
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;
  // Kernel, pictures, read window and crop, scaler, then paste (mode 3) or
  // post-padding of region dstIdx read from `pic`.
  void SetPicConfig(const ko_vpc_pic_info& pic, Builder& builder, uint32_t dstIdx);
  // The scaler of region dstIdx read from `pic`, with pass-through chroma
  // filters for an unscaled YUV-to-YUV step.
  void SetPipeResize(const ko_vpc_pic_info& pic, Builder& builder, uint32_t dstIdx) const;

  // ---- reading the executor -------------------------------------------------
  uint32_t GetOpMode() const { return opMode_; }
  const std::vector<ko_vpc_crop_resize_border_region>& Regions() const { return regions_; }
  const std::vector<ko_vpc_make_border_info>& Borders() const { return borders_; }
  uint64_t TmpPicBaseAddr() const { return tmpPicBaseAddr_; }
  uint64_t TmpPicStride() const { return tmpPicStride_; }
  uint64_t TmpPicNum() const { return tmpPicNum_; }
  bool UseYuvScaler() const { return useYuvScaler_; }
  const std::vector<ko_vpc_crop_region>& OrigCrops() const { return origCrops_; }
  const std::vector<double>& ScaleRatios() const { return scaleRatios_; }
  const std::vector<ko_vpc_pic_info>& PassSrcPics() const { return passSrcPics_; }
  const SplitPara& Split() const { return splitPara_; }

 private:
  // The border of a crop-resize-make-border region: top and left its
  // offsets, bottom and right what the resize leaves of the destination
  // (u32 arithmetic: no room wraps to a size the border checks refuse).
  static ko_vpc_make_border_info DeriveBorder(const ko_vpc_crop_resize_border_region& region);
  // A region entry of the leading fields of a paste region, border zero.
  static ko_vpc_crop_resize_border_region FromPaste(const ko_vpc_crop_resize_paste_region& region);
  // The region checks of one paste region against `src` (with
  // `checkYuvScale`, also the YUV-scaler format and ratio of interpolation 5)
  // and its storing.
  bool AddPasteRegion(const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region, bool checkYuvScale);
  // The region checks of one crop-resize-make-border region against `src`,
  // its storing, then the derived border's checks; `reportType` refuses a
  // border type above 1 with a report of its own.
  bool AddBorderRegion(const ovra::log::CallSite& site, const ko_vpc_pic_info& src,
                       const ko_vpc_crop_resize_border_region& region, bool reportType);
  // The walk of the single-source setters: dstPicNum_ = count, the source's
  // checks, then `addRegion`(region) for each region in order.
  template <typename Region, typename AddRegion>
  bool StoreRegions(const ovra::log::CallSite& site, const Region* regions, uint32_t count, const char* regionsParam,
                    AddRegion&& addRegion);
  // The walk of both batch setters: per source its picture checks, then
  // `addRegion`(source, region) for each of its regions, whose global index
  // is mapped to the source; dstPicNum_ the regions so far after each source.
  template <typename Region, typename AddRegion>
  bool StoreBatch(const ovra::log::CallSite& site, const Region* regions, const uint32_t* regionCounts,
                  uint32_t srcPicNum, const char* regionsParam, AddRegion&& addRegion);
  // The resize rules of both paths; `forGraph` picks the graph limits.
  bool CheckResizeRules(const ovra::log::CallSite& site, const ko_vpc_resize_info& resize,
                        const ko_vpc_pic_info& dst, bool forGraph) const;
  // The picture checks of SetResizePara (info lines on failure), the resize
  // check, and the one region of mode 1.
  bool StoreResize(const ovra::log::CallSite& site, uint32_t interpolation, bool forGraph);
  // The source picture of step srcIdx: srcPicArray_[srcIdx] of a batch.
  const ko_vpc_pic_info& StepSrcPic(uint32_t srcIdx) const;
  // Whether GenDrvCfgHighRes has the entries of (output, stripe); logs it
  // when not.
  bool HasStripe(uint32_t output, uint32_t stripe) const;
  // The stripe stages of a crop or crop-and-resize output, and of a
  // make-border stripe.
  void GenCropStripe(Builder& builder, uint32_t output, uint32_t stripe);
  void GenBorderStripe(Builder& builder, uint32_t stripe);

 protected:
  // The steps of one checked region of `src` (the planner's plan, its
  // intermediate pictures and destination); false when the planner refuses
  // or a region of several steps has no intermediate memory.
  bool AddYuvScalerRegion(const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region);

  // The members of the request, in their order. scaleRatios_ to splitPara_
  // (borders_ aside) serve the graph split setters, passSrcPics_ to
  // useYuvScaler_ the YUV-scaler path.
  uint32_t opMode_ = OP_MODE_NONE;
  std::vector<ko_vpc_crop_resize_border_region> regions_;
  std::vector<double> scaleRatios_;
  std::vector<ko_vpc_crop_region> origCrops_;
  ko_vpc_make_border_info borderInfo_{};
  std::vector<ko_vpc_make_border_info> borders_;
  SplitPara splitPara_{};
  std::vector<ko_vpc_pic_info> passSrcPics_;
  std::stack<ResizeUnit> resizeSteps_;
  uint64_t tmpPicBaseAddr_ = 0;
  uint64_t tmpPicNum_ = 0;
  uint64_t tmpPicStride_ = 0;
  ko_vpc_pic_info lastOutPic_{};
  bool useYuvScaler_ = false;
  // The caller's destination record of the source-and-destination form.
  ko_vpc_pic_info* dstRecord_ = nullptr;
};

}  // namespace Vpc
}  // namespace Ovra
