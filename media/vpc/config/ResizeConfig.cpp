/*
 * Answers the three resize-unit settings by searching the sorted map on each call. Mode 5 is
 * itself all zeros, so zeros do not tell a caller that the mode is missing.
 */
#include "ResizeConfig.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr ResizeMethodCfg kUnknownMode = {0, 0, 0};

const ResizeMethodCfg& CfgOf(ResizeMode mode) {
  const ResizeMethodRow* row = FindRow(g_resizeMethodMap, mode);
  return row == nullptr ? kUnknownMode : row->cfg;
}

}  // namespace

uint32_t ResizeConfig::FuncType(ResizeMode mode) const { return CfgOf(mode).funcType; }

uint32_t ResizeConfig::AlignMode(ResizeMode mode) const { return CfgOf(mode).alignMode; }

uint32_t ResizeConfig::RndCtrl(ResizeMode mode) const { return CfgOf(mode).rndCtrl; }

}  // namespace Vpc
}  // namespace Ovra
