// The vision manager's blending: the layer picture (source element 1) laid
// over the base picture (element 0) into the destination by the blend
// executor, which decides which pictures, formats and weights it takes.
#include "base/ovra_err_code.h"
#include "vpc/executors/BlendExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;

namespace {

constexpr uint32_t kBlendPicCount = 2;

}  // namespace

int32_t VpcManager::ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                        ko_vpc_blending_config* blendingConfig, ko_vpc_pic_info* destPic,
                                        uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret != 0) return ret;
  // The count before any pointer: it says how many elements may be read.
  if (picCount != kBlendPicCount) {
    (void)RefuseValue(site, ValueText::Unsigned(picCount), "blending input pic count",
                      "blending only support 2 picture, but input pic count is %u", picCount);
    return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  }
  ret = RefuseNullArgs(site, {{sourcePic, "source_pic"}});
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic[0], "source_pic[0]"},
                                {sourcePic[1], "source_pic[1]"},
                                {blendingConfig, "blending_config"},
                                {destPic, "dest_pic"},
                                {taskId, "task_id"}});
  }
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic[0]->picture_address, "source_pic[0]->picture_address"},
                                {sourcePic[1]->picture_address, "source_pic[1]->picture_address"},
                                {destPic->picture_address, "dest_pic->picture_address"}});
  }
  if (ret != 0) return ret;
  Ovra::Vpc::BlendExecutor executor(*sourcePic[0], *destPic);
  vpc_steps::ClearCheckRet();
  if (!executor.SetUserPara(*sourcePic[1], *blendingConfig, false)) {
    return vpc_steps::SetterFailed(site, "set blend user para fail, please check.");
  }
  return static_cast<int32_t>(Launch(chn, executor, Target::Numbered(taskId, milliSec)));
}

}  // namespace ovra
