// The vision configuration builder of the PellV2 edition (chip types 7 and 8).
//
// Adds to the shared pipeline rotation, cover regions, on-screen display,
// mosaic, two sub-channel outputs (configured when SetPicInfo was given the
// sub-channel pictures, route word A 7), and a YUV scaler fed by a chain of
// up to two pre-scaling resize units and a second, bilinear scaler. Steps
// carry 20 fraction bits with the low 4 bits cleared, and the coefficients
// are sent doubled. The data-augmentation slots keep the base's empty bodies.
//
// Not thread-safe, as VpcCfgBuilder.
#pragma once

#include "VpcCfgBuilder.h"

namespace Ovra {
namespace Vpc {

class VpcCfgBuilderPellV2 : public VpcCfgBuilder {
 public:
  VpcCfgBuilderPellV2() = default;
  ~VpcCfgBuilderPellV2() override = default;

  // The main channel; then outputs 1 and 2 when route word A is 7.
  void SetPipeProcess() override;
  // Rotation of the whole source picture into destination 0.
  void SetPipeRotate(uint32_t width, uint32_t height, uint32_t angle) override;
  void SetPipeCover(const std::vector<CoverRegion>& regions, uint32_t width, uint32_t height) override;
  // `colours` holds 16 words (null leaves the colour words as they were).
  void SetPipeOsd(const std::vector<OsdRegion>& regions, const uint32_t* colours, uint32_t width,
                  uint32_t height) override;
  // All regions of one call share the first region's block size.
  void SetPipeMosaic(const std::vector<ko_mosaic>& regions, uint32_t width, uint32_t height) override;
  // Post-padding group `index` (0 or 1; only group 0 is sent); a constant
  // border carries the packed 8-bit colour.
  void SetPipePostPadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height,
                          uint32_t index) override;
  void SetPipeYuvScale(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight,
                       uint32_t ignored) override;

  // Conversions and write ports of outputs 1 and 2.
  void SetPipeSubChnProcess();
  // Top sizes and VPC formats of outputs 1 and 2.
  void SetSubChnPipeTop();
  // Rotate addresses and strides of the whole source, and of destination 0.
  void SetSrcPicAddrAndStride();
  void SetDstPicAddrAndStride();
  // Row of `step` (16 fraction bits) spread over the three coefficient
  // regions, then normalised.
  void GetScalePara(uint32_t step, YuvScalerPara& para) const;
  // Doubles every word (16-bit two's complement); 255 becomes 511.
  void NormalizeCoeff(YuvScalerPara& para) const;
  // Fixed halving coefficients, already doubled.
  void GetYuvBilinearPara(YuvScalerPara& para) const;
  // One scaler from the input to the output size; a direction of equal
  // sizes is bypassed.
  void ConfigYuvScale(YuvScale& scale, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight,
                      bool bilinear) const;
  // A resize unit halving both sizes.
  void ConfigResizeAsPreScale(Resize& unit, ResizeMode mode, uint32_t inWidth, uint32_t inHeight);

 private:
  // Addresses and strides of the planes of a whole picture.
  void SetRotatePlanes(const ko_vpc_pic_info& pic, uint32_t (&addrHigh)[kPlaneNum], uint32_t (&addrLow)[kPlaneNum],
                       uint32_t (&stride)[kPlaneNum]) const;
};

}  // namespace Vpc
}  // namespace Ovra
