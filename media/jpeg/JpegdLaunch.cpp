// The decode launches of the JPEG decode processor: on a channel of the
// media API (LaunchTask, LaunchSoftTask), on a caller's runtime stream
// (LaunchTaskForTvl, LaunchSoftTaskForTvl), the entries of a graph operator
// (CreateTlvListForOpKernel), and the hardware decode entry they share
// (CreateTlvList).
//
// Entries of one decode, in order: the hardware decode entry (hardware paths
// only), the software-decode entry (always; word 3 says whether the
// hardware decoded the picture), then the rotation entry where the EXIF
// orientation asks for one (vision warp or CPU rotation).
#include <cstring>

#include "base/OnUnwind.h"
#include "base/Singleton.h"
#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/CmdlistGenerator.h"
#include "engine/Runtime.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdProcessor.h"
#include "jpeg/JpegdSoftDec.h"
#include "jpeg/JpegdTlvlist.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr uint32_t kModuleMaskShift = 12;
constexpr uint32_t kModuleCodePrefix = 0xA0058;  // the upper 20 bits of this module's codes
constexpr uint32_t kShortListBytes = 8192;
constexpr uint32_t kShortListNodes = 4;
constexpr size_t kEnhanceHostAddr = 8;
constexpr size_t kMaxEntries = 3;
constexpr uint32_t kOpKernelPrecisionMode = KO_JPEGD_PRECISION_MODE_1;
constexpr uint32_t kOpKernelPlanes = 3;

void FreeCmdList(void* cmdList) { (void)Runtime::FreeReadOnlyMem(cmdList); }

void* CmdListOf(const Sqe& sqe) { return AddrPtr(sqe.Addr(Sqe::kWordCmdListAddr)); }

// The command list of the vision rotation entry, the last one, when the
// record has one and it was made.
void* VisionCmdList(const TaskInfo& task, const std::vector<Sqe>& sqes) {
  return task.vpcRotate != 0 && !sqes.empty() && sqes.back().Type() == SQE_TYPE_VPC ? CmdListOf(sqes.back())
                                                                                      : nullptr;
}

void LogEntryWords(const ovra::log::CallSite& site, const Sqe& sqe) {
  OVRA_TLOGI_AT(site, kTag, "sqe word4 %x, word5 %x, word6 %x", sqe.word[4], sqe.word[5], sqe.word[6]);
}

// The stream record of the caller-stream and graph paths: all zero but the
// device address and length of the bridge's record.
ko_vdec_stream DeviceStreamOf(const ko_img_stream_enhance& imgStream) {
  ko_vdec_stream record{};
  record.addr = imgStream.device_addr;
  record.len = imgStream.device_data_len;
  return record;
}

}  // namespace

struct JpegdProcessor::LaunchCtx {
  explicit LaunchCtx(JpegdProcessor& processor) : owner(processor) {}
  // The launch's user reference goes back whatever the launch answered.
  ~LaunchCtx() {
    if (held) owner.PutChan(devId, chn);
  }
  LaunchCtx(const LaunchCtx&) = delete;
  LaunchCtx& operator=(const LaunchCtx&) = delete;

  JpegdProcessor& owner;
  int32_t devId = -1;
  int32_t chn = -1;
  bool held = false;  // GetChan succeeded
  std::shared_ptr<JpegdChnlContext> ctx;
  bool entriesMayRun = false;  // the engine answered -2
};

// ---- the hardware decode entry -----------------------------------------------------

