// The hardware configuration of one step of the vision pipeline (VPC) of the
// TarnV2 and PellV2 chip editions.
//
// A vision TLV list creates one builder with CreateVpcCfgBuilder and reuses
// it for every step: the executor fills the record through the setters
// below, then VpcTlvNodeBuilder copies its payloads (VpcCfgPayload.h) into
// one TLV node. Expected call order of one step: SetUserCsc (the executor
// base does it), SetDefaultVal, SetKernelFmt, SetPicInfo, optionally
// SetPipePreCropAccelerate, the virtual SetPipeProcess, then the block
// setters of the operation.
//
// Values persist between the steps of one list until a later step
// overwrites them. SetDefaultVal and PipeLineInit (run by SetPipeProcess)
// reset the defaults and every block enable, so that a block is sent only
// when the current step enabled it, with two carry-overs: a padding enable
// set by an earlier step stays set (only its widths are cleared, so the
// element is sent again with zero widths), and the channel cache stays on.
// Data behind a cleared enable keeps what an earlier step wrote.
//
// No setter validates or fails: the executors check pictures, regions and
// formats beforehand. Indexes of outputs (0 to 2), resize units and scalers
// (0 and 1) and read-count entries (0 to 4) beyond their range are ignored.
//
// The edition builders (VpcCfgBuilderTarnV2, VpcCfgBuilderPellV2) override
// the virtual slots; the executors rely on their order (slots 0 and 1 the
// destructors, 2 SetPipeProcess to 15 SetPipeYuvScale).
//
// Not thread-safe: a builder belongs to the thread that builds its list. The
// format tables, converters and the scaler table it reads are constant.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "CscInfo.h"
#include "FormatConfig.h"
#include "ResizeConfig.h"
#include "ScalerCoeffTable.h"
#include "VpcCfgPayload.h"
#include "base/PlatformInfo.h"
#include "ko_mpi_vpc.h"

