// The vision manager: construction, channels and settings, the checks of the
// common call pattern and of regions and batches, and the legacy slots. The
// operations are in VpcManagerCrop.cpp, VpcManagerBatch.cpp,
// VpcManagerResize.cpp, VpcManagerColor.cpp, VpcManagerHist.cpp,
// VpcManagerFlip.cpp, VpcManagerBlend.cpp, VpcManagerWarp.cpp,
// VpcManagerLut.cpp and VpcManagerVolume.cpp.
#include "vpc/manager/VpcManager.h"

#include <utility>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "interfaces/ovra_not_supported.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace ovra {

using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;

namespace {

// Turns calls on the vision interface into calls on the processor the manager refers to. A channel
// call captures its call site, runs its checks in order and forwards only while the running code
// is 0, so the caller gets the first refusal. The static region and batch checks judge counts,
// picture pointers and destination addresses, and Launch chooses between a numbered task and an
// entry on the caller's stream. The processor and the error constants use unsigned codes while the
// interface answers signed ones, so 0xA0078006 reaches the caller as a negative number. The legacy
// slots at the end never touch the processor.
constexpr int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

// Task groups of a batch, by chip type.
struct BatchGroups {
  uint32_t chipType;
  uint32_t groups;
};
// Chip types without a row get 0 from BatchTaskGroups, so a new chip needs a row only if its
// batches are split into groups.
constexpr BatchGroups kBatchGroups[] = {
    {kChipTarnV2, 10},
    {kChipPellV2A, 2},
    {kChipPellV2B, 2},
};

constexpr const char* kPyrDownReason = "ko_mpi_vpc_pyrdown is not supported, please check.";

}  // namespace

uint32_t VpcManager::BatchTaskGroups(uint32_t chipType) {
  for (const BatchGroups& entry : kBatchGroups) {
    if (entry.chipType == chipType) return entry.groups;
  }
  // Not an error: 0 is the answer for a chip type that has no row above.
  return 0;
}

// Instance() may give an empty pointer. Construction still succeeds, and the missing processor is
// reported by CheckVpcProcessor on the first call that needs it.
VpcManager::VpcManager() : vpcProcessor_(Ovra::Vpc::VpcProcessor::Instance()) {}

VpcManager::VpcManager(std::shared_ptr<Ovra::Vpc::VpcProcessor> processor) : vpcProcessor_(std::move(processor)) {}

VpcManager::~VpcManager() = default;

// ---- checks of the common pattern ------------------------------------------------

int32_t VpcManager::CheckVpcProcessor(const log::CallSite& site) const {
  if (vpcProcessor_) return 0;
  vpc_steps::ReportNull(site, "vpcProcessor_");
  return Code(ERR_VPC_NULL_PTR);
}

// Tests only the range of the id, not whether the channel was created. With ChnNum() at 4, ids 0
// to 3 pass, while -1 and 4 are refused with the text "should be in [0, 3]".
int32_t VpcManager::CheckVpcChnl(const log::CallSite& site, int32_t chn) const {
  // Must come first, because ChnNum() below is called through the processor pointer.
  const int32_t ret = CheckVpcProcessor(site);
  if (ret != 0) return ret;
  const int32_t chnNum = vpcProcessor_->ChnNum();
  if (chn >= 0 && chn < chnNum) return 0;
  (void)RefuseValue(site, ValueText::Signed(chn), "Vpc chn id", "should be in [0, %d]", chnNum - 1);
  return Code(ERR_VPC_INVALID_CHNID);
}

// Reading the code also clears it, so a caller must keep the returned value; a second call no
// longer finds it.
int32_t VpcManager::GetCheckRet() { return Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(); }

// ---- region and batch checks ---------------------------------------------------------

int32_t VpcManager::CheckCropCount(const log::CallSite& site, uint32_t count) {
  // One unsigned comparison covers both ends of the range. A count of 0 wraps to 4294967295 and is
  // refused, 256 becomes 255 and passes, and 257 becomes 256 and is refused.
  if (count - 1u <= kMaxRegionCount - 1u) return 0;
  (void)RefuseValue(site, ValueText::Unsigned(count), "VPC Crop Count", "should be in [1, %u]", kMaxRegionCount);
  return Code(ERR_VPC_ILLEGAL_PARAM);
}

// Reads regions[0] to regions[count - 1] without checking the array pointer, so the null check and
// CheckCropCount have to come before it. A count of 0 reads nothing and passes.
template <typename Region>
int32_t VpcManager::CheckCropDestPicAddr(const log::CallSite& site, const Region* regions, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (regions[i].dest_pic_info.picture_address != 0) continue;
    // The "[i]" is literal text: the report does not tell which region had the zero address.
    vpc_steps::ReportNull(site, "cropPara[i].dest_pic_info.picture_address");
    return Code(ERR_VPC_NULL_PTR);
  }
  return 0;
}

