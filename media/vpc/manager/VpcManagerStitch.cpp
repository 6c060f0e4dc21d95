// The vision manager's round-view stitching: the once-per-channel set-up
// that turns the caller's IPM table into the channel's four camera lookup
// tables and its alpha table, and the per-frame run: the four-camera remap
// into the two middle pictures, waited for, then the blend of the middle
// pictures into the caller's destination. Both executors are set up, and
// so every caller picture is checked (the cameras by the remap, the
// destination by the blend), before either task is launched.
//
// The workspace record a call copies from the processor names the channel's
// buffers and stitching lock: the call keeps the hold on them that comes with
// the copy (and passes it to both launches, which keep it until the device
// ran them), so that neither DestroyChn nor anything else frees them under
// it; it also holds a user reference on the channel (ChannelUse) while it
// runs. Lock order: the stitching lock is taken after the reference and is
// outside the processor's per-channel lock (the launches and the wait take
// that one briefly inside it); it is released before the reference on every
// path.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/ovra_err_code.h"
#include "vpc/executors/BlendExecutor.h"
#include "vpc/executors/Remapx4Executor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::ChnStitchWorkspace;
using ChannelUse = Ovra::Vpc::VpcProcessor::ChannelUse;
using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::Remapx4Executor;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;
using vpc_steps::ReportInnerFailure;
using vpc_steps::SetterFailed;

namespace {

constexpr int32_t Code(uint32_t code) { return static_cast<int32_t>(code); }

// The remap's configuration: bilinear, constant border, fill (128, 128, 0).
constexpr ko_transform_config kRemapConfig = {0, 0, {128.0, 128.0, 0.0, 0.0}};
// The remap runs as two task groups: cameras (0, 1), then (2, 3).
constexpr uint32_t kRemapTaskGroups = 2;
constexpr ko_pixel_format kMidFormatOfNv12 = static_cast<ko_pixel_format>(10001);
constexpr ko_pixel_format kMidFormatOfNv21 = static_cast<ko_pixel_format>(10002);

// The internal-failure line and report of `format` with one value.
template <typename... Args>
void ReportFailure(const log::CallSite& site, const char* format, Args... args) {
  char text[128] = {};
  (void)std::snprintf(text, sizeof(text), format, args...);
  ReportInnerFailure(site, text);
}

// Holds a channel's stitching lock through the manager until it goes.
class StitchingLock {
 public:
  StitchingLock(VpcManager& manager, std::mutex* lock) : manager_(manager), lock_(lock) {
    manager_.ko_mpi_vpc_roundview_stitching_lock(lock_);
  }
  ~StitchingLock() { manager_.ko_mpi_vpc_roundview_stitching_unlock(lock_); }
  StitchingLock(const StitchingLock&) = delete;
  StitchingLock& operator=(const StitchingLock&) = delete;

