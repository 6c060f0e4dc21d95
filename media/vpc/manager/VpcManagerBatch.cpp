// The vision manager's batch operations: several source pictures, each with
// its regions, in one flat region array and one task (spread over the
// edition's task groups), and the YUV-scaler paste on the caller's stream.
#include <algorithm>
#include <utility>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "vpc/config/YuvScalerConfigurator.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::CropResizePaddingPasteExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

// Compared with resize_info.interpolation in two places: AnyYuvScaler looks for one such region,
// and the scaler path counts them to require that all regions use it.
constexpr uint32_t kYuvScalerInterpolation = 5;
// Bytes of one pixel of a YUV-scaler intermediate picture.
constexpr uint32_t kTmpPicBytesPerPixel = 3;

// Shared by the task-id and the caller-stream form of the paste, so the same setter failure reads
// the same in both; the border text below is shared in the same way.
constexpr const char* kBatchPasteUserParaText = "set batch crop resize paste user para fail, please check.";
constexpr const char* kBatchBorderUserParaText = "set batch crop resize make border user para fail, please check.";

// A template because paste and border regions are different types; it needs only a
// resize_info.interpolation member. One matching region is enough, and with a total of 0 no region
// is read and the answer is false.
template <typename Region>
bool AnyYuvScaler(const Region* regions, uint32_t total) {
  for (uint32_t i = 0; i < total; ++i) {
    if (regions[i].resize_info.interpolation == kYuvScalerInterpolation) return true;
  }
  return false;
}

}  // namespace

// The checks common to all four public batch forms. Each step runs only while ret is 0, so the
// first failure is what the caller gets, and later steps can rely on earlier ones. Nothing is
// launched here.
template <typename Region>
int32_t VpcManager::CheckBatchOp(const log::CallSite& site, const char* regionsName, int32_t chn,
                                 const ko_vpc_pic_info* const* sourcePic, uint32_t picCount, const Region* regions,
                                 const uint32_t* regionCount, const Target& target) const {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    // Which output is required depends on the target: the stream when the task runs on the
    // caller's stream, otherwise the task id. The pointers have to be checked before the next two
    // steps, which are handed the arrays.
    ret = RefuseNullArgs(site, {{regions, regionsName},
                                {regionCount, "count"},
                                target.onCallerStream ? vpc_steps::Required(target.stream, "stream")
                                                      : vpc_steps::Required(target.taskId, "task_id"),
                                {sourcePic, "source_pic"}});
  }
  // Runs before the total is formed from regionCount, so the counts have been checked by the time
  // they decide how far the region array is read.
  if (ret == 0) ret = CheckBatchTaskUserParam(site, sourcePic, regionCount, picCount);
  // The regions of all pictures lie one after another in a single array, so the total is its
  // length: counts of 2 and 3 make 5 regions, indexes 0 to 4.
  if (ret == 0) ret = CheckCropDestPicAddr(site, regions, GetTotalRegionCount(regionCount, picCount));
  return ret;
}

// The second half of a batch operation: build the executor, let the setter fill it, launch it. It
// repeats no argument check, so CheckBatchOp must have returned 0 first. The setter is any
// callable that takes the executor and returns false on failure; it is called once, before this
// method returns, so lambdas may capture the caller's locals by reference.
template <typename Setter>
int32_t VpcManager::ApplyBatchOp(const log::CallSite& site, const char* userParaText, int32_t chn,
                                 const ko_vpc_pic_info* const* sourcePic, uint32_t picCount,
                                 const uint32_t* regionCount, const Target& target, Setter&& setter) {
  // The executor keeps the caller's array without writing through it.
  CropResizePaddingPasteExecutor executor(const_cast<const ko_vpc_pic_info**>(sourcePic), picCount, regionCount);
  // Set before the setter runs, so the number of groups is already known to the executor when the
  // regions are handed over.
  executor.SetTaskGroupNum(BatchTaskGroups(PlatformInfo::Instance().GetChipType()));
  // Cleared right before the setter, so that a result left by an earlier check is not taken for
  // the cause of this setter's failure.
  vpc_steps::ClearCheckRet();
  if (!setter(executor)) return SetterFailed(site, userParaText);
  return static_cast<int32_t>(Launch(chn, executor, target));
}

