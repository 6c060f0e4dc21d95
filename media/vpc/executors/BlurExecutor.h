// BlurExecutor: the executor of the neighbourhood operations of the filter
// block: box blur, Gaussian blur, median blur, erode, dilate and the 2-D
// filter of a kernel of up to 5 x 5 coefficients. The setter that is called
// decides the operation.
//
// A caller builds it on its stack with the request's source and destination,
// calls exactly one setter (for the Gaussian blur first CheckGaussianParam or
// CheckGaussianParamForGraph, and SetGaussianParam only when that passed),
// and on true hands it to the vision processor. A setter that refuses has
// logged and reported the refusal and stored nothing. Erode and dilate run
// one pass per iteration (pass 0 source to destination, later passes the
// destination in place); every other operation one pass.
//
// The coefficient forms differ by edition: TarnV2 (chip type 5) receives the
// grid, scale and delta as floats, PellV2 (7 and 8) as integers after the
// fixed-point conversion, which GenDrvCfg runs on copies, so that every step
// sends the same record.
//
// Owns its vectors and nothing else. Not thread-safe: it belongs to the
// thread that built it.
#pragma once

#include <cstdint>
#include <vector>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/ExecutorPasses.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

// The filter a request describes.
struct FilterOpsPara {
  bool isSeparable;      // Gaussian: a horizontal and a vertical 1-D kernel
  bool useFilterCoef;    // a weighted sum over the coefficients
  bool isFloatKernel;    // floating-point samples: the Gaussian kernel unrounded
  uint32_t filterClass;  // 0 linear, 1 rank
  uint32_t linearType;   // 0 user 2-D filter, 2 box blur, 5 Gaussian blur
  uint32_t rankType;     // 0 median, 1 erode, 2 dilate
  uint32_t filterMode;   // 6 for box and Gaussian blur, else 0
  uint32_t kernelWidth;
  uint32_t kernelHeight;
  uint32_t srcHeight;
  uint32_t srcWidth;
  uint32_t dstHeight;
  uint32_t dstWidth;
  uint32_t borderType;
  double padValue0[3];  // fill colour of border type 0, channels 0 to 2
  double padValue1[3];  // the same again
};

class BlurExecutor : public OperatorExecutor {
 public:
  static constexpr uint32_t kCoefNum = 25;

  BlurExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~BlurExecutor() override;

  // ---- setters: true when the request was stored --------------------------
  // Box blur; iterations other than 1 are refused first ("blur iterations").
  bool SetBlurParam(const ko_blur_param& param);
  bool SetErodeParam(const ko_blur_param& param);
  bool SetDilateParam(const ko_blur_param& param);
  bool SetMedianParam(const ko_median_blur_param& param);
  bool SetFilter2DParam(const ko_filter_2d_param& param);
  // Runs no check; kernel sizes other than 1, 3 and 5 write no kernel.
  void SetGaussianParam(const ko_gaussian_blur_param& param);

  // ---- checks (const; refusals logged and reported) ------------------------
  // The pictures: the operator formats (8-bit only with `u8`), the operator
  // limits and equal sizes, the source, the destination.
  bool CheckUserPara(bool u8) const;
  bool CheckBlurPara(const ko_blur_param& param) const;
  bool CheckMedianBlurPara(const ko_median_blur_param& param) const;
  // On PellV2 also refuses a fractional kernel whose window sums to 0, which
  // the fixed-point conversion would divide by ("kernel").
  bool CheckFilter2DPara(const ko_filter_2d_param& param) const;
  bool CheckGaussianParam(const ko_gaussian_blur_param& param) const;
  bool CheckGaussianParamForGraph(const ko_gaussian_blur_param& param) const;
  bool CheckKernelSize(uint32_t width, uint32_t height) const;
  // Types 0 and 1; with type 0 every scalar value in [0, 255] (NaN refused).
  bool CheckBorderPara(ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar) const;
  // Types 0 and 2, the scalar as above.
  bool CheckBorderParaForGraph(ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar) const;

  // ---- configuration -----------------------------------------------------------
  // Pass srcIdx: the pass start, then the filter record.
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;
  // The record of the stored filter in the coefficient form of the chip.
  Filter TransToDrvCfgPara() const;

  // ---- the steps of the coefficients (exposed for their tests) --------------
  // `passes` passes into srcPicNum_: the source, then the destination.
  void ConfigSrcPicInfo(uint32_t passes);
  static void ConfigBorderInfo(FilterOpsPara& para, ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar);
  // The horizontal kernel of width w centred on coef[2], the vertical one of
  // height h on coef[7]: computed for a positive sigma (sigma y not above 0
  // takes sigma x), else the left half of the fixed binomial kernel.
  void GetGaussianKernel(uint32_t width, uint32_t height, double sigmaX, double sigmaY, double* coef) const;
  // `size` values of the 1-D Gaussian of `sigma`, rounded to 1/256 unless the
  // kernel is a float kernel.
  void GetGaussianCoeff(uint32_t size, double sigma, double* out) const;
  // The grid masked to the centred w x h window, or the two 1-D kernels
  // rebuilt symmetric; `out` holds 25 zeros on entry.
  void FillFilterCoef(const double* coef, std::vector<double>& out, uint32_t width, uint32_t height) const;
  // Whether every value is an integer within [-32768, 32767].
  static bool CheckUseIntCoef(const std::vector<double>& grid);
  // The PellV2 fixed-point grid, scale and delta, in place.
  void TransFilterCoefToFixPoint(double* coef, uint32_t width, uint32_t height, double& scale, double& delta) const;
  // The TarnV2 fill colour groups of `filter`.
  void TransTarnV2PaddingValue(Filter& filter) const;

  // ---- reading the executor -------------------------------------------------
  const FilterOpsPara& FilterPara() const { return filterPara_; }
  const double* FilterCoef() const { return filterCoef_; }
  double CoefScale() const { return coefScale_; }
  double CoefDelta() const { return coefDelta_; }
  const std::vector<ko_vpc_pic_info>& SrcPics() const { return srcPics_.Inputs(); }

 private:
  // The window grid of the fixed-point conversion of `coef` (a copy).
  std::vector<double> WindowGrid(const double* coef, uint32_t width, uint32_t height) const;
  // The kernel size, picture sizes, operation fields and the one pass that
  // the setters other than erode and dilate share.
  void StoreFilter(uint32_t width, uint32_t height, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst);
  // Erode (rankType 1) or dilate (2).
  bool SetMorphParam(const ko_blur_param& param, uint32_t rankType);
  bool CheckBorderRules(const ovra::log::CallSite& site, ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar,
                        bool forGraph) const;
  bool UsesPellV2Form() const;

  PassScheme srcPics_;
  FilterOpsPara filterPara_{};
  double filterCoef_[kCoefNum] = {};
  double coefScale_ = 0.0;
  double coefDelta_ = 0.0;
};

}  // namespace Vpc
}  // namespace Ovra
