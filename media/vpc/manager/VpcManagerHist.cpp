// The vision manager's histogram operations: the histogram of a picture into
// a device buffer of the manager's that the processor copies to the caller's
// record when the result is fetched (the legacy slot every edition reaches;
// a channel with a stream of its own only) or straight into the caller's
// device buffer on the caller's stream, and the equalisation of a picture
// through the caller's lookup tables.
#include <cstdint>

#include "base/ovra_err_code.h"
#include "engine/Runtime.h"
#include "vpc/executors/HistogramExecutor.h"
#include "vpc/executors/LutExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/ChnMemory.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::HistogramExecutor;
using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

constexpr uint32_t kHistSize = HistogramExecutor::kStatSize;
static_assert(sizeof(ko_vpc_histogram_config) == kHistSize, "the histogram fills the caller's record");

uint64_t AddressOf(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// The legacy records have the public layouts (ovra_legacy_types.h).
const ko_vpc_pic_info& Public(const koVPC_PIC_INFO& pic) { return *reinterpret_cast<const ko_vpc_pic_info*>(&pic); }
const ko_vpc_histogram_config& Public(const VPC_HISTOGRAM_CONFIG_S& config) {
  return *reinterpret_cast<const ko_vpc_histogram_config*>(&config);
}

}  // namespace

void VpcManager::OnHistogramLaunched(int32_t, uint32_t) {}

int32_t VpcManager::KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                        VPC_HISTOGRAM_CONFIG_S* histConfig, uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{taskId, "taskID"}, {histConfig, "histConfig"}, {sourcePic, "sourcePic"}});
  if (ret == 0) ret = RefuseNullArgs(site, {{sourcePic->u64PicAddr, "sourcePic->pictureAddress"}});
  if (ret != 0) return ret;

  // A caller-stream channel keeps no result: nothing would copy the
  // histogram back or free its buffer.
  ret = static_cast<int32_t>(vpcProcessor_->CheckResultChannel(chn));
  if (ret != 0) return ret;

  void* statBuf = nullptr;
  ret = Ovra::Runtime::MallocDevMem(&statBuf, kHistSize);
  if (ret != 0) return ret;
  HistogramExecutor executor(Public(*sourcePic));
  vpc_steps::ClearCheckRet();
  if (!executor.SetHistogramPara(Public(*histConfig), AddressOf(statBuf))) {
    (void)Ovra::Runtime::FreeDevMem(statBuf);
    return SetterFailed(site, "set histogram user para fail, please check.", false);
  }
  // Registered with the task before its launch; the processor frees the
  // buffer on a failure, or keeps it while the device may write it.
  const Ovra::MemoryInfo copyBack{AddressOf(statBuf), AddressOf(histConfig), kHistSize, true};
  ret = static_cast<int32_t>(vpcProcessor_->LaunchTask(chn, executor, *taskId, milliSec, &copyBack));
  if (ret != 0) return ret;
  OnHistogramLaunched(chn, *taskId);
  // The task runs: its result is fetched as any other's.
  return 0;
}

int32_t VpcManager::ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, void* histConfigPtr,
                                                 uint32_t size, void* rtStream) {
  OVRA_TLOGD(Ovra::Vpc::kVpcTag, "ko_mpi_vpc_calc_hist_for_tvl start");
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic, "source_pic"}, {histConfigPtr, "hist_config_ptr"}, {rtStream, "stream"}});
  }
  if (ret == 0) ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"}});
  if (ret != 0) return ret;
  if (size < kHistSize) {
    (void)RefuseValue(site, ValueText::Unsigned(size), "size", "should not be smaller than in %lu",
                      static_cast<unsigned long>(kHistSize));
    return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
  }
  HistogramExecutor executor(*sourcePic);
  vpc_steps::ClearCheckRet();
  // The executor does not read the configuration.
  const ko_vpc_histogram_config unused{};
  if (!executor.SetHistogramPara(unused, AddressOf(histConfigPtr))) {
    return SetterFailed(site, "set hist para fail, please check.");
  }
  return static_cast<int32_t>(Launch(chn, executor, Target::OnStream(rtStream)));
}

int32_t VpcManager::EqualizeHist(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic,
                                 ko_vpc_pic_info* destPic, const ko_vpc_lut_remap* lutRemap, const Target& target) {
  const bool bridge = target.onCallerStream;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = bridge ? RefuseNullArgs(site, {{sourcePic, "source_pic"},
                                         {destPic, "dest_pic"},
                                         {lutRemap, "hist_config_ptr"},
                                         {target.stream, "stream"}})
                 : RefuseNullArgs(site, {{sourcePic, "source_pic"},
                                         {destPic, "dest_pic"},
                                         {target.taskId, "task_id"},
                                         {lutRemap, "lut_remap"}});
  }
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"},
                                {destPic->picture_address, "dest_pic->picture_address"}});
  }
  if (ret != 0) return ret;
  Ovra::Vpc::LutExecutor executor(*sourcePic, *destPic);
  vpc_steps::ClearCheckRet();
  // Only the bridge answers the recorded code.
  if (!executor.SetUserPara(*lutRemap)) return SetterFailed(site, "set lut para fail, please check.", bridge);
  return static_cast<int32_t>(Launch(chn, executor, target));
}

int32_t VpcManager::ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) {
  return EqualizeHist(OVRA_CALL_SITE, chn, sourcePic, destPic, lutRemap, Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                     ko_vpc_pic_info* destPic, const ko_vpc_lut_remap* lutRemap,
                                                     void* rtStream) {
  OVRA_TLOGD(Ovra::Vpc::kVpcTag, "ko_mpi_vpc_equalize_hist_for_tvl start");
  return EqualizeHist(OVRA_CALL_SITE, chn, sourcePic, destPic, lutRemap, Target::OnStream(rtStream));
}

}  // namespace ovra