// The template body is visible only in this source file, so each region type used by the other
// operation files needs an instantiation here; without one, their calls would fail to link.
template int32_t VpcManager::CheckCropDestPicAddr(const log::CallSite&, const ko_vpc_crop_resize_paste_region*,
                                                  uint32_t);
template int32_t VpcManager::CheckCropDestPicAddr(const log::CallSite&, const ko_vpc_crop_region_info*, uint32_t);
template int32_t VpcManager::CheckCropDestPicAddr(const log::CallSite&, const ko_vpc_crop_resize_region*, uint32_t);
template int32_t VpcManager::CheckCropDestPicAddr(const log::CallSite&, const ko_vpc_crop_resize_border_region*,
                                                  uint32_t);

// Neither array pointer is checked here, so the caller must have refused null arrays already.
// Pictures are judged in order and the first fault ends the scan: a null picture at index 1 is
// reported before a bad count at index 2.
int32_t VpcManager::CheckBatchTaskUserParam(const log::CallSite& site, const ko_vpc_pic_info* const* sourcePic,
                                            const uint32_t* regionCount, uint32_t picCount) {
  // The same wrap-around test as in CheckCropCount, made before the loop so that at most 256
  // elements of either array are read.
  if (picCount - 1u > kMaxRegionCount - 1u) {
    (void)RefuseValue(site, ValueText::Unsigned(picCount), "source pic count", "should be in [1, %u]", kMaxRegionCount);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  uint32_t total = 0;
  for (uint32_t i = 0; i < picCount; ++i) {
    if (sourcePic[i] == nullptr) {
      vpc_steps::ReportNull(site, "source_pic[i]");
      return Code(ERR_VPC_NULL_PTR);
    }
    const uint32_t count = regionCount[i];
    if (count - 1u > kMaxRegionCount - 1u) {
      (void)RefuseValue(site, ValueText::Unsigned(count), "region count",
                        "source_pic[%u] 's region count[%u] should be in [1, %u].", i, count, kMaxRegionCount);
      return Code(ERR_VPC_ILLEGAL_PARAM);
    }
    // Cannot overflow: at most 256 pictures with at most 256 regions each add up to 65536.
    total += count;
  }
  // Counts that pass one by one can still be too many together: two pictures with 200 and 100
  // regions make 300, which is refused.
  if (total > kMaxRegionCount) {
    (void)RefuseValue(site, ValueText::Unsigned(total), "total region_count",
                      "total_region_count cannot be greater than %u.", kMaxRegionCount);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  return 0;
}

uint32_t VpcManager::Launch(int32_t chn, Ovra::Vpc::OperatorExecutor& executor, const Target& target) {
  // A Target built by OnStream has a null taskId, so this branch must return before the
  // dereference below.
  if (target.onCallerStream) return vpcProcessor_->LaunchTaskForTvl(chn, executor, target.stream, target.hold);
  // Dereferences taskId, so a numbered target must have had its task id pointer checked for null
  // before it gets here.
  return vpcProcessor_->LaunchTask(chn, executor, *target.taskId, target.milliSec, nullptr, target.hold);
}

// Checks nothing itself. The sum wraps at 32 bits unless the counts were bounded first, as
// CheckBatchTaskUserParam does.
uint32_t VpcManager::GetTotalRegionCount(const uint32_t* regionCount, uint32_t picCount) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < picCount; ++i) total += regionCount[i];
  return total;
}

// ---- channels ----------------------------------------------------------------------

int32_t VpcManager::ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // The attributes have to be present, but their contents are neither read here nor handed to the
  // processor.
  if (ret == 0) ret = RefuseNullArgs(site, {{attr, "attr"}});
  return ret != 0 ? ret : Code(vpcProcessor_->CreateChn(chn, nullptr));
}

int32_t VpcManager::ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** stream) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{attr, "attr"}});
  // A null stream is deliberately not refused, since it selects a stream owned by the channel.
  return ret != 0 ? ret : Code(vpcProcessor_->CreateChn(chn, stream));
}

int32_t VpcManager::ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) {
  // The call site is captured inside the function called here, so a refusal is reported under
  // ko_mpi_vpc_create_chn and not under this name.
  return ko_mpi_vpc_create_chn(chn, attr, rtStream);
}

int32_t VpcManager::ko_mpi_vpc_sys_create_chn(int32_t* chnl, const ko_vpc_chn_attr* attr) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{chnl, "chnl"}, {attr, "attr"}});
  // chnl is dereferenced only after its null check passed, because the conditional skips the call
  // when ret is not 0.
  return ret != 0 ? ret : Code(vpcProcessor_->SysCreateChn(*chnl, true));
}

int32_t VpcManager::ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr) {
  // The null checks come before the processor check here.
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = RefuseNullArgs(site, {{chn, "chn"}, {attr, "attr"}});
  if (ret == 0) ret = CheckVpcProcessor(site);
  // Apart from the order of checks, the false flag is what sets this apart from
  // ko_mpi_vpc_sys_create_chn, which passes true.
  return ret != 0 ? ret : Code(vpcProcessor_->SysCreateChn(*chn, false));
}

