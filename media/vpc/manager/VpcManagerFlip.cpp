// The vision manager's flip and rotation. A flip runs on the flip executor;
// a rotation takes the executor its angle and the chip type choose: the
// 180-degree turn is a flip both ways everywhere, the quarter turns use the
// rotation unit where the chip has one and the affine warp elsewhere.
#include <cstdio>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "vpc/executors/FlipExecutor.h"
#include "vpc/executors/RotateExecutor.h"
#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::FlipExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

enum class TurnUnit { kFlip, kRotate, kWarp };

// The unit of the quarter turns (every angle but 180 degrees) by chip type;
// chip types not listed warp.
struct QuarterTurnUnit {
  uint32_t chipType;
  TurnUnit unit;
};
constexpr QuarterTurnUnit kQuarterTurnUnits[] = {
    {kChipPellV2A, TurnUnit::kRotate},
    {kChipPellV2B, TurnUnit::kRotate},
};

TurnUnit UnitOf(uint32_t angle, uint32_t chipType) {
  if (angle == KO_ROTATION_180) return TurnUnit::kFlip;
  for (const QuarterTurnUnit& entry : kQuarterTurnUnits) {
    if (entry.chipType == chipType) return entry.unit;
  }
  return TurnUnit::kWarp;
}

}  // namespace

int32_t VpcManager::ko_mpi_vpc_flip(int32_t chn, ko_flip_param* flipParam, uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{flipParam, "flip_param"}, {taskId, "task_id"}});
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{flipParam->src.picture_address, "flip_param->src.picture_address"},
                                {flipParam->dst.picture_address, "flip_param->dst.picture_address"}});
  }
  if (ret != 0) return ret;
  FlipExecutor executor(flipParam->src, flipParam->dst);
  vpc_steps::ClearCheckRet();
  // The executor has logged and reported the formats it refuses.
  if (!executor.CheckFlipSupportedPicFmt()) return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  if (!executor.CheckUserPara()) return SetterFailed(site, "Check flip user para fail, please check.");
  if (!executor.SetUserPara(flipParam->mode, Ovra::Vpc::PIPELINE_POS_0, Ovra::Vpc::PIPELINE_POS_0)) {
    return SetterFailed(site, "set flip user para fail, please check.");
  }
  return static_cast<int32_t>(Launch(chn, executor, Target::Numbered(taskId, milliSec)));
}

int32_t VpcManager::ko_mpi_vpc_rotate(int32_t chn, const ko_rotate_param* rotateParam, uint32_t* taskId,
                                      int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{taskId, "task_id"}, {rotateParam, "rotate_param"}});
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{rotateParam->src.picture_address, "rotate_param->src.picture_address"},
                                {rotateParam->dst.picture_address, "rotate_param->dst.picture_address"}});
  }
  if (ret != 0) return ret;

  const uint32_t angle = static_cast<uint32_t>(rotateParam->angle);
  const Target target = Target::Numbered(taskId, milliSec);
  const auto refused = [&] {
    // One text whichever executor refused.
    char text[64] = {};
    (void)std::snprintf(text, sizeof(text), "set rotate para fail, angle:%d, please check.", static_cast<int>(angle));
    return SetterFailed(site, text);
  };
  vpc_steps::ClearCheckRet();
  switch (UnitOf(angle, PlatformInfo::Instance().GetChipType())) {
    case TurnUnit::kFlip: {
      FlipExecutor executor(rotateParam->src, rotateParam->dst);
      if (!executor.SetRotatePara()) return refused();
      return static_cast<int32_t>(Launch(chn, executor, target));
    }
    case TurnUnit::kRotate: {
      Ovra::Vpc::RotateExecutor executor(rotateParam->src, rotateParam->dst);
      if (!executor.SetRotatePara(rotateParam->angle)) return refused();
      return static_cast<int32_t>(Launch(chn, executor, target));
    }
    case TurnUnit::kWarp:
      break;
  }
  // The rotation formats are single-pass warps: no channel workspace.
  Ovra::Vpc::WarpAffineExecutor executor(rotateParam->src, rotateParam->dst);
  if (!executor.SetRotatePara(rotateParam->angle)) return refused();
  return static_cast<int32_t>(Launch(chn, executor, target));
}

}  // namespace ovra