 private:
  VpcManager& manager_;
  std::mutex* lock_;
};

// 0, or the first non-zero reserved word refused.
int32_t CheckReservedWords(const log::CallSite& site, const ko_roundview_stitching_param& param) {
  for (uint32_t word : param.reserved) {
    if (word == 0) continue;
    (void)RefuseValue(site, ValueText::Unsigned(word), "roundview stitching para reserved value", "%s",
                      "reserved value should be 0");
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  return 0;
}

// 0, or the first zero device address of the caller's pictures refused
// (0xA0078006): the destination's, then the cameras' in order (no more of
// them than the call says it has; the remap refuses a count other than 4).
int32_t RefuseZeroAddresses(const log::CallSite& site, const ko_roundview_stitching_pic_param& param) {
  int32_t ret = RefuseNullArgs(
      site, {{param.dest_pic->picture_address, "roundview_stitching_pic_param->dest_pic->picture_address"}});
  static constexpr const char* kCameraAddresses[Remapx4Executor::kSlots] = {
      "roundview_stitching_pic_param->source_pic[0].picture_address",
      "roundview_stitching_pic_param->source_pic[1].picture_address",
      "roundview_stitching_pic_param->source_pic[2].picture_address",
      "roundview_stitching_pic_param->source_pic[3].picture_address",
  };
  const uint32_t cameras = std::min(param.source_pic_num, Remapx4Executor::kSlots);
  for (uint32_t i = 0; ret == 0 && i < cameras; ++i) {
    ret = RefuseNullArgs(site, {{param.source_pic[i].picture_address, kCameraAddresses[i]}});
  }
  return ret;
}

}  // namespace

void vpc_roundview_stitching_helper(const ko_pixel_format* srcFormat, ko_pixel_format* midFormat1,
                                    ko_pixel_format* midFormat2) {
  const log::CallSite site{__FILE__, __LINE__, "SetMidPicFormat"};
  const uint32_t format = static_cast<uint32_t>(*srcFormat);
  if (format == KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 || format == KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420) {
    const ko_pixel_format mid = format == KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420 ? kMidFormatOfNv12 : kMidFormatOfNv21;
    *midFormat1 = mid;
    *midFormat2 = mid;
    return;
  }
  (void)RefuseValue(site, ValueText::Signed(static_cast<int32_t>(format)), "Input pic format", "%s",
                    "The format is not supported");
}

void VpcManager::ko_mpi_vpc_roundview_stitching_lock(std::mutex* lock) { lock->lock(); }

void VpcManager::ko_mpi_vpc_roundview_stitching_unlock(std::mutex* lock) { lock->unlock(); }

int32_t VpcManager::ko_mpi_vpc_set_roundview_stitching_param(int32_t chn, const ko_roundview_stitching_param* param) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{param, "stitch_param"}});
  if (ret == 0) ret = RefuseNullArgs(site, {{param->ipm_conf.ipm_table_address, "ipm_conf.ipm_table_address"}});
  if (ret != 0) return ret;
  const ko_stiching_ipm_param& ipm = param->ipm_conf;
  const Remapx4Executor executor;
  if (!executor.CheckResolutionLimit(ipm.src_pic_width, ipm.src_pic_height)) {
    ReportFailure(site, "illegal ipm src pic size [%u, %u]", ipm.src_pic_width, ipm.src_pic_height);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  if (!executor.CheckResolutionLimit(ipm.dest_pic_width, ipm.dest_pic_height)) {
    ReportFailure(site, "illegal ipm dest pic size [%u, %u]", ipm.dest_pic_width, ipm.dest_pic_height);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  // Both sizes are at most 4096: the product fits.
  if (ipm.ipm_table_len != ipm.dest_pic_width * ipm.dest_pic_height) {
    (void)RefuseValue(site, ValueText::Unsigned(ipm.ipm_table_len), "ipm table len",
                      "ipm table len should be equal to width %u * height %u", ipm.dest_pic_width,
                      ipm.dest_pic_height);
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  if ((ret = CheckReservedWords(site, *param)) != 0) return ret;

  ChnStitchWorkspace workspace{};
  workspace.dstWidth = ipm.dest_pic_width;
  workspace.dstHeight = ipm.dest_pic_height;
  uint32_t code = executor.CalcStitchMem(workspace, ipm);
  if (code != 0) return Code(code);
  const ChannelUse use(*vpcProcessor_, chn);
  code = vpcProcessor_->SetChnStitchWorkspace(chn, workspace);
  // Not held: the channel was created only after the reference was asked.
  if (code == 0 && !use.Held()) code = ERR_VPC_UNEXIST;
  if (code != 0) {
    ReportFailure(site, "SetChnStitchWorkspace failed, return %x\n", code);
    return Code(code);
  }
  // Keeps the copy's buffers and lock to the end of the transfer.
  Ovra::ChnMemoryHold memory;
  if ((code = vpcProcessor_->GetChnStitchWorkspace(chn, workspace, memory)) != 0) {
    ReportFailure(site, "GetChnStitchWorkspace failed, return %x\n", code);
    return Code(code);
  }
  {
    const StitchingLock stitching(*this, workspace.lock);
    code = executor.TransferTable(workspace, ipm);
  }
  if (code != 0) {
    ReportFailure(site, "TransferTable failed, return %x\n", code);
    return Code(code);
  }
  return 0;
}

int32_t VpcManager::ko_mpi_vpc_roundview_stitching(int32_t chn, ko_roundview_stitching_pic_param* picParam,
                                                   uint32_t* taskId, int32_t milliSec) {
  const log::CallSite site = OVRA_CALL_SITE;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) ret = RefuseNullArgs(site, {{picParam, "roundview_stitching_pic_param"}});
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{picParam->dest_pic, "roundview_stitching_pic_param->dest_pic"},
                                {picParam->source_pic, "roundview_stitching_pic_param->source_pic"},
                                {taskId, "task_id"}});
  }
  if (ret == 0) ret = RefuseZeroAddresses(site, *picParam);
  if (ret != 0) return ret;

  const ChannelUse use(*vpcProcessor_, chn);
  ChnStitchWorkspace workspace{};
  // The copy names the channel's buffers and lock: kept from here, and by
  // both launches until the device ran them.
  Ovra::ChnMemoryHold memory;
  uint32_t code = vpcProcessor_->GetChnStitchWorkspace(chn, workspace, memory);
  // Not held: the channel was created after the reference was asked; the
  // copy is not this call's to use.
  if (code == 0 && !use.Held()) code = ERR_VPC_UNEXIST;
  if (code != 0) {
    ReportFailure(site, "GetChnStitchWorkspace failed, return %x\n", code);
    return Code(code);
  }
  const ko_vpc_pic_info& dest = *picParam->dest_pic;
  Remapx4Executor remap;
  if (!remap.CheckDestFormat(dest.picture_format) ||
      !remap.CheckResolutionLimit(dest.picture_width, dest.picture_height)) {
    ReportFailure(site, "dest pic resolution %u * %u, format %d is illegal\n", dest.picture_width,
                  dest.picture_height, static_cast<int>(dest.picture_format));
    return Code(ERR_VPC_ILLEGAL_PARAM);
  }
  remap.SetTaskGroupNum(kRemapTaskGroups);
  vpc_steps::ClearCheckRet();
  if (!remap.SetRemapPara(picParam->source_pic, picParam->source_pic_num, workspace.middlePics,
                          ChnStitchWorkspace::kMiddlePics, workspace.luts, kRemapConfig, workspace.lineBytes)) {
    return SetterFailed(site, "Remapx4 SetRemapPara fail\n");
  }
  // The blend is set up before the remap runs (the remap keeps its own
  // copies of the middle pictures): a destination its checks refuse costs
  // no task and no lock.
  ko_vpc_pic_info* middle = workspace.middlePics;
  vpc_roundview_stitching_helper(&picParam->source_pic[0].picture_format, &middle[0].picture_format,
                                 &middle[1].picture_format);
  ko_vpc_blending_config blending{};
  blending.blending_type = KO_VPC_BLENDING_ALPHA_LAYER;
  blending.alpha_pic = workspace.alphaPic;
  Ovra::Vpc::BlendExecutor blend(middle[0], dest);
  vpc_steps::ClearCheckRet();
  if (!blend.SetUserPara(middle[1], blending, true)) {
    return SetterFailed(site, "set blend user para fail, please check.");
  }

  // Serialises the runs of the channel from the remap launch to the blend
  // launch; released on every path below.
  const StitchingLock stitching(*this, workspace.lock);
  uint32_t remapId = 0;
  if ((code = vpcProcessor_->LaunchTask(chn, remap, remapId, milliSec, nullptr, memory)) != 0) {
    ReportFailure(site, "Remapx4 LaunchTask fail, return %x\n", code);
    return Code(code);
  }
  // Without limit: ended by the remap's completion (or the engine's stop).
  if ((code = vpcProcessor_->GetResult(chn, remapId, -1)) != 0) {
    ReportFailure(site, "Remapx4 GetResult fail, return %x\n", code);
    return Code(code);
  }
  return Code(vpcProcessor_->LaunchTask(chn, blend, *taskId, -1, nullptr, memory));
}

}  // namespace ovra