int32_t VpcManager::ko_mpi_vpc_destroy_chn(int32_t chn) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  return ret != 0 ? ret : Code(vpcProcessor_->DestroyChn(chn));
}

int32_t VpcManager::ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // The task id and the time-out go to the processor unchecked; only the channel range is judged
  // here.
  return ret != 0 ? ret : Code(vpcProcessor_->GetResult(chn, taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_set_perf_interval(int32_t chn, uint32_t interval) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  return ret != 0 ? ret : Code(vpcProcessor_->SetPerfInterval(chn, interval));
}

int32_t VpcManager::InitVpc(int32_t devId) {
  const log::CallSite site = OVRA_CALL_SITE;
  // The cast lets one comparison refuse negative ids too: -1 becomes 4294967295. The id is judged
  // before the processor, so a bad id gets its own report even when there is no processor.
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    (void)RefuseValue(site, ValueText::Signed(devId), "input device Id", "should be in [0, %u]", kMaxDeviceId);
    // A bad device id answers the system error code, unlike the count checks, which answer the
    // illegal-parameter code.
    return Code(ERR_VPC_SYS_ERROR);
  }
  const int32_t ret = CheckVpcProcessor(site);
  return ret != 0 ? ret : Code(vpcProcessor_->Init(devId));
}

int32_t VpcManager::vpc_set_chn_csc_matrix(int32_t chn, ko_csc_matrix cscMatrix, ko_csc_coefficient* cscCoefficient) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // The coefficient pointer is passed on without a null check.
  return ret != 0 ? ret : Code(vpcProcessor_->SetChnCscMatrix(chn, cscMatrix, cscCoefficient));
}

int32_t VpcManager::vpc_get_chn_csc_matrix(int32_t chn, ko_csc_matrix& cscMatrix, ko_csc_coefficient& cscCoefficient) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  // When a check fails the processor is not called, and both output references keep the values the
  // caller had in them.
  return ret != 0 ? ret : Code(vpcProcessor_->GetChnCscMatrix(chn, cscMatrix, cscCoefficient));
}

// ---- legacy slots: 0, nothing read -------------------------------------------------------

int32_t VpcManager::KO_MPI_VPC_CreateChn(int32_t, const koVPC_CHN_ATTR_S*) { return 0; }
int32_t VpcManager::KO_MPI_VPC_DestroyChn(int32_t) { return 0; }
int32_t VpcManager::KO_MPI_VPC_SysCreateChn(int32_t*, const koVPC_CHN_ATTR_S*) { return 0; }
int32_t VpcManager::KO_MPI_VPC_SetCmdBufReadOnly(int32_t) { return 0; }
// The destination picture and the task id are left as they came in, so after this 0 a caller has
// no task number to wait for. The same holds for the other legacy picture operations that return
// 0.
int32_t VpcManager::KO_MPI_VPC_Resize(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, double, double, uint32_t,
                                      uint32_t*, int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_Crop(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_INFO*, uint32_t, uint32_t*,
                                    int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_CropResize(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_REGION*, uint32_t,
                                          uint32_t*, int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_CropResizePaste(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_PASTE_REGION*,
                                               uint32_t, uint32_t*, int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_ConvertColor(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*, int32_t) {
  return 0;
}
// Answers 0 for whatever task id it is given, without waiting for anything.
int32_t VpcManager::KO_MPI_VPC_GetProcessResult(int32_t, uint32_t, int32_t) { return 0; }
int32_t VpcManager::KO_MPI_VPC_CropResizeMakeBorder(int32_t, const koVPC_PIC_INFO*,
                                                    const koVPC_CROP_RESIZE_BORDER_REGION*, uint32_t, uint32_t*,
                                                    int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_ConvertColor2Yuv420(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*,
                                                   int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_CopyMakeBorder(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, koVPC_MAKE_BORD_INFO,
                                              uint32_t*, int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_BatchCropResizePaste(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                                    const koVPC_CROP_RESIZE_PASTE_REGION*, const uint32_t*, uint32_t*,
                                                    int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                                         const koVPC_CROP_RESIZE_BORDER_REGION*, const uint32_t*,
                                                         uint32_t*, int32_t) {
  return 0;
}
int32_t VpcManager::KO_MPI_VPC_EqualizeHist(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, const VPC_LUT_REMAP*,
                                            uint32_t*, int32_t) {
  return 0;
}

// The one legacy slot that fails. Its unnamed pointer to rows of 5 is the same parameter type as
// the array form in the class declaration, so this still overrides the interface's method.
int32_t VpcManager::KO_MPI_VPC_PyrDown(int32_t, const koVPC_PIC_INFO*, const koVPC_PIC_INFO*, uint32_t,
                                       const int8_t (*)[5], uint16_t, koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) {
  // Reports the reason under this call site before the code is returned; no argument is looked at,
  // so null pointers make no difference.
  RaiseNotSupported(OVRA_CALL_SITE, kPyrDownReason);
  return Code(ERR_VPC_NOT_SUPPORT);
}

}  // namespace ovra