namespace Ovra {
namespace Vpc {

// A value truncated toward zero to a 32-bit integer; values beyond the range
// saturate to it and NaN counts 0, so that every value converts defined.
// The builders and the executors convert fill colours and coefficients
// through it.
inline int32_t TruncateFill(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The same to a 64-bit integer (9223372036854775808.0 is 2^63).
inline int64_t TruncateFill64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

enum BitWidth : uint32_t { BIT_WIDTH_DEFAULT = 0 };
enum ReadType : uint32_t { READ_TYPE_DEFAULT = 1 };
enum ChannelOutType : uint32_t { CHANNEL_OUT_DEFAULT = 0 };
// Chroma up-sampling of a stage: off, on, or as the picture format says.
enum UvupMethod : uint32_t { UVUP_OFF = 0, UVUP_ON = 1, UVUP_BY_FORMAT = 2 };

constexpr uint32_t kVpcOutNum = 3;
constexpr uint32_t kVpcResizeNum = 2;
constexpr uint32_t kVpcPaddingNum = 2;
constexpr uint32_t kPlaneNum = 3;

// The read window of input 0: first and last column and row (inclusive).
struct VpcRoi {
  uint32_t hmin;
  uint32_t hmax;
  uint32_t vmin;
  uint32_t vmax;
  uint32_t width;
  uint32_t height;
};

// The payloads of one step, in the order of the record.
struct VpcCfgPayloads {
  Top top;
  Cvdr cvdr;
  ChnCtrl chnCtrl;
  PipeTop pipeTop;
  Swap in0Swap;
  uint8_t in0UvUp;
  Csc in0Csc;
  UvDown in0UvDown;
  Crop preCrop;
  Padding prePadding;
  Resize resize[kVpcResizeNum];
  YuvScale yuvScale[kVpcResizeNum];
  Crop postCrop;  // no setter fills it: always the disabled value
  Padding postPadding[kVpcPaddingNum];
  Flip flip;
  Mosaic mosaic;
  Rotate rotate;
  Cover cover;
  Osd osd;
  Histogram histogram;
  Lut lut;
  Blend blend;
  Hsv hsv;
  Filter filter;
  DataAug dataAug;
  Affine affine;
  Convert convert;
  OutConversion out[kVpcOutNum];  // only output 0's groups are sent
};

class VpcCfgBuilder {
 public:
  // A new builder of the chip edition: VpcCfgBuilderTarnV2 for chip type 5,
  // VpcCfgBuilderPellV2 for 7 and 8; empty, without a log line, for any other
  // type. An allocation failure logs "Make shared failed" and answers empty.
  static std::shared_ptr<VpcCfgBuilder> CreateVpcCfgBuilder(ovra::ChipType chipType);
  // Whether chip type `chipType` has a builder edition.
  static bool HasEdition(ovra::ChipType chipType);

  VpcCfgBuilder(const VpcCfgBuilder&) = delete;
  VpcCfgBuilder& operator=(const VpcCfgBuilder&) = delete;

  // ---- virtual slots, in the order the executors rely on -----------------
  virtual ~VpcCfgBuilder() = default;
  // The main pipeline of the step from the stored pictures and formats.
  virtual void SetPipeProcess() = 0;
  // Angle 0 turns 90 degrees, 1 turns 270 (PellV2 only).
  virtual void SetPipeRotate(uint32_t width, uint32_t height, uint32_t angle);
  // At most 8 cover regions, 8 OSD regions, 4 mosaic regions; surplus ones
  // are not stored (PellV2 only).
  virtual void SetPipeCover(const std::vector<CoverRegion>& regions, uint32_t width, uint32_t height);
  virtual void SetPipeOsd(const std::vector<OsdRegion>& regions, const uint32_t* colours, uint32_t width,
                          uint32_t height);
  virtual void SetPipeMosaic(const std::vector<ko_mosaic>& regions, uint32_t width, uint32_t height);
  // Padding in front of the scaler (TarnV2 only).
  virtual void SetPipePrePadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height);
  // Padding after the scaler; width and height of the picture it borders.
  virtual void SetPipePostPadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height,
                                  uint32_t index) = 0;
  // The data-augmentation blocks (TarnV2 only).
  virtual void SetPipeNormalize(const Normalize& normalize);
  virtual void SetPipeHsv(const Hsv& hsv);
  virtual void SetPipeClip(const VpcClip& clip);
  virtual void SetPipeEnhance(const Enhance& enhance);
  virtual void SetPipeContrast(const Contrast& contrast);
  virtual void SetPipeConvert();
  // YUV-scaler resize from (inWidth, inHeight) to the info's size, with
  // halving pre-scales in front where the ratio needs them. A ratio that no
  // Use* test accepts leaves scaler 0 off.
  virtual void SetPipeYuvScale(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight,
                               uint32_t ignored) = 0;

  // ---- creation and lifecycle --------------------------------------------
  // The defaults of a step; the colour-conversion setting is kept.
  void SetDefaultVal();
  // Every block off; the padding groups keep their enable bytes.
  void PipeLineInit();
  // The frame of one step: input 0 read, its conversions, output 0's
  // conversions and write.
  void SetPipeMainChnProcess();

  // ---- scalar setters ------------------------------------------------------
  void SetKernelFmt(VpcPictureFormat fmt);
  void SetChannelOut(ChannelOutType type);
  void SetBitWidth(BitWidth width);
  void SetReadType(ReadType type);
  // ORs the bits into the error mask.
  void SetErrMask(uint32_t bits);
  void SetVpcStart();
  void SetPipeIntMerge(uint32_t value);

  // ---- pictures and window ---------------------------------------------------
  // Stores the pictures and makes the whole source the read window; with
  // count != 0 also up to two sub-channel destinations, and route word A 7.
  void SetPicInfo(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, const ko_vpc_pic_info* subDst,
                  uint32_t count);
  // The read window from a crop region, widened and aligned to the source
  // format's pixel steps when accelerate is set.
  void SetPipePreCropAccelerate(const ko_vpc_crop_region& crop, bool accelerate);
  // The pre-crop window relative to the read window.
  void SetPipePreCrop(const ko_vpc_crop_region& crop);
  uint32_t EnlargeMinEdge(uint32_t start) const;
  uint32_t EnlargeMaxEdge(uint32_t length, uint32_t limit, uint32_t start) const;
  void SetPipeTop();
  void SetPipeTopIn1(const ko_vpc_pic_info& pic);
  void SetPipeOutPicSize(uint32_t width, uint16_t height, uint32_t output);

