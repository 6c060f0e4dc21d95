// The vision manager's one-source region operations (crop, crop-resize,
// paste, crop-resize-make-border, their caller-stream paste) and the
// copy-make-border pair, all on the crop, resize and paste executor.
#include "base/ovra_err_code.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::CropResizePaddingPasteExecutor;
using vpc_steps::RefuseNullArgs;
using vpc_steps::Required;
using vpc_steps::SetterFailed;

namespace {

// Compared only in ko_mpi_vpc_crop_resize_paste_for_tvl, where one region with this value sends
// the whole call to the batch route. The numbered operations have no such branch and leave the
// value to the executor's interpolation check.
constexpr uint32_t kYuvScalerInterpolation = 5;

// The interpolation a region asks for; null for a plain crop.
const uint32_t* InterpolationOf(const ko_vpc_crop_region_info&) { return nullptr; }
// Serves the region types that carry a resize_info; a type without one fails to compile here. For
// ko_vpc_crop_region_info both functions match equally well, and the non-template one above wins.
template <typename Region>
const uint32_t* InterpolationOf(const Region& region) {
  // The pointer leads into the caller's region array, so it is good only as long as that array is.
  return &region.resize_info.interpolation;
}

// Picks the one output argument that the form in use must supply. The other is not looked at, so a
// caller-stream call is not refused for having no task id, nor a numbered call for having no
// stream.
Required TargetArg(bool onCallerStream, const void* stream, const uint32_t* taskId) {
  return onCallerStream ? Required(stream, "stream") : Required(taskId, "task_id");
}

}  // namespace

// Each check runs only while ret is still 0, so the caller gets the code of the first refusal and
// the later checks are skipped. The order matters: later steps dereference what earlier ones have
// tested.
template <typename Region>
int32_t VpcManager::CheckRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn,
                                  const ko_vpc_pic_info* sourcePic, const Region* regions, uint32_t count,
                                  const Target& target) const {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic, "source_pic"},
                                {regions, op.regionsName},
                                TargetArg(target.onCallerStream, target.stream, target.taskId)});
  }
  // Needs a separate call after the one above: building this list reads sourcePic, which must
  // already be known to be non-null.
  if (ret == 0) ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"}});
  // The count is judged before the destination check, which takes it as the length of the region
  // array.
  if (ret == 0) ret = CheckCropCount(site, count);
  if (ret == 0) ret = CheckCropDestPicAddr(site, regions, count);
  return ret;
}

// Call this only after CheckRegionOp has returned 0, since it indexes regions without testing the
// pointer. Interpolations are checked first, then the setter hands the regions to the executor,
// and only then is the task launched, so a refusal at either step launches nothing.
template <typename Region, typename Setter>
int32_t VpcManager::ApplyRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn,
                                  const ko_vpc_pic_info& sourcePic, const Region* regions, uint32_t count,
                                  const Target& target, Setter&& setter) {
  CropResizePaddingPasteExecutor executor(sourcePic);
  // Must precede the executor's checks and setter, so that a recorded code reported by
  // SetterFailed belongs to this call and not to an earlier one.
  vpc_steps::ClearCheckRet();
  // A null text marks an operation without an interpolation step; of the operations here only the
  // plain crop has one.
  if (op.interpolationText != nullptr) {
    const Ovra::Vpc::InterfaceType kind =
        target.onCallerStream ? Ovra::Vpc::INTERFACE_TYPE_TVL : Ovra::Vpc::INTERFACE_TYPE_MPI;
    // Stops at the first refused region. With three regions of which the second is refused, region
    // 0 passes, region 1 ends the call, and region 2 is never examined.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t* interpolation = InterpolationOf(regions[i]);
      if (interpolation == nullptr || executor.CheckResizeInterpolation(*interpolation, kind)) continue;
      // The caller-stream form answers 0xA0078003 without the recorded code.
      return SetterFailed(site, op.interpolationText, !target.onCallerStream);
    }
  }
  if (!setter(executor)) return SetterFailed(site, op.userParaText);
  // The cast keeps the bits of the error code, so a code with the top bit set turns negative:
  // 0xA0078003 becomes -1610121213. Callers should test for non-zero, not for a value above zero.
  return static_cast<int32_t>(Launch(chn, executor, target));
}

// Joins the two halves for the numbered operations. The entry points expand OVRA_CALL_SITE
// themselves and pass it down, so the site is theirs and not that of this shared helper.
template <typename Region, typename Setter>
int32_t VpcManager::RunRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn,
                                const ko_vpc_pic_info* sourcePic, const Region* regions, uint32_t count,
                                const Target& target, Setter&& setter) {
  const int32_t ret = CheckRegionOp(site, op, chn, sourcePic, regions, count, target);
  if (ret != 0) return ret;
  // The picture is dereferenced only here, after the checks have ruled out null.
  return ApplyRegionOp(site, op, chn, *sourcePic, regions, count, target, setter);
}

namespace {

// Both paste forms use these two texts, so a change here alters the messages of the numbered and
// the caller-stream call alike.
constexpr const char* kPasteInterpolationText = "set crop resize paste interpolation para fail, please check.";
constexpr const char* kPasteUserParaText = "set crop resize paste user para fail, please check.";

}  // namespace

