// The vision manager's volume operations: a stack of equal slices processed
// as one picture of height x depth rows, by the intensity executor
// (threshold, mask, scale range) or the 3-D form of the warp executor. The
// operations differ in their block's name, which names the null checks,
// their executor, its setter and the setter's failure text.
#include <type_traits>

#include "vpc/executors/IntensityExecutor.h"
#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"

namespace ovra {

using Ovra::Vpc::IntensityExecutor;
using Ovra::Vpc::WarpAffineExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

struct VpcManager::VolumeOp {
  // Also the prefix of the member checks: "spacing_3d_param" joined with "->dest.pic_address"
  // names a zero destination address.
  const char* block;     // the parameter block's null-check name
  const char* failText;  // the setter's failure text
};

namespace {

// These are row numbers of kVolumeOps, so both lists must keep the same order: kSpacing is 3 and
// picks the fourth row. A swapped row would still compile but report another operation's names.
enum VolumeOpIndex { kThreshold, kMask, kScaleRange, kSpacing, kAffine, kOrientation };

constexpr VpcManager::VolumeOp kVolumeOps[] = {
    {"threshold_intensity_3d_param", "set 3d threshold intensity user para fail, please check."},
    {"mask_intensity_3d_param", "set 3d mask intensity user para fail, please check."},
    {"scale_intensity_range_3d_param", "set 3d scale intensity range user para fail, please check."},
    {"spacing_3d_param", "set 3d spacing user para fail, please check."},
    {"warp_affine_3d_param", "set 3d affine user para fail, please check."},
    {"orientation_3d_param", "set 3d orientation user para fail, please check."},
};

// Settled at compile time from the block's type; of the six blocks used here, it is true for the
// mask block alone.
template <typename Param>
constexpr bool kHasMask = std::is_same<Param, ko_mask_intensity_3d_param>::value;

}  // namespace

// Executor is deduced from the setter and Param from the block, while Setting must be the same
// type in the setter and the member pointer, so a mismatched pair does not compile. A refusal by a
// check or by the setter returns before Launch.
template <typename Executor, typename Param, typename Setting>
int32_t VpcManager::RunVolumeOp(const log::CallSite& site, const VolumeOp& op, int32_t chn, const Param* param,
                                uint32_t* taskId, int32_t milliSec, bool (Executor::*setter)(const Setting&),
                                Setting Param::*setting) {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // With both null, the block is the one reported. The address checks below read through param and
  // depend on the return that follows.
  if (ret == 0) ret = RefuseNullArgs(site, {{param, op.block}, {taskId, "task_id"}});
  if (ret != 0) return ret;
  ret = RefuseNullArgs(site, {{param->source.pic_address, op.block, "->source.pic_address"},
                              {param->dest.pic_address, op.block, "->dest.pic_address"}});
  // The branch is discarded for other blocks, which therefore need no mask_data member. The mask
  // address is tested last, once source and destination have passed.
  if constexpr (kHasMask<Param>) {
    if (ret == 0) ret = RefuseNullArgs(site, {{param->mask_data.pic_address, op.block, "->mask_data.pic_address"}});
  }
  if (ret != 0) return ret;
  Executor executor(param->source, param->dest);
  // Comes after the executor is built and before the setter runs, so that an older code is not
  // returned as the setter's reason.
  vpc_steps::ClearCheckRet();
  // The setter reads this local copy and not the caller's block; the copy is still alive while
  // Launch runs.
  const Setting copy = param->*setting;
  if (!(executor.*setter)(copy)) return SetterFailed(site, op.failText);
  return static_cast<int32_t>(Launch(chn, executor, Target::Numbered(taskId, milliSec)));
}

int32_t VpcManager::ko_mpi_vpc_threshold_intensity_3d(int32_t chn, ko_threshold_intensity_3d_param* param,
                                                      uint32_t* taskId, int32_t milliSec) {
  // The row, the setter and the member must belong to the same operation: the compiler matches the
  // types of the last two, but not the row of texts.
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kThreshold], chn, param, taskId, milliSec,
                     &IntensityExecutor::SetThresholdIntensityPara,
                     &ko_threshold_intensity_3d_param::threshold_intensity_config);
}

int32_t VpcManager::ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* param, uint32_t* taskId,
                                                 int32_t milliSec) {
  // The setting is the mask volume itself, the same member whose address the shared path tests,
  // and not a separate configuration.
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kMask], chn, param, taskId, milliSec,
                     &IntensityExecutor::SetMaskIntensityPara, &ko_mask_intensity_3d_param::mask_data);
}

int32_t VpcManager::ko_mpi_vpc_scale_intensity_range_3d(int32_t chn, ko_scale_intensity_range_3d_param* param,
                                                        uint32_t* taskId, int32_t milliSec) {
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kScaleRange], chn, param, taskId, milliSec,
                     &IntensityExecutor::SetScaleIntensityRangePara,
                     &ko_scale_intensity_range_3d_param::scale_intensity_range_config);
}

int32_t VpcManager::ko_mpi_vpc_spacing_3d(int32_t chn, ko_spacing_3d_param* param, uint32_t* taskId, int32_t milliSec) {
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kSpacing], chn, param, taskId, milliSec,
                     &WarpAffineExecutor::SetSpacingPara, &ko_spacing_3d_param::spacing_3d_config);
}

int32_t VpcManager::ko_mpi_vpc_warp_affine_3d(int32_t chn, ko_warp_affine_3d_param* param, uint32_t* taskId,
                                              int32_t milliSec) {
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kAffine], chn, param, taskId, milliSec,
                     &WarpAffineExecutor::SetAffinePara, &ko_warp_affine_3d_param::affine_3d_config);
}

int32_t VpcManager::ko_mpi_vpc_orientation_3d(int32_t chn, ko_orientation_3d_param* param, uint32_t* taskId,
                                              int32_t milliSec) {
  // A further operation needs an enumerator and a row at the same position; if its block has a
  // third volume, that address needs its own check in RunVolumeOp.
  return RunVolumeOp(OVRA_CALL_SITE, kVolumeOps[kOrientation], chn, param, taskId, milliSec,
                     &WarpAffineExecutor::SetOrientationPara, &ko_orientation_3d_param::orientation_3d_config);
}

}  // namespace ovra