// The task-id form of the batch paste. It has no route to the YUV scaler, so it checks the
// arguments, turns such batches away and hands the rest to ApplyBatchOp.
int32_t VpcManager::ko_mpi_vpc_batch_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                       uint32_t picCount,
                                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                       uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  // Built before any check because CheckBatchOp reads from it which output pointer is required; a
  // null taskId is refused there.
  const Target target = Target::Numbered(taskId, milliSec);
  int32_t ret =
      CheckBatchOp(site, "crop_resize_paste_info", chn, sourcePic, picCount, cropResizePasteInfo, regionCount, target);
  if (ret != 0) return ret;
  // The setter would scale a YUV-scaler batch through intermediate pictures
  // that this form never gets memory for: only the caller-stream form runs
  // that road.
  if (AnyYuvScaler(cropResizePasteInfo, GetTotalRegionCount(regionCount, picCount))) {
    // A single YUV-scaler region refuses the whole batch, before an executor exists, so no part of
    // it is launched.
    return SetterFailed(site, kBatchPasteUserParaText, false);
  }
  return ApplyBatchOp(site, kBatchPasteUserParaText, chn, sourcePic, picCount, regionCount, target,
                      [&](CropResizePaddingPasteExecutor& e) {
                        // The lambda supplies the region array, whose type differs between paste
                        // and border, and so keeps ApplyBatchOp free of region types.
                        return e.SetBatchCropResizePastePara(cropResizePasteInfo, regionCount, picCount);
                      });
}

// Same course as the paste form, with border regions and the padding setter.
int32_t VpcManager::ko_mpi_vpc_batch_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                             uint32_t picCount,
                                                             ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                             uint32_t regionCount[], uint32_t* taskId,
                                                             int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  const Target target = Target::Numbered(taskId, milliSec);
  const int32_t ret = CheckBatchOp(site, "crop_resize_make_border_info", chn, sourcePic, picCount,
                                   cropResizeMakeBorderInfo, regionCount, target);
  if (ret != 0) return ret;
  return ApplyBatchOp(site, kBatchBorderUserParaText, chn, sourcePic, picCount, regionCount, target,
                      [&](CropResizePaddingPasteExecutor& e) {
                        return e.SetBatchCropResizePaddingPara(cropResizeMakeBorderInfo, regionCount, picCount);
                      });
}

// The caller-stream form of the batch paste. After the common checks the batch goes one of two
// ways: with any YUV-scaler region it is passed whole to the scaler method, otherwise each
// interpolation is checked and ApplyBatchOp does the rest.
int32_t VpcManager::ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                               uint32_t picCount,
                                                               ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                               uint32_t regionCount[], void* rtStream) {
  OVRA_TLOGD(Ovra::Vpc::kVpcTag, "ko_mpi_vpc_batch_crop_resize_paste_for_tvl start");
  const log::CallSite site = OVRA_CALL_SITE;
  const Target target = Target::OnStream(rtStream);
  const int32_t ret =
      CheckBatchOp(site, "crop_resize_paste_info", chn, sourcePic, picCount, cropResizePasteInfo, regionCount, target);
  if (ret != 0) return ret;
  const uint32_t total = GetTotalRegionCount(regionCount, picCount);
  // One scaler region is enough to leave this path. A mixed batch, say 1 scaler region out of 3,
  // is not sorted out here: the scaler method counts the regions and refuses it.
  if (AnyYuvScaler(cropResizePasteInfo, total)) {
    return vpc_mpi_batch_crop_yuvscaler_paste_for_tvl(chn, sourcePic, picCount, cropResizePasteInfo, regionCount,
                                                      rtStream);
  }
  // The interpolations pass the bridge's check before the setter runs.
  CropResizePaddingPasteExecutor executor(sourcePic, picCount, regionCount);
  // This executor serves only for the interpolation check; ApplyBatchOp builds its own. The first
  // region that fails ends the call with nothing launched.
  for (uint32_t i = 0; i < total; ++i) {
    if (!executor.CheckResizeInterpolation(cropResizePasteInfo[i].resize_info.interpolation,
                                           Ovra::Vpc::INTERFACE_TYPE_TVL)) {
      return SetterFailed(site, "set crop resize paste interpolation para fail, please check.", false);
    }
  }
  return ApplyBatchOp(site, kBatchPasteUserParaText, chn, sourcePic, picCount, regionCount, target,
                      [&](CropResizePaddingPasteExecutor& e) {
                        return e.SetBatchCropResizePastePara(cropResizePasteInfo, regionCount, picCount);
                      });
}

int32_t VpcManager::ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(
    int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
    ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t regionCount[], void* rtStream) {
  const log::CallSite site = OVRA_CALL_SITE;
  const Target target = Target::OnStream(rtStream);
  const int32_t ret = CheckBatchOp(site, "crop_resize_make_border_info", chn, sourcePic, picCount,
                                   cropResizeMakeBorderInfo, regionCount, target);
  if (ret != 0) return ret;
  // Border regions have no scaler path, so one such region anywhere in the batch refuses the call
  // before ApplyBatchOp.
  if (AnyYuvScaler(cropResizeMakeBorderInfo, GetTotalRegionCount(regionCount, picCount))) {
    return SetterFailed(site, "batch_crop_resize_make_border not support yuvscaler.", false);
  }
  return ApplyBatchOp(site, kBatchBorderUserParaText, chn, sourcePic, picCount, regionCount, target,
                      [&](CropResizePaddingPasteExecutor& e) {
                        return e.SetBatchCropResizePaddingPara(cropResizeMakeBorderInfo, regionCount, picCount);
                      });
}