int32_t VpcManager::ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                                    uint32_t count, uint32_t* taskId, int32_t milliSec) {
  // The fields are the region argument's name for null refusals, the interpolation failure text
  // and the setter failure text.
  static constexpr RegionOp kOp = {"crop_info", nullptr, "set crop user para fail, please check."};
  // The lambda captures by reference, which holds because RunRegionOp runs it before returning and
  // does not keep it.
  return RunRegionOp(OVRA_CALL_SITE, kOp, chn, sourcePic, cropInfo, count, Target::Numbered(taskId, milliSec),
                     [&](CropResizePaddingPasteExecutor& e) { return e.SetCropPara(cropInfo, count); });
}

int32_t VpcManager::ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                           ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                           int32_t milliSec) {
  // The non-null second text is what switches on the interpolation check for each region.
  static constexpr RegionOp kOp = {"crop_resize_info", "set crop resize interpolation para fail, please check.",
                                   "set crop resize user para fail, please check."};
  return RunRegionOp(OVRA_CALL_SITE, kOp, chn, sourcePic, cropResizeInfo, count, Target::Numbered(taskId, milliSec),
                     [&](CropResizePaddingPasteExecutor& e) { return e.SetCropResizePara(cropResizeInfo, count); });
}

int32_t VpcManager::ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                 ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                                 uint32_t* taskId, int32_t milliSec) {
  static constexpr RegionOp kOp = {"crop_resize_paste_info", kPasteInterpolationText, kPasteUserParaText};
  return RunRegionOp(
      OVRA_CALL_SITE, kOp, chn, sourcePic, cropResizePasteInfo, count, Target::Numbered(taskId, milliSec),
      [&](CropResizePaddingPasteExecutor& e) { return e.SetCropResizePastePara(cropResizePasteInfo, count); });
}

int32_t VpcManager::ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                       ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                       uint32_t count, uint32_t* taskId, int32_t milliSec) {
  static constexpr RegionOp kOp = {"crop_resize_make_border_info",
                                   "set crop resize make border interpolation para fail, please check.",
                                   "set crop resize make border user para fail, please check."};
  // The border regions go through the executor's padding setter, although the names and messages
  // speak of a border.
  return RunRegionOp(
      OVRA_CALL_SITE, kOp, chn, sourcePic, cropResizeMakeBorderInfo, count, Target::Numbered(taskId, milliSec),
      [&](CropResizePaddingPasteExecutor& e) { return e.SetCropResizePaddingPara(cropResizeMakeBorderInfo, count); });
}

// Calls the two halves of RunRegionOp separately, because the choice of route falls between them:
// it reads the regions, so it must follow the null checks, and it must come before the executor
// judges the interpolations.
int32_t VpcManager::ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                         ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                         uint32_t count, void* rtStream) {
  static constexpr RegionOp kOp = {"crop_resize_paste_info", kPasteInterpolationText, kPasteUserParaText};
  const log::CallSite site = OVRA_CALL_SITE;
  const Target target = Target::OnStream(rtStream);
  const int32_t ret = CheckRegionOp(site, kOp, chn, sourcePic, cropResizePasteInfo, count, target);
  if (ret != 0) return ret;
  // One matching region is enough to divert all of them. With interpolations 0, 5, 0 the loop
  // passes region 0, and region 1 sends all three regions to the batch call.
  for (uint32_t i = 0; i < count; ++i) {
    if (cropResizePasteInfo[i].resize_info.interpolation != kYuvScalerInterpolation) continue;
    // A batch of one source whose region count is `count`.
    const ko_vpc_pic_info* sources[] = {sourcePic};
    // Both arrays have one entry, matching the source count of 1 below; three regions give counts
    // = {3}. They live in this block, so they are valid only during the call.
    const uint32_t counts[] = {count};
    return vpc_mpi_batch_crop_yuvscaler_paste_for_tvl(chn, sources, 1, cropResizePasteInfo, counts, rtStream);
  }
  // Reached only when no region asks for the batch route.
  return ApplyRegionOp(
      site, kOp, chn, *sourcePic, cropResizePasteInfo, count, target,
      [&](CropResizePaddingPasteExecutor& e) { return e.SetCropResizePastePara(cropResizePasteInfo, count); });
}

// Shared by the numbered and caller-stream forms, which differ only in the target. There is one
// source, one destination and one border, so no count or region check is needed.
int32_t VpcManager::CopyMakeBorder(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic,
                                   ko_vpc_pic_info* destPic, const ko_vpc_make_border_info& border,
                                   const Target& target) {
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic, "source_pic"},
                                {destPic, "dest_pic"},
                                TargetArg(target.onCallerStream, target.stream, target.taskId)});
  }
  // Kept apart from the previous step because it reads both pictures, which must have passed their
  // own null check.
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"},
                                {destPic->picture_address, "dest_pic->picture_address"}});
  }
  if (ret != 0) return ret;
  // The destination is given at construction here, whereas in the region operations it comes with
  // each region.
  CropResizePaddingPasteExecutor executor(*sourcePic, *destPic);
  vpc_steps::ClearCheckRet();
  if (!executor.SetPaddingPara(border)) return SetterFailed(site, "set make border user para fail, please check.");
  return static_cast<int32_t>(Launch(chn, executor, target));
}

int32_t VpcManager::ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                                ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) {
  return CopyMakeBorder(OVRA_CALL_SITE, chn, sourcePic, destPic, border, Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                        ko_vpc_pic_info* destPic, ko_vpc_make_border_info border,
                                                        void* rtStream) {
  // Logged ahead of every check, so a refused call leaves this line too.
  OVRA_TLOGD(Ovra::Vpc::kVpcTag, "ko_mpi_vpc_copy_make_border_for_tvl start");
  return CopyMakeBorder(OVRA_CALL_SITE, chn, sourcePic, destPic, border, Target::OnStream(rtStream));
}

}  // namespace ovra