uint32_t JpegdProcessor::CreateTlvList(std::vector<TaskInfo>& tasks, void*& tlvBuf, uint32_t size, Sqe& sqe,
                                       bool launch) const {
  JpegdTlvlist list(tlvBuf, size);
  uint32_t used = 0;
  const uint32_t built = list.BuildTlvlist(tasks, used);
  if (built != 0) return (built >> kModuleMaskShift) == kModuleCodePrefix ? built : ovra::ERR_VDEC_SYS_ERROR;
  const uint16_t nodes = list.GetTlvNodeNum();
  if (nodes > kMaxTlvNodes) {
    OVRA_TLOGE(kTag, "tlvNodeNum %u should not be bigger than %u", static_cast<uint32_t>(nodes), kMaxTlvNodes);
    return ovra::ERR_VDEC_SYS_NOTREADY;
  }
  const int32_t devId = Runtime::GetDeviceId();
  void* cmdList = nullptr;
  if (devId < 0 || Runtime::MallocReadOnlyMem(&cmdList, kCmdListSize, static_cast<uint32_t>(devId)) != 0) {
    OVRA_TLOGE(kTag, "malloc read only memory fail");
    return ovra::ERR_VDEC_NOMEM;
  }
  list.GetCommonSqe(tlvBuf, used, cmdList, kCmdListSize, sqe);
  list.SetJpegdSqe(sqe, used <= kShortListBytes && nodes <= kShortListNodes, nodes, launch);
  const int generated = Base::Singleton<CmdlistGenerator>::Instance()->KernelGenCmdlist(&sqe, devId);
  // Named also after a failed generation: the caller frees it from there.
  list.SetSqeCmdbuf(cmdList, sqe);
  if (generated != 0) {
    OVRA_TLOGE(kTag, "generate cmdlist in kernel failed");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

// ---- channel launches -----------------------------------------------------------------

uint32_t JpegdProcessor::HoldForLaunch(const ovra::log::CallSite& site, int32_t chn, bool lineFeed,
                                       LaunchCtx& launch) {
  launch.chn = chn;
  launch.devId = Runtime::GetDeviceId();
  if (launch.devId < 0) return ovra::ERR_VDEC_SYS_ERROR;
  const int32_t devId = launch.devId;
  const uint32_t ret = CheckInit(devId);
  if (ret != 0) return ret;
  if (CheckChnRange(site, devId, chn) != 0) return ovra::ERR_VDEC_INVALID_CHNID;
  if (!GetChan(devId, chn)) {
    ReportNotCreated(site, devId, chn, lineFeed);
    return ovra::ERR_VDEC_UNEXIST;
  }
  launch.held = true;
  // The reference keeps the context in its slot until PutChan.
  launch.ctx = LoadCtx(devId, chn);
  // What earlier launches left behind events that completed.
  (void)launch.ctx->ReleaseRanHolds();
  if (!launch.ctx->IsRecvStream()) {
    OVRA_TLOGE_REPORT_AT(site, kTag,
                         "dev[%d] chn[%d] has not been set to receive stream, not permit to send stream", devId, chn);
    return ovra::ERR_VDEC_NOT_PERM;
  }
  return 0;
}

void JpegdProcessor::ReleaseLaunchWorkspaces(TaskInfo& working, TaskInfo* pool) {
  FreeKompiWorkspace(working);
  working.outPicInfo.rotateInfo.chipOutAddr = 0;
  // A freed pool record never keeps addresses of freed buffers.
  if (pool != nullptr) {
    pool->outPicInfo.rotateInfo.workspaces.clear();
    pool->outPicInfo.rotateInfo.chipOutAddr = 0;
  }
}

void JpegdProcessor::UndoPoolRecord(LaunchCtx& launch, TaskInfo* task, uint64_t uid) {
  // A booking made before the engine's launch threw (none on the other
  // paths): the launch frees its memory itself.
  JpegdChnlContext::LaunchMemory booked{};
  uint64_t unused = 0;
  (void)launch.ctx->Launches().Take(task, booked, unused);
  (void)launch.ctx->UnmapTask(uid);
  launch.ctx->FreeTask(task);
}

uint32_t JpegdProcessor::SubmitOnChannel(const ovra::log::CallSite& site, LaunchCtx& launch, TaskInfo& task,
                                         uint64_t uid, std::vector<Sqe>& sqes, void* cmdList, void*& rotTlv) {
  JpegdChnlContext& ctx = *launch.ctx;
  const int32_t devId = launch.devId;
  const int32_t chn = launch.chn;
  void* visionCmdList = VisionCmdList(task, sqes);
  if (cmdList != nullptr) LogEntryWords(site, sqes.front());
  // Booked before the submission: the completion may come at once.
  ctx.Launches().Book(&task, JpegdChnlContext::LaunchMemory{{cmdList, visionCmdList}, {}, uid});
  LaunchRefusal refusal;
  const int32_t launched = WexaEngine::Instance()->LaunchTask(sqes, ctx.ChnlStream(), uid, &refusal);
  Runtime::FreeMem(rotTlv);
  if (launched == 0) {
    // The record may be fetched and reused by now: only its booking is
    // touched, and only while it is this launch's.
    ctx.Launches().EndIf(&task, MonotonicUs(),
                         [uid](const JpegdChnlContext::LaunchMemory& held) { return held.uid == uid; });
    OVRA_TLOGI_AT(site, kTag, "dev %d launch jpegdChn:%d success", devId, chn);
    return 0;
  }
  OVRA_TLOGE_REPORT_AT(site, kTag, "dev[%d] chn[%d] launchWexa failed", devId, chn);
  // A -2 after the entries were queued: they run, and no report will say
  // when. A refused launch queued nothing.
  launch.entriesMayRun = launched == -2 && refusal.queued;
  // A completion delivered during the failed launch keeps the record queued
  // with its booking and workspaces: the fetch releases them.
  if (ctx.UnmapTask(uid) == nullptr) {
    DeferredRelease::DestroyEvent(refusal);
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  JpegdChnlContext::LaunchMemory held{};
  uint64_t unused = 0;
  (void)ctx.Launches().Take(&task, held, unused);
  if (launch.entriesMayRun) {
    // What the entries name goes behind the engine's event (kept for good
    // without one); the record, which the runtime copied at the launch,
    // goes back.
    if (HasRotation(task)) held.workspaces = task.outPicInfo.rotateInfo.workspaces;
    task.outPicInfo.rotateInfo.workspaces.clear();
    task.outPicInfo.rotateInfo.chipOutAddr = 0;
    ctx.DeferLaunchMemory(refusal, held);
  } else {
    JpegdChnlContext::FreeLaunchMemory(held);
    ReleaseLaunchWorkspaces(task, nullptr);
  }
  ctx.FreeTask(&task);
  return ovra::ERR_VDEC_SYS_ERROR;
}

uint32_t JpegdProcessor::LaunchTask(int32_t chn, const ko_vdec_stream* stream, ko_vdec_pic_info* pic, JpegdInfo& info,
                                    int32_t timeoutMs) {
  if (stream == nullptr || pic == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, stream == nullptr ? "stream" : "vdec_pic_info");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  LaunchCtx launch(*this);
  uint32_t ret = HoldForLaunch(site, chn, true, launch);
  if (ret != 0) return ret;
  const int32_t devId = launch.devId;
  std::vector<TaskInfo> tasks(1);
  TaskInfo& working = tasks.front();
  void* tlvBuf = nullptr;
  void* cmdList = nullptr;
  std::vector<Sqe> sqes;
  TaskInfo* task = nullptr;
  uint64_t uid = 0;
  bool mapped = false;
  void* rotTlv = nullptr;
  void* visionCmdList = nullptr;
  bool handed = false;  // the pool record owns the workspaces
  // Host memory running out ends the launch by an exception: what it took
  // goes back, the pool record first (left taken, the channel's pool never
  // drains and DestroyChn waits for ever). Once the engine answered -2 after
  // queuing the entries their command lists and workspaces are no longer
  // the launch's (SubmitOnChannel deferred them).
  const ovra::OnUnwind undo([&] {
    if (handed) {
      ReleaseLaunchWorkspaces(*task, nullptr);
    } else {
      ReleaseLaunchWorkspaces(working, task);
    }
    if (mapped) {
      UndoPoolRecord(launch, task, uid);
    } else if (task != nullptr) {
      launch.ctx->FreeTask(task);
    }
    if (!launch.entriesMayRun) {
      FreeCmdList(visionCmdList);
      FreeCmdList(cmdList);
    }
    Runtime::FreeMem(rotTlv);
    Runtime::FreeMem(tlvBuf);
  });
  working.outPicInfo.picInfo = *pic;
  working.precisionMode = static_cast<uint32_t>(launch.ctx->GetPrecisionMode());
  const uint64_t launchBegin = MonotonicUs();
  ret = SetTaskInfo(stream, tasks, info.hostStreamBuf);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] setTaskInfo failed", devId, chn);
    return ret;
  }
  GetRotateInfo(working, info);
  ret = SetWorkspace(chn, working, true);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] setWorkspace failed", devId, chn);
    return ret;
  }
  if (Runtime::MallocMem(&tlvBuf, kTlvBufSize) != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] malloc tlvlist buf failed", devId, chn);
    ReleaseLaunchWorkspaces(working, nullptr);
    return ovra::ERR_VDEC_NOMEM;
  }
  Sqe sqe{};
  ret = CreateTlvList(tasks, tlvBuf, kTlvBufSize, sqe, true);
  cmdList = CmdListOf(sqe);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] create cmdbuf and seq failed", devId, chn);
    ReleaseLaunchWorkspaces(working, nullptr);
    Runtime::FreeMem(tlvBuf);
    FreeCmdList(cmdList);
    return ret;
  }
  sqes.reserve(kMaxEntries);
  sqes.push_back(sqe);
  task = launch.ctx->AllocTask(timeoutMs);
  if (task == nullptr) {
    ReleaseLaunchWorkspaces(working, nullptr);
    Runtime::FreeMem(tlvBuf);
    FreeCmdList(cmdList);
    return ovra::ERR_VDEC_BUF_FULL;
  }
  *task = working;
  task->stream = *stream;
  task->hardwareTask = 1;
  task->timestamp.launchBegin = launchBegin;
  uid = NextTaskUid(devId, chn);
  launch.ctx->MapTask(uid, task);
  mapped = true;
  sqes.push_back(SoftDecodeOperator(*task));
  ret = GetRotationSqe(*task, sqes, rotTlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] get rotation sqe failed", devId, chn);
    ReleaseLaunchWorkspaces(working, task);
    UndoPoolRecord(launch, task, uid);
    Runtime::FreeMem(tlvBuf);
    FreeCmdList(cmdList);
    return ret;
  }
  visionCmdList = VisionCmdList(*task, sqes);
  // The pool record owns the workspaces from here on.
  working.outPicInfo.rotateInfo.workspaces.clear();
  handed = true;
  ret = SubmitOnChannel(site, launch, *task, uid, sqes, cmdList, rotTlv);
  Runtime::FreeMem(tlvBuf);
  if (launch.entriesMayRun) info.entriesMayRun = 1;
  return ret;
}

