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
// Owns its vectors and nothing else: pictures and regions are copies; the
// batch source array stays the caller's and must outlive the executor.
// Not thread-safe: it belongs to the thread that built it.
#pragma once

#include <cstdint>
#include <stack>
#include <vector>

#include "engine/VpcCfgPayload.h"
#include "engine/YuvScalerConfigurator.h"
#include "ko_mpi_vpc.h"
#include "vpc/OperatorExecutor.h"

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
  // The intermediate pictures of a multi-step YUV-scaler resize.
  void SetTmpPicAddr(uint64_t baseAddr, uint64_t stride, uint64_t count);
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
  bool AddBorderRegion(const ko_vpc_pic_info& src, const ko_vpc_crop_resize_border_region& region, bool reportType);
  // The walk of the single-source setters: dstPicNum_ = count, the source's
  // checks, then `addRegion`(region) for each region in order.
  template <typename Region, typename AddRegion>
  bool StoreRegions(const Region* regions, uint32_t count, const char* regionsParam, AddRegion&& addRegion);
  // The walk of both batch setters: per source its picture checks, then
  // `addRegion`(source, region) for each of its regions, whose global index
  // is mapped to the source; dstPicNum_ the regions so far after each source.
  template <typename Region, typename AddRegion>
  bool StoreBatch(const Region* regions, const uint32_t* regionCounts, uint32_t srcPicNum, const char* regionsParam,
                  AddRegion&& addRegion);
  // The resize rules of both paths; `forGraph` picks the graph limits.
  bool CheckResizeRules(const ovra::log::CallSite& site, const ko_vpc_resize_info& resize,
                        const ko_vpc_pic_info& dst, bool forGraph) const;
  // The picture checks of SetResizePara (info lines on failure), the resize
  // check, and the one region of mode 1.
  bool StoreResize(uint32_t interpolation, bool forGraph);
  // The source picture of step srcIdx: srcPicArray_[srcIdx] of a batch.
  const ko_vpc_pic_info& StepSrcPic(uint32_t srcIdx) const;

 protected:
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
