// The kernel of the "Rotate" operator, registered under its type while the
// library loads: input 0 turned by float attribute 0 (degrees,
// counter-clockwise on the screen) about a centre (list attribute 1: empty
// for the picture's middle, or x and y) into output 0, one warp-affine entry.
// Bool attribute 2 ("expand") shifts the turned picture into the middle of
// output 0; attributes 3 and 4 give the interpolation ("bilinear",
// "nearest") and the padding ("constant" with the value of float attribute
// 5, or "edge"); ND pictures take their layout from string attribute 6. At
// least five attributes must be present.
//
// Quarter and half turns about the default centre are placed on the pixel
// grid so that pixels map onto pixels; such a turn then needs no expand shift.
//
// A kernel object serves one request on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "WarpEntryKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ROTATE_Kernel_Reg;

class RotateKernel : public WarpEntryKernel {
 public:
  // What BuildOvraArgs reads, all zero at creation.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_transform_config config;
    ko_transform_matrix matrix;  // source to destination
    float centerX;
    float centerY;
    bool centerGiven;
  };

  RotateKernel();
  ~RotateKernel() override;

  // Both pictures (attribute 6 for ND tensors), then GetRotateConfig.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The 32k picture checks, then entry 0 (a warp-affine task).
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // The centre, the matrix, then the interpolation and padding attributes.
  int GetRotateConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Snaps the centre for the turns by 0, 90, 180 and 270 degrees and clears
  // expand; other angles change nothing.
  void UpdateCenterPoint(float srcWidth, float srcHeight, float angle, bool& expand);
  // The matrix of the turn about the centre (which it may snap), with the
  // expand shift.
  void GetRotateMatrix(float angle, bool expand, ko_transform_matrix& matrix);

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