uint32_t JpegdProcessor::LaunchSoftTask(int32_t chn, const ko_vdec_stream& stream, ko_vdec_pic_info& pic,
                                        JpegdInfo& info, int32_t timeoutMs) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  LaunchCtx launch(*this);
  uint32_t ret = HoldForLaunch(site, chn, false, launch);
  if (ret != 0) return ret;
  const int32_t devId = launch.devId;
  TaskInfo* task = launch.ctx->AllocTask(timeoutMs);
  if (task == nullptr) return ovra::ERR_VDEC_BUF_FULL;
  uint64_t uid = 0;
  bool mapped = false;
  void* rotTlv = nullptr;
  void* visionCmdList = nullptr;
  // As in LaunchTask: an exception gives back the pool record and what the
  // launch took; the record owns the workspaces throughout.
  const ovra::OnUnwind undo([&] {
    ReleaseLaunchWorkspaces(*task, nullptr);
    if (mapped) {
      UndoPoolRecord(launch, task, uid);
    } else {
      launch.ctx->FreeTask(task);
    }
    if (!launch.entriesMayRun) FreeCmdList(visionCmdList);
    Runtime::FreeMem(rotTlv);
  });
  task->outPicInfo.picInfo = pic;
  task->stream = stream;
  task->precisionMode = static_cast<uint32_t>(launch.ctx->GetPrecisionMode());
  task->timestamp.launchBegin = MonotonicUs();
  uid = NextTaskUid(devId, chn);
  launch.ctx->MapTask(uid, task);
  mapped = true;
  GetRotateInfo(*task, info);
  ret = SetWorkspace(chn, *task, true);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] setWorkspace failed", devId, chn);
    UndoPoolRecord(launch, task, uid);
    return ret;
  }
  SetSoftDecodePicInfo(*task, info);
  std::vector<Sqe> sqes;
  sqes.reserve(kMaxEntries);
  sqes.push_back(SoftDecodeOperator(*task));
  ret = GetRotationSqe(*task, sqes, rotTlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] get rotation sqe failed", devId, chn);
    ReleaseLaunchWorkspaces(*task, nullptr);
    UndoPoolRecord(launch, task, uid);
    return ret;
  }
  visionCmdList = VisionCmdList(*task, sqes);
  return SubmitOnChannel(site, launch, *task, uid, sqes, nullptr, rotTlv);
}