  // ---- read ports ----------------------------------------------------------------
  void SetPipeCvdrIn0Rd();
  void SetPipeCvdrIn0RdPort0(const uint32_t strides[kPlaneNum], uint32_t unused);
  void SetPipeCvdrIn0RdPort1(const uint32_t strides[kPlaneNum], uint32_t unused);
  void SetPipeCvdrIn0RdPort2(const uint32_t strides[kPlaneNum], uint32_t unused);
  // One port reading plane 0 of a whole picture; its reverse byte is kept.
  void SetPipeCvdrVpRdSingle(const ko_vpc_pic_info& pic, uint32_t port);
  void SetPipeCvdrIn1Rd(const ko_vpc_pic_info& pic, uint32_t port);
  // Nothing when a blend of a type other than 0 is configured.
  void SetPipeCvdrIn2Rd(const ko_vpc_pic_info& pic, uint32_t port);
  // Layer 1 on port 3, then the alpha layer on port 6 (SetPipeBlend first).
  void SetPipeBlendCvdrInRd(const ko_vpc_pic_info& in1, const ko_vpc_pic_info& in2);
  // Read ports 0 to 2 all read plane 0 of the source.
  void SetPipeCopyChannelValue();
  void SetPipeCvdrIn0RdCopy1ChnTo3Chn();
  void SetPipeCvdrIn0RdPortCopy1ChnTo3Chn(const uint32_t* strides, uint32_t unused, uint32_t port);
  // Byte 2 of read-count entry `entry`.
  void SetPipeCvdrRdNr(uint8_t entry, uint8_t value);

  // ---- write ports -----------------------------------------------------------------
  // The write ports of an output, writing at (left, top) of its destination.
  void SetPipePaste(uint32_t top, uint32_t left, uint32_t width, uint32_t output);
  void SetPipeCvdrWrPort0(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                          uint32_t output);
  void SetPipeCvdrWrPort1(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                          uint32_t output);
  void SetPipeCvdrWrPort2(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                          uint32_t output);
  void SetPipeCvdrWr();
  // Output 0 writes nothing.
  void SetVlcWrIDEL();

  // ---- conversions -------------------------------------------------------------------
  void SetPipeIn0Swap(bool on);
  void SetPipeOutSwap(bool on, uint32_t output);
  void DirectSetPipeOutSwap(uint32_t pattern, uint32_t output);
  void SetPipeIn0UvUp(UvupMethod method);
  void SetPipeOutUvUp(UvupMethod method, uint32_t output);
  void SetUserCsc(const CscInfo& info);
  void SetPipeIn0Csc();
  void SetPipeOutCsc(uint32_t output);
  // Alpha of output 0 when its VPC format is 65; otherwise nothing.
  void SetPipeCscAlpha(uint32_t alpha);
  // With coefficients: copies the first count (at most 6), enable kept;
  // null: the source format's filter, enabled.
  void SetPipeIn0UvDown(const uint32_t* coefficients, uint32_t count);
  void SetPipeOutUvDown(bool on, uint32_t output);

  // ---- processing blocks (VpcCfgBuilderBlocks.cpp) -----------------------------
  // The unit is enabled only when the sizes differ; interpolation 3 that
  // enlarges either direction drops to 0 with a warning.
  void SetPipeResize(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight, uint32_t unit);
  // One stripe; enables the unit even for equal sizes.
  void SetPipeResizeSplit(const SplitPara& para, uint32_t unit);
  void SetPipeXflip(uint8_t mode, uint32_t width, uint32_t height);
  // Re-derives input 0's read ports and output 0's write ports.
  void SetPipeYflip(uint8_t mode);
  void SetPipeBlend(ko_vpc_blending_type type, uint32_t position, const ko_vpc_pic_info& overlay,
                    const ko_vpc_blending_add_weight_config& weights);
  void SetPipeHistogram(uint32_t size, uint64_t address, bool flag);
  void SetPipeLut(ko_vpc_lut_remap table, uint32_t first, uint32_t second);
  void SetPipeFilter(const Filter& filter);
  void SetPipeAffine(const Affine& affine, bool mode);
  void SetChannelCache(uint32_t value);
  // Scaler-choice tests: whether each direction's output lies within the
  // factor range of one scaler pass after 0, 1, 2 or 3 halvings.
  bool Use1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  bool Use1PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  bool Use2PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  bool Use3PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  // The scaler-table row of a step (input / output with 16 fraction bits).
  const ScalerCoeffRow* SearchScalerPara(uint32_t step) const;
  bool GetHalfLineMode(uint64_t step, uint32_t width) const;

