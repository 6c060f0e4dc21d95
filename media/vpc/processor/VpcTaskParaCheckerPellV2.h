// VpcTaskParaCheckerPellV2: the vision-task checker of the PellV2 edition
// (chip types 7 and 8). It knows no floating-point formats (the base's
// floating-point checks answer false), only border types 0 and 1 and only the
// interpolations 0, 1 and 5.
//
// One process-wide instance (GetInstance), held by the base's edition map
// under both chip types. Thread-safe: the checks take no lock and write
// nothing.
#pragma once

#include "vpc/processor/VpcTaskParaChecker.h"

namespace Ovra {
namespace Vpc {

class VpcTaskParaCheckerPellV2 : public VpcTaskParaChecker {
 public:
  // Never null; lives until process exit.
  static VpcTaskParaCheckerPellV2* GetInstance();

  ~VpcTaskParaCheckerPellV2() override = default;

  bool CheckInterpolationType(uint32_t interpolation) const override;
  bool CheckPaddingType(ko_vpc_bord_type borderType) const override;
  bool CheckSupportedSrcFormat(ko_pixel_format format) const override;
  bool CheckSupportedDstFormat(ko_pixel_format format) const override;
  using VpcTaskParaChecker::CheckAffinePicFormat;
  bool CheckAffinePicFormat(ko_pixel_format src, ko_pixel_format dst) const override;

 private:
  VpcTaskParaCheckerPellV2() = default;
};

}  // namespace Vpc
}  // namespace Ovra