// ---- caller-stream launches ---------------------------------------------------------

uint32_t JpegdProcessor::HoldCallerChannel(int32_t chn, const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                                           LockedChannel& channel, int32_t& devId) {
  if (imgStream == nullptr || pic == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, imgStream == nullptr ? "img_stream" : "vdec_pic_info");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  ret = LockChannel(devId, chn, channel);
  if (ret != 0) return ret;
  // The command lists of earlier caller-stream launches whose entries ran,
  // and the channel's holds on its workspaces of those.
  (void)callerCmdLists_.ReleaseCompleted();
  (void)channel.ctx->ReleaseRanHolds();
  return 0;
}

uint32_t JpegdProcessor::FinishCallerLaunch(const ovra::log::CallSite& site, JpegdChnlContext& ctx, int32_t chn,
                                            int32_t devId, TaskInfo& task, std::vector<Sqe>& sqes, void* stream,
                                            void* cmdList, void*& rotTlv, ko_vdec_pic_info* pic,
                                            bool& launched) {
  void* visionCmdList = VisionCmdList(task, sqes);
  if (cmdList != nullptr) LogEntryWords(site, sqes.front());
  const int32_t refused = Runtime::LaunchWexa(sqes, stream);
  launched = true;
  Runtime::FreeMem(rotTlv);
  if (refused != 0) {
    // Refused: nothing was queued.
    FreeCmdList(visionCmdList);
    FreeCmdList(cmdList);
    OVRA_TLOGE_REPORT_AT(site, kTag, "LaunchWexa failed");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  // Freed together once the library's event recorded behind the entries
  // completed; a failed event keeps them (and the workspaces) for good
  // (logged).
  DeferredRelease::Entry entry;
  (void)entry.Add(cmdList, &Runtime::FreeReadOnlyMem);
  (void)entry.Add(visionCmdList, &Runtime::FreeReadOnlyMem);
  (void)callerCmdLists_.Defer(stream, std::move(entry));
  if (HasRotation(task)) (void)ctx.HoldWorkspaces(stream);
  ko_vdec_pic_info& out = task.outPicInfo.picInfo;
  out.width_stride = task.widthStride;
  out.height_stride = task.heightStride;
  ReturnRotateInfo(task);
  *pic = out;
  OVRA_TLOGI_AT(site, kTag, "dev %d launch jpegdChn:%d success", devId, chn);
  return 0;
}

uint32_t JpegdProcessor::LaunchTaskForTvl(int32_t chn, const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                                          JpegdInfo& info, void* stream) {
  LockedChannel channel;
  int32_t devId = -1;
  uint32_t ret = HoldCallerChannel(chn, imgStream, pic, channel, devId);
  if (ret != 0) return ret;
  std::vector<TaskInfo> tasks(1);
  TaskInfo& task = tasks.front();
  task.outPicInfo.picInfo = *pic;
  task.precisionMode = static_cast<uint32_t>(channel.ctx->GetPrecisionMode());
  const ko_vdec_stream record = DeviceStreamOf(*imgStream);
  ret = SetTaskInfo(&record, tasks, info.hostStreamBuf);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] SetTaskInfo failed", devId);
    return ret;
  }
  GetRotateInfo(task, info);
  ret = SetWorkspace(chn, task, false);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] SetWorkspace failed", devId);
    return ret;
  }
  void* tlvBuf = nullptr;
  void* cmdList = nullptr;
  void* rotTlv = nullptr;
  std::vector<Sqe> sqes;
  // Host memory running out before the launch: what the call took goes back
  // (nothing was queued; a vision entry's command list is the last entry's).
  // Once the runtime took the entries their command lists are the launch's
  // (freed or deferred there); the host buffers are this call's throughout.
  bool launched = false;
  const ovra::OnUnwind undo([&] {
    if (!launched) {
      FreeCmdList(VisionCmdList(task, sqes));
      FreeCmdList(cmdList);
    }
    Runtime::FreeMem(rotTlv);
    Runtime::FreeMem(tlvBuf);
  });
  if (Runtime::MallocMem(&tlvBuf, kTlvBufSize) != 0) {
    OVRA_TLOGE_REPORT(kTag, "Malloc tlvlist buf failed");
    return ovra::ERR_VDEC_NOMEM;
  }
  Sqe sqe{};
  ret = CreateTlvList(tasks, tlvBuf, kTlvBufSize, sqe, true);
  cmdList = CmdListOf(sqe);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] Create Cmdbuf and Seq failed", devId);
    Runtime::FreeMem(tlvBuf);
    FreeCmdList(cmdList);
    return ret;
  }
  sqes.reserve(kMaxEntries);
  sqes.push_back(sqe);
  task.stream = record;
  sqes.push_back(SoftDecodeOperator(task));
  ret = GetRotationSqe(task, sqes, rotTlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "get rotation sqe failed");
    Runtime::FreeMem(tlvBuf);
    FreeCmdList(cmdList);
    return ret;
  }
  ret = FinishCallerLaunch(OVRA_CALL_SITE, *channel.ctx, chn, devId, task, sqes, stream, cmdList, rotTlv, pic,
                           launched);
  Runtime::FreeMem(tlvBuf);
  return ret;
}

