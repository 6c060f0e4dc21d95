// The vision manager's volume operations: a stack of equal slices processed
// as one picture of height x depth rows, by the intensity executor
// (threshold, mask, scale range) or the 3-D form of the warp executor. The
// operations differ in their block's name, which names the null checks,
// their executor, its setter and the setter's failure text.
#include <string>
#include <type_traits>

#include "vpc/IntensityExecutor.h"
#include "vpc/VpcManager.h"
#include "vpc/VpcManagerSteps.h"

namespace ovra {

using Ovra::Vpc::IntensityExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

struct VpcManager::VolumeOp {
  const char* block;     // the parameter block's null-check name
  const char* failText;  // the setter's failure text
};

namespace {

// Each enumerator is the index of its row in kVolumeOps, so the two must keep the same order.
enum VolumeOpIndex { kThreshold, kMask, kScaleRange };

constexpr VpcManager::VolumeOp kVolumeOps[] = {
    {"threshold_intensity_3d_param", "set 3d threshold intensity user para fail, please check."},
    {"mask_intensity_3d_param", "set 3d mask intensity user para fail, please check."},
    {"scale_intensity_range_3d_param", "set 3d scale intensity range user para fail, please check."},
};

// "<block>-><member>.pic_address".
std::string AddressName(const char* block, const char* member) {
  return std::string(block) + "->" + member + ".pic_address";
}

// True for the one parameter block that carries mask_data; RunVolumeOp tests it at compile time,
// so the other blocks need no such member.
template <typename Param>
constexpr bool kHasMask = std::is_same<Param, ko_mask_intensity_3d_param>::value;

}  // namespace

// Runs one volume operation from checks to launch: channel, processor, pointers, picture
// addresses, then the executor's setter. The first step that fails decides the returned code and
// nothing after it runs.
template <typename Executor, typename Param, typename Setter>
int32_t VpcManager::RunVolumeOp(const log::CallSite& site, const VolumeOp& op, int32_t chn, const Param* param,
                                uint32_t* taskId, int32_t milliSec, Setter&& setter) {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // The block pointer has to pass here before its picture addresses are read below.
  if (ret == 0) ret = RefuseNullArgs(site, {{param, op.block}, {taskId, "task_id"}});
  if (ret != 0) return ret;
  // Required stores only the character pointer, so these strings are kept in locals that outlive
  // the check. For the threshold operation this one reads
  // "threshold_intensity_3d_param->source.pic_address".
  const std::string source = AddressName(op.block, "source");
  const std::string dest = AddressName(op.block, "dest");
  ret = RefuseNullArgs(site, {{param->source.pic_address, source.c_str()}, {param->dest.pic_address, dest.c_str()}});
  if constexpr (kHasMask<Param>) {
    const std::string mask = AddressName(op.block, "mask_data");
    // Skipped once source or dest was refused, so a call reports just its first missing address.
    if (ret == 0) ret = RefuseNullArgs(site, {{param->mask_data.pic_address, mask.c_str()}});
  }
  if (ret != 0) return ret;
  Executor executor(param->source, param->dest);
  // A check code left on this thread by an earlier call would otherwise be returned by
  // SetterFailed as if this setter had recorded it.
  vpc_steps::ClearCheckRet();
  // Answers the code a check recorded during the setter, or 0xA0078003 when none is pending.
  if (!setter(executor, *param)) return SetterFailed(site, op.failText);
  return static_cast<int32_t>(Launch(chn, executor, Target::Numbered(taskId, milliSec)));
}

int32_t VpcManager::ko_mpi_vpc_threshold_intensity_3d(int32_t chn, ko_threshold_intensity_3d_param* param,
                                                      uint32_t* taskId, int32_t milliSec) {
  // The call site is taken here, not inside RunVolumeOp, so that logs and reports name the public
  // operation.
  return RunVolumeOp<IntensityExecutor>(OVRA_CALL_SITE, kVolumeOps[kThreshold], chn, param, taskId, milliSec,
                                        [](IntensityExecutor& executor, const ko_threshold_intensity_3d_param& p) {
                                          return executor.SetThresholdIntensityPara(p.threshold_intensity_config);
                                        });
}

int32_t VpcManager::ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* param, uint32_t* taskId,
                                                 int32_t milliSec) {
  // The mask block as Param switches on the mask_data address check, so the setter runs only with
  // a nonzero mask address.
  return RunVolumeOp<IntensityExecutor>(OVRA_CALL_SITE, kVolumeOps[kMask], chn, param, taskId, milliSec,
                                        [](IntensityExecutor& executor, const ko_mask_intensity_3d_param& p) {
                                          // A copy: the setter may flatten the record it is given.
                                          ko_vpc_3d_pic_info mask = p.mask_data;
                                          return executor.SetMaskIntensityPara(mask);
                                        });
}

int32_t VpcManager::ko_mpi_vpc_scale_intensity_range_3d(int32_t chn, ko_scale_intensity_range_3d_param* param,
                                                        uint32_t* taskId, int32_t milliSec) {
  return RunVolumeOp<IntensityExecutor>(OVRA_CALL_SITE, kVolumeOps[kScaleRange], chn, param, taskId, milliSec,
                                        [](IntensityExecutor& executor, const ko_scale_intensity_range_3d_param& p) {
                                          // The table row supplies only names and texts, while the
                                          // work is chosen by the setter called here; change the
                                          // two together.
                                          return executor.SetScaleIntensityRangePara(p.scale_intensity_range_config);
                                        });
}

}  // namespace ovra