// Relies on the null, count and address checks its caller has made and repeats none of them. The
// order matters: the regions must all use the scaler, then levels and picture size are worked out,
// then the executor checks the batch, and only after that is channel memory requested, handed to
// the executor and used by the setter.
int32_t VpcManager::vpc_mpi_batch_crop_yuvscaler_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* const* sourcePic,
                                                               uint32_t picCount,
                                                               const ko_vpc_crop_resize_paste_region* regions,
                                                               const uint32_t* regionCount, void* rtStream) {
  const log::CallSite site = OVRA_CALL_SITE;
  const uint32_t total = GetTotalRegionCount(regionCount, picCount);
  uint32_t scalerRegions = 0;
  for (uint32_t i = 0; i < total; ++i) {
    if (regions[i].resize_info.interpolation == kYuvScalerInterpolation) ++scalerRegions;
  }
  // All or nothing: with 3 regions of which 2 use the scaler, 2 != 3 and the batch is refused.
  if (scalerRegions != total) {
    return SetterFailed(site, "if use yuvscaler, every interpolation must be yuvscaler.", false);
  }
  const Ovra::Vpc::YuvScalerConfigurator& scaler = Ovra::Vpc::YuvScalerConfigurator::GetInstance();
  // The highest level count of any region, since one set of intermediate pictures serves the whole
  // batch.
  uint64_t levels = 0;
  // Bytes of one intermediate picture, large enough for the biggest crop or resize size in the
  // batch. A 100x50 crop resized to 200x100 gives 15000 and 60000 bytes, so picSize becomes at
  // least 60000.
  uint32_t picSize = 0;
  for (uint32_t i = 0; i < total; ++i) {
    const ko_vpc_crop_region& crop = regions[i].crop_region;
    const ko_vpc_resize_info& resize = regions[i].resize_info;
    // The level count depends on both the crop size, which is the input of the scaling, and the
    // resize size, which is its result.
    const uint64_t level =
        scaler.GetYuvScalerLevelNum(crop.crop_width, crop.crop_height, resize.resize_width, resize.resize_height);
    // The configurator has logged and reported it.
    if (level == 0) return static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
    levels = std::max(levels, level);
    // 32-bit arithmetic, as the intermediate pictures are sized.
    picSize = std::max({picSize, kTmpPicBytesPerPixel * crop.crop_width * crop.crop_height,
                        kTmpPicBytesPerPixel * resize.resize_width * resize.resize_height});
  }
  // The intermediate memory is sized from the regions' sizes: they are
  // checked before it is asked for.
  static constexpr const char* kScalerUserParaText = "set crop yuvscaler paste user para fail, please check.";
  // One task (no task groups); the executor keeps the caller's array
  // without writing through it.
  CropResizePaddingPasteExecutor executor(const_cast<const ko_vpc_pic_info**>(sourcePic), picCount, regionCount);
  // Done once for this path; the setter further down runs without another clearing.
  vpc_steps::ClearCheckRet();
  // The code is not read.
  if (!executor.CheckYuvScalerBatch(regions, regionCount, picCount)) {
    return SetterFailed(site, kScalerUserParaText, false);
  }
  // Stays 0 when one level is enough, as no memory is then requested.
  uint64_t tmpAddr = 0;
  // Handed out with the buffer's address, kept by the launch: a larger
  // buffer asked for by another call does not free this one under it.
  Ovra::ChnMemoryHold tmpPics;
  // The last level needs no intermediate picture, so there is one fewer than there are levels: 3
  // levels with a picSize of 60000 ask for 120000 bytes. With a single level the request is
  // skipped altogether.
  if (levels > 1 &&
      vpcProcessor_->GetMemFromChnl(tmpAddr, static_cast<uint64_t>(picSize) * (levels - 1), chn, tmpPics) != 0) {
    // Lack of memory is reported as an inner failure and returned as a system error, unlike the
    // refusals above, which concern the caller's parameters.
    vpc_steps::ReportInnerFailure(site, "Get Mem From Chnl Fail, please check.");
    return static_cast<int32_t>(ERR_VPC_SYS_ERROR);
  }
  // Must come before the setter, which scales through these pictures. It gets the size of one
  // picture and their number, not the total.
  if (levels > 1) executor.SetTmpPicAddr(tmpAddr, picSize, levels - 1);
  if (!executor.SetBatchCropResizePastePara(regions, regionCount, picCount)) {
    return SetterFailed(site, kScalerUserParaText, false);
  }
  // Moving the hold into the target passes the memory on with the launch; left in the local
  // variable, it would end when this method returns. On the earlier error returns the local hold
  // simply goes out of scope.
  return static_cast<int32_t>(Launch(chn, executor, Target::OnStream(rtStream).Holding(std::move(tmpPics))));
}

}  // namespace ovra