uint32_t JpegdProcessor::LaunchSoftTaskForTvl(int32_t chn, const ko_img_stream_enhance* imgStream,
                                              ko_vdec_pic_info* pic, JpegdInfo& info, void* stream) {
  LockedChannel channel;
  int32_t devId = -1;
  uint32_t ret = HoldCallerChannel(chn, imgStream, pic, channel, devId);
  if (ret != 0) return ret;
  TaskInfo task{};
  task.outPicInfo.picInfo = *pic;
  task.precisionMode = static_cast<uint32_t>(channel.ctx->GetPrecisionMode());
  task.stream = DeviceStreamOf(*imgStream);
  GetRotateInfo(task, info);
  ret = SetWorkspace(chn, task, false);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] SetWorkspace failed", devId);
    return ret;
  }
  SetSoftDecodePicInfo(task, info);
  std::vector<Sqe> sqes;
  void* rotTlv = nullptr;
  // As in LaunchTaskForTvl: an exception before the launch gives back what
  // the call took.
  bool launched = false;
  const ovra::OnUnwind undo([&] {
    if (!launched) FreeCmdList(VisionCmdList(task, sqes));
    Runtime::FreeMem(rotTlv);
  });
  sqes.reserve(kMaxEntries);
  sqes.push_back(SoftDecodeOperator(task));
  ret = GetRotationSqe(task, sqes, rotTlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "get rotation sqe failed");
    return ret;
  }
  return FinishCallerLaunch(OVRA_CALL_SITE, *channel.ctx, chn, devId, task, sqes, stream, nullptr, rotTlv, pic,
                            launched);
}

