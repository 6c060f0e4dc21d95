// ResizeExecutor: a one-step resize of the whole source by scale factors,
// into one destination or, in the three-output form, also into a second
// output through scaler 1 (the third destination is handed to the builder
// as a picture only). A destination of no size is sized by the factors.
//
// A caller builds it with the source and the first destination, calls one
// SetUserPara, which stores the request and checks it, and on true launches
// it as a single task of one step. GenDrvCfg neither checks nor fails.
//
// Owns nothing but its copies; the three-output form also writes a scaled
// size into the caller's second destination record. Not thread-safe: it
// belongs to the thread that built it.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class ResizeExecutor : public OperatorExecutor {
 public:
  // Outputs of the three-output form.
  static constexpr uint32_t kOutputNum = 1 + kExtraDstPicNum;

  ResizeExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~ResizeExecutor() override;

  // The first output: the destination's size, or for a destination of width
  // or height 0 the source scaled by fx and fy (written into the executor's
  // destination); then CheckUserPara.
  bool SetUserPara(double fx, double fy, uint32_t interpolation);
  // Three of each, element 0 for the first output as above; destinations 1
  // and 2 (dstPics[1] and dstPics[2], which must not be null) are copied,
  // and the second output takes destination 1's size, or only when that is
  // 0 x 0 the source scaled by fx[1] and fy[1], a scaled size written into
  // the copy and the caller's record. dstPics[0] is not read: the first
  // output is the constructor's.
  bool SetUserPara(const double* fx, const double* fy, const uint32_t* interpolation, ko_vpc_pic_info* const* dstPics);
  // The edition's interpolation check of the first output; for the YUV
  // scaler (5) also its ratio and format checks.
  bool CheckUserPara() const;
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  const ko_vpc_resize_info& ResizeInfo() const { return resizeInfo_; }
  const ko_vpc_resize_info& ResizeInfo2() const { return resizeInfo2_; }
  bool MultiOutput() const { return multiOutput_; }

 private:
  // `dst`'s size, or (logged) the source scaled by fx and fy written into
  // `dst`.
  ko_vpc_resize_info SizeOutput(const ovra::log::CallSite& site, ko_vpc_pic_info& dst, double fx, double fy,
                                uint32_t interpolation) const;

 protected:
  ko_vpc_resize_info resizeInfo_{};
  bool multiOutput_ = false;
  ko_vpc_resize_info resizeInfo2_{};
};

}  // namespace Vpc
}  // namespace Ovra