  // ---- reading the record ------------------------------------------------------------
  const VpcCfgPayloads& Payloads() const { return cfg_; }
  const VpcRoi& Roi() const { return roi_; }
  const ko_vpc_pic_info& SrcPic() const { return srcPic_; }
  const ko_vpc_pic_info& DstPic(uint32_t output) const { return dstPic_[output < kVpcOutNum ? output : 0]; }
  const CscInfo& UserCsc() const { return cscInfo_; }

 protected:
  // Zeroes the whole record (payloads and working fields).
  VpcCfgBuilder();

  // Route word A of a step with sub-channel destinations.
  static constexpr uint32_t kSubChnRouteA = 7;

  // The packed 8-bit fill colour of a constant border into fill words 2 and
  // 5: the first three fill values truncated to integers (clamped to the
  // 32-bit range, NaN as 0), value 0 in bits 16 to 23, 1 in bits 8 to 15, 2 in
  // bits 0 to 7.
  static void FillPackedColour(Padding& padding, const ko_vpc_scalar& fill);
  // Enable, border type, widths and size of a padding group.
  static void FillPadding(Padding& padding, const ko_vpc_make_border_info& info, uint32_t width, uint32_t height);
  // Function type, align mode and rounding control of `mode`, and the sizes
  // of a resize unit; its enable is the caller's.
  void FillResize(Resize& unit, ResizeMode mode, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                  uint32_t outHeight) const;
  // Byte offset of row `row` of plane `plane` from the picture address, for
  // planes stored one after the other (plane 0 of heightStride rows, then
  // plane 1 of heightStride / heightStep rows, then plane 2), in 64 bits: a
  // picture may pass 4 GiB.
  static uint64_t PlaneRowOffset(uint32_t plane, uint32_t row, const uint32_t strides[kPlaneNum],
                                 uint32_t heightStride, uint32_t heightStep);
  // How a YUV-scaler resize is spread: 0 one scaler pass (Use1YuvScale), 1 to
  // 3 the halving pre-scales in front of it (the first Use*PreScale1YuvScale
  // test that holds), kNoYuvScalePlan when no test holds.
  static constexpr uint32_t kNoYuvScalePlan = 4;
  uint32_t YuvScalePlan(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const;
  // Vertical flip that reverses the read ports (mode not 0) or the write
  // ports (mode 0).
  bool FlipsRead() const;
  bool FlipsWrite() const;

  VpcCfgPayloads cfg_;
  const FormatConfig* fmtCfg_;
  ResizeConfig resizeCfg_;
  ko_vpc_pic_info srcPic_;
  ko_vpc_pic_info dstPic_[kVpcOutNum];
  VpcRoi roi_;
  CscInfo cscInfo_;

 private:
  // Plane `plane` of input 0 from the read window into read port `plane`.
  void SetPipeCvdrIn0RdPort(const uint32_t strides[kPlaneNum], uint32_t plane);
  // Plane `plane` of destination `output` into its write port.
  void SetPipeCvdrWrPort(uint32_t top, uint32_t left, uint32_t width, const uint32_t strides[kPlaneNum],
                         uint32_t output, uint32_t plane);
  // The colour-conversion stage from `src` to `dst` VPC format.
  void SetPipeCsc(Csc& csc, VpcPictureFormat src, VpcPictureFormat dst);
};

}  // namespace Vpc
}  // namespace Ovra