// ---- graph operators -------------------------------------------------------------------

uint32_t JpegdProcessor::CreateTlvListForOpKernel(const ko_img_stream_enhance* imgStream, ko_vdec_pic_info* pic,
                                                  uint32_t* sqeOut, void* args, uint32_t argsSize) {
  if (argsSize < kOpKernelArgsSize) {
    OVRA_TLOGE_REPORT(kTag, "argsSize %u should not be smaller than %u", argsSize, kOpKernelArgsSize);
    return ovra::ERR_VDEC_NOMEM;
  }
  if (imgStream == nullptr || pic == nullptr || sqeOut == nullptr || args == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, imgStream == nullptr ? "img_stream"
                                : pic == nullptr     ? "vdec_pic_info"
                                : sqeOut == nullptr  ? "sqe"
                                                     : "args");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  std::vector<TaskInfo> tasks(1);
  TaskInfo& working = tasks.front();
  working.outPicInfo.picInfo = *pic;
  working.precisionMode = kOpKernelPrecisionMode;
  const ko_vdec_stream record = DeviceStreamOf(*imgStream);
  // The host address of the bridge's record; a host copy made from the
  // device address when it is 0 (host run mode) is this call's.
  uint64_t hostBuf = 0;
  std::memcpy(&hostBuf, reinterpret_cast<const uint8_t*>(imgStream) + kEnhanceHostAddr, sizeof(hostBuf));
  const bool ownCopy = hostBuf == 0;
  struct HostCopy {
    JpegdProcessor* self;
    bool own;
    uint64_t& buf;
    ~HostCopy() {
      if (own) self->FreeStreamBufMem(buf);
    }
  } hostCopy{this, ownCopy, hostBuf};
  uint32_t ret = SetTaskInfo(&record, tasks, hostBuf);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "SetTaskInfo failed");
    return ret;
  }
  Sqe sqe{};
  void* tlvBuf = args;
  ret = CreateTlvList(tasks, tlvBuf, kOpKernelTlvSize, sqe, false);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "Create Cmdbuf and Seq failed");
    FreeCmdList(CmdListOf(sqe));
    return ret;
  }
  TaskInfo copy = working;
  ko_vdec_pic_info& copyPic = copy.outPicInfo.picInfo;
  RotateInfo& copyRotate = copy.outPicInfo.rotateInfo;
  copyPic.width_stride = AlignUp(copyPic.width, kWidthAlign);
  copyPic.height_stride = AlignUp(copyPic.height, kHeightAlign);
  copyRotate.widthStride = copyPic.width_stride;
  copyRotate.heightStride = copyPic.height_stride;
  copyRotate.width = copyPic.width;
  copyRotate.height = copyPic.height;
  copyRotate.orientation = 1;
  copyPic.buffer_size = copyPic.width_stride * copyPic.height_stride * kOpKernelPlanes;
  const uint32_t format = PixelFormatBits(copyPic);
  // The parser refuses every output format the table lacks first; kept as
  // the table's own guard, before the caller's entry is written, and
  // freeing the command list nobody else would count.
  if (!RawFormatOfPixelFormat(format, copy.outPicInfo.rawFormat)) {
    OVRA_TLOGE_REPORT(kTag, "jpeg pixel_format %d is invalid", static_cast<int32_t>(format));
    FreeCmdList(CmdListOf(sqe));
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  std::memcpy(sqeOut, sqe.word, sizeof(sqe.word));
  copy.stream = record;
  copy.hardwareTask = 1;
  uint8_t* recordArea = static_cast<uint8_t*>(args) + kOpKernelTlvSize;
  std::memcpy(recordArea, &copy, sizeof(copy));
  Sqe soft = SoftDecodeOperator(copy);
  // The entry names the copy the graph engine launches with.
  soft.SetAddr(Sqe::kWordSoftTaskAddr, PtrAddr(recordArea));
  std::memcpy(sqeOut + Sqe::kWordCount, soft.word, sizeof(soft.word));
  ko_vdec_pic_info& out = working.outPicInfo.picInfo;
  out.width_stride = working.widthStride;
  out.height_stride = working.heightStride;
  *pic = out;
  return 0;
}

