// Hardware settings of a resize unit per interpolation mode.
//
// g_resizeMethodMap maps an interpolation value (ResizeMode) to the function
// type, align mode and rounding control of a resize unit; ResizeConfig reads
// it for the configuration builders. A mode the map lacks (4, for example)
// answers 0 for all three.
//
// The map is constant data, complete before the first call. Thread-safe.
#pragma once

#include <cstdint>

#include "base/SortedTable.h"

namespace Ovra {
namespace Vpc {

// Interpolation value of a resize. Any 32-bit value may be held.
enum ResizeMode : uint32_t {
  RESIZE_MODE_BILINEAR = 0,
  RESIZE_MODE_AREA = 3,
  RESIZE_MODE_YUV_SCALER = 5,  // also the pre-scale resize of the YUV-scaler path
};

struct ResizeMethodCfg {
  uint32_t funcType;
  uint32_t alignMode;
  uint32_t rndCtrl;
};

struct ResizeMethodRow {
  ResizeMode key;
  ResizeMethodCfg cfg;
};

// Ordered by mode; FindRow looks a mode up.
inline constexpr ResizeMethodRow g_resizeMethodMap[] = {
    {static_cast<ResizeMode>(0), {0, 0, 2}},   {static_cast<ResizeMode>(1), {1, 1, 2}},
    {static_cast<ResizeMode>(2), {2, 0, 2}},   {static_cast<ResizeMode>(3), {3, 1, 2}},
    {static_cast<ResizeMode>(5), {0, 0, 0}},   {static_cast<ResizeMode>(100), {0, 0, 1}},
    {static_cast<ResizeMode>(101), {1, 0, 1}},
};
static_assert(KeysAscending(g_resizeMethodMap), "resize modes ascend");

class ResizeConfig {
 public:
  uint32_t FuncType(ResizeMode mode) const;
  uint32_t AlignMode(ResizeMode mode) const;
  uint32_t RndCtrl(ResizeMode mode) const;
};

}  // namespace Vpc
}  // namespace Ovra
