// VpcTaskParaCheckerTarnV2: the vision-task checker of the TarnV2 edition
// (chip type 5). Beyond the PellV2 edition it knows floating-point formats
// (single-channel and RGB), border types up to 4, the interpolations 2, 3,
// 100 and 101, and warps that keep one of three floating-point formats.
//
// One process-wide instance (GetInstance), held by the base's edition map.
// Thread-safe: the checks take no lock and write nothing; the format tables
// are built once under the one-time initialisation of function-local statics.
#pragma once

#include "vpc/processor/VpcTaskParaChecker.h"

namespace Ovra {
namespace Vpc {

class VpcTaskParaCheckerTarnV2 : public VpcTaskParaChecker {
 public:
  // Never null; lives until process exit.
  static VpcTaskParaCheckerTarnV2* GetInstance();

  ~VpcTaskParaCheckerTarnV2() override = default;

  bool CheckInterpolationType(uint32_t interpolation) const override;
  bool CheckPaddingType(ko_vpc_bord_type borderType) const override;
  bool CheckRgbFpFormat(ko_pixel_format format) const override;
  bool CheckYFpFormat(ko_pixel_format format) const override;
  // Decides on the source alone (its caller passes the source twice).
  bool CheckOpSupportedFormatFp(ko_pixel_format src, ko_pixel_format dst) const override;
  bool CheckSupportedSrcFormat(ko_pixel_format format) const override;
  bool CheckSupportedDstFormat(ko_pixel_format format) const override;
  using VpcTaskParaChecker::CheckAffinePicFormat;
  bool CheckAffinePicFormat(ko_pixel_format src, ko_pixel_format dst) const override;

  // The floating-point families; no log.
  bool IsSupportedYFp(ko_pixel_format format) const;
  bool IsSupportedRgbFp(ko_pixel_format format) const;

 private:
  VpcTaskParaCheckerTarnV2() = default;
};

}  // namespace Vpc
}  // namespace Ovra