// ---- buffer size of the caller-stream paths --------------------------------------------

uint32_t JpegdProcessor::GetPicBufSizeForTvl(const ko_vdec_stream* stream, ko_pic_info* pic) {
  if (stream == nullptr || pic == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, stream == nullptr ? "stream" : "pic_info");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  JpegdInfo info{};
  const uint32_t ret = JpegdSoftDec().ParseStream(*stream, info);
  if (ret != 0) return ret;
  uint32_t format = 0;
  std::memcpy(&format, &pic->picture_format, sizeof(format));
  uint32_t size =
      format == kPixelFormatUnknown ? info.bufSize : JpegdSoftDec().JpegdGetPicBufSize(info.width, info.height, format);
  TaskInfo task{};
  SetPixelFormatBits(task.outPicInfo.picInfo, format);
  GetRotateInfo(task, info);
  if (HasRotation(task)) {
    const RotateInfo& r = task.outPicInfo.rotateInfo;
    size = format == kPixelFormatUnknown ? info.rotBufSize
                                         : JpegdSoftDec().JpegdGetPicBufSize(r.rotWidth, r.rotHeight, format);
  }
  pic->picture_buffer_size = size;
  OVRA_TLOGI(kTag, "get picture buffer size = %u, format = %u.\n", size, format);
  return 0;
}

}  // namespace Jpegd
}  // namespace Ovra
