/*
 * Runs the life of JPEG decode channels: creating them, operating on them, filing completions,
 * handing out finished pictures and tearing channels down. A device needs Init before its channels
 * can be used. Short operations such as GetFd go through ChannelAction, which finds the thread's
 * device and holds the channel mutex around the work. A completion finds its task by uid without
 * that mutex and queues it; GetResult takes it from the queue under a channel reference, puts back
 * the rotated geometry and returns the record to the pool. DestroyChn waits for such references to
 * go before it drains what is left.
 */
#include "jpeg/JpegdProcessor.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegProcessorMaker.h"
#include "jpeg/JpegdProcessorDevice.h"
#include "jpeg/JpegdProcessorHost.h"
#include "jpeg/JpegdSoftDec.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
constexpr const char* kAllocTag = "OVRA";
// A task uid holds the channel in its upper 32 bits and the sequence number in the lower 32;
// NextTaskUid packs it and HandleCQNotify unpacks it.
constexpr uint32_t kUidChannelShift = 32;
constexpr auto kDestroyPollPeriod = std::chrono::microseconds(1000);
constexpr uint32_t kPayloadTypeJpeg = 26;
constexpr uint32_t kResultWordFailed = 1;
constexpr uint32_t kPrecisionModeCount = 3;

uint64_t NowUs() { return MonotonicUs(); }
void* PtrOf(uint64_t addr) { return AddrPtr(addr); }

bool ValidChn(int32_t chn) { return chn >= 0 && chn < JpegdProcessor::kChnNum; }

}  // namespace

// The call site comes from the caller, so the report names the operation that was refused and not
// this helper.
uint32_t JpegdProcessor::CheckChnRange(const ovra::log::CallSite& site, int32_t devId, int32_t chn) {
  if (ValidChn(chn)) return 0;
  OVRA_TLOGE_REPORT_AT(site, kTag, "dev[%d] chn[%d] is invalid, it should be in [0, %d)", devId, chn, kChnNum);
  return ovra::ERR_VDEC_INVALID_CHNID;
}

// ---- creation --------------------------------------------------------------------

std::shared_ptr<JpegdProcessor> JpegdProcessor::Instance() {
  // Made once, safely against concurrent first calls; released at exit.
  static const std::shared_ptr<JpegdProcessor> instance = CreateJpegdProcessor();
  return instance;
}

std::shared_ptr<JpegdProcessor> JpegdProcessor::CreateJpegdProcessor() {
  return MakeJpegProcessorForRunMode<JpegdProcessor, JpegdProcessorHost, JpegdProcessorDevice>(OVRA_CALL_SITE);
}

// The tables_ member is declared before anchor_ and so is constructed first: once registration
// makes this object reachable for completions, the slots can already be looked up.
JpegdProcessor::JpegdProcessor()
    : chipType_(ovra::PlatformInfo::Instance().GetChipType()),
      anchor_(NotifyAnchor<JpegdProcessor>::Register(STREAM_JPEGD, this)) {}

// Detaching comes before the members are destroyed, so a completion cannot read the tables while
// they are being torn down.
JpegdProcessor::~JpegdProcessor() { anchor_->Detach(); }

// ---- tables --------------------------------------------------------------------------

uint32_t JpegdProcessor::Init(int32_t devId) {
  if (!ovra::IsValidDeviceId(devId)) {
    OVRA_TLOGE_REPORT(kTag, "device id %d out of range: [0, %u).", devId, ovra::kMaxDeviceCount);
    return ovra::ERR_VDEC_INVALID_DEVID;
  }
  if (!tables_.Init(devId)) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return ovra::ERR_VDEC_NOMEM;
  }
  OVRA_TLOGD(kTag, "init jpegdprocess success.\n");
  return 0;
}

uint32_t JpegdProcessor::CheckInit(int32_t devId) const {
  if (tables_.Inited(devId)) return 0;
  OVRA_TLOGE_REPORT(kTag, "dev[%d] jpegdprocessor has not been initialized", devId);
  return ovra::ERR_VDEC_SYS_ERROR;
}

uint64_t JpegdProcessor::NextTaskUid(int32_t devId, int32_t chn) {
  if (!tables_.Inited(devId) || !ValidChn(chn)) return 0;
  // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
  // Channel 3 with counter 7 gives 0x300000007.
  return static_cast<uint64_t>(chn) << kUidChannelShift | tables_.NextSeq(devId, chn);
}

// ---- channel prologue ------------------------------------------------------------------

uint32_t JpegdProcessor::CurrentDevice(int32_t& devId) const {
  devId = Runtime::GetDeviceId();
  // The runtime wrapper logged a missing device.
  if (devId < 0) return ovra::ERR_VDEC_SYS_ERROR;
  return CheckInit(devId);
}

uint32_t JpegdProcessor::LockChannel(int32_t devId, int32_t chn, LockedChannel& channel) const {
  if (CheckChnRange(OVRA_CALL_SITE, devId, chn) != 0) return ovra::ERR_VDEC_INVALID_CHNID;
  // The range check above must come first, because the mutex pointer is dereferenced without a
  // null test. The lock stays local until the channel is known to be created, so a refusal unlocks
  // on return.
  std::unique_lock<std::mutex> lock(*tables_.MutexOf(devId, chn));
  const uint32_t ret = CheckChanValid(devId, chn);
  if (ret != 0) return ret;
  channel.ctx = LoadCtx(devId, chn);
  channel.lock = std::move(lock);
  return 0;
}

// A context in the slot is not enough: its status must also be created, as CreateChn stores the
// context before the channel is ready.
uint32_t JpegdProcessor::CheckChanValid(int32_t devId, int32_t chn) const {
  ContextPtr ctx = LoadCtx(devId, chn);
  if (ctx && ctx->ChnlStatus() == CHANNEL_STATUS_CREATED) return 0;
  ReportNotCreated(OVRA_CALL_SITE, devId, chn);
  return ovra::ERR_VDEC_UNEXIST;
}

// The first callback runs without the mutex and before the channel is looked at, so its log line
// or refusal comes even for a channel that does not exist. The second runs with the mutex held and
// must not lock the same channel again, as the mutex is not recursive.
template <typename Before, typename Under>
uint32_t JpegdProcessor::ChannelAction(int32_t chn, Before before, Under under) {
  int32_t devId = -1;
  uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  ret = before(devId);
  if (ret != 0) return ret;
  LockedChannel channel;
  ret = LockChannel(devId, chn, channel);
  if (ret != 0) return ret;
  return under(devId, *channel.ctx);
}

// ---- channels ---------------------------------------------------------------------------

uint32_t JpegdProcessor::CreateChn(int32_t chn, bool forTvl) {
  int32_t devId = -1;
  const uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  if (CheckChnRange(OVRA_CALL_SITE, devId, chn) != 0) return ovra::ERR_VDEC_INVALID_CHNID;
  // Held to the end of the call, stream allocation included, so two creations of the same channel
  // cannot both find it free.
  std::lock_guard<std::mutex> lock(*tables_.MutexOf(devId, chn));
  ContextPtr ctx = LoadCtx(devId, chn);
  if (ctx && ctx->ChnlStatus() != CHANNEL_STATUS_NOT_CREATED) {
    ReportChannelResource(OVRA_CALL_SITE, chn, JpegdPrintf("dev[%d] chn[%d] has been created", devId, chn));
    return ovra::ERR_VDEC_EXIST;
  }
  // A context still in the slot but not marked created is reused; a new one is made for an empty
  // slot.
  if (!ctx) {
    try {
      ctx = ChnlContext::Make<JpegdChnlContext>();
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE(kAllocTag, "Make shared failed");
      return ovra::ERR_VDEC_NOMEM;
    }
    StoreCtx(devId, chn, ctx);
  }
  // A channel of this kind gets no engine stream. The false tells DestroyLocked that there is none
  // to give back.
  if (forTvl) {
    ctx->SetStream(nullptr, false);
    ctx->SetChnlStatus(CHANNEL_STATUS_CREATED);
    return 0;
  }
  void* handle = nullptr;
  if (WexaEngine::Instance()->AllocStream(STREAM_JPEGD, &handle) != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] alloc stream failed", devId, chn);
    // Emptying the slot keeps a half-made context from staying behind, and a later CreateChn
    // starts afresh.
    StoreCtx(devId, chn, nullptr);
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  ctx->SetStream(handle, true);
  ctx->SetChnlStatus(CHANNEL_STATUS_CREATED);
  OVRA_TLOGI(kTag, "dev %d create chnl id %d success\n", devId, chn);
  return 0;
}

// Runs with the channel mutex held and no caller references left, so launches cannot add tasks and
// the count read once at the start is enough. The blocking fetch can still end, because
// HandleCQNotify does not need this mutex.
void JpegdProcessor::DrainTasks(JpegdChnlContext& ctx) {
  // Only records that exist come back: a pool that could not be made has
  // none to wait for.
  const int32_t left = ctx.TakenTaskCount();
  for (int32_t i = 0; i < left; ++i) {
    // Ended by the task's completion, or by the engine's Stop (result 0x100).
    TaskInfo* task = ctx.CQFetch(-1);
    // An empty fetch uses up one round as well, so the loop ends even if a record does not come
    // back.
    if (task == nullptr) continue;
    (void)ctx.ReleaseLaunch(task);
    // The workspaces go before the record does: once it is back in the pool it can be taken for
    // another task, and its address list would be lost.
    FreeKompiWorkspace(*task);
    ctx.FreeTask(task);
  }
}

// Each round locks the channel anew, because a reference holder needs the same mutex for PutChan.
// If another thread destroys the channel between two rounds, LockChannel refuses and its code ends
// the loop.
uint32_t JpegdProcessor::DestroyChn(int32_t chn) {
  int32_t devId = -1;
  uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  for (bool first = true;; first = false) {
    // Sleeps with the mutex released, so that callers can PutChan.
    if (!first) std::this_thread::sleep_for(kDestroyPollPeriod);
    // Declared outside the locked block so that the entries outlive the lock and can be waited for
    // after it is released.
    std::vector<DeferredRelease::Entry> holds;
    {
      LockedChannel channel;
      ret = LockChannel(devId, chn, channel);
      if (ret != 0) return ret;
      // Leaving the block unlocks the mutex, and the loop step clears `first`, so the next round
      // begins with the sleep.
      if (channel.ctx->GetRef() > 0) continue;
      ret = DestroyLocked(OVRA_CALL_SITE, devId, chn, *channel.ctx, holds);
    }
    // The library's own events of this channel's caller-stream launches,
    // without the channel mutex: ended when the device ran them. The
    // workspaces go with the last.
    DeferredRelease::WaitAndRelease(std::move(holds));
    // A failure to give back the stream is returned here too, after the holds already taken from
    // the context have been waited for.
    return ret;
  }
}

// The order matters. Tasks are drained while their stream still exists, and the channel gives up
// its own workspaces before the holds are taken, so that releasing the holds lets go of the last
// owners.
uint32_t JpegdProcessor::DestroyLocked(const ovra::log::CallSite& site, int32_t devId, int32_t chn,
                                       JpegdChnlContext& ctx, std::vector<DeferredRelease::Entry>& holds) {
  DrainTasks(ctx);
  // Caller-stream command lists whose entries ran; the others wait for
  // their events (at the next caller-stream launch or when the processor
  // goes).
  (void)callerCmdLists_.ReleaseCompleted();
  FreeTvlWorkspace(devId, chn);
  holds = ctx.TakeHolds();
  void* handle = ctx.ChnlStream();
  if (ctx.StreamNeedDestory() && handle != nullptr) {
    // A device engine that was stopped took its streams with it.
    if (WexaEngine::Instance()->GiveBackStream(handle) != 0) {
      OVRA_TLOGE_REPORT_AT(site, kTag, "dev[%d] chn[%d] free stream failed", devId, chn);
      // Leaving here keeps the slot filled and the status created, so DestroyChn can be called
      // again for this channel.
      return ovra::ERR_VDEC_SYS_ERROR;
    }
  }
  // The status and flag are reset before the slot is emptied, because a context obtained through
  // ChnlContextOf can outlive its slot and should then read as not created.
  ctx.SetChnlStatus(CHANNEL_STATUS_NOT_CREATED);
  ctx.SetRecvStream(false);
  // The slot drops its share, but the caller's LockedChannel still owns one, so `ctx` stays valid
  // until DestroyChn leaves its locked block.
  StoreCtx(devId, chn, nullptr);
  OVRA_TLOGI_AT(site, kTag, "dev %d destroy chnl id %d success", devId, chn);
  return 0;
}

bool JpegdProcessor::GetChan(int32_t devId, int32_t chn) {
  if (CheckInit(devId) != 0) return false;
  LockedChannel channel;
  if (LockChannel(devId, chn, channel) != 0) return false;
  // Counted under the mutex, so DestroyChn either sees this reference or has removed the channel
  // beforehand. Every true answer needs one PutChan; a missing one leaves DestroyChn polling
  // without end.
  channel.ctx->AddRef();
  return true;
}

void JpegdProcessor::PutChan(int32_t devId, int32_t chn) {
  std::mutex* mutex = tables_.MutexOf(devId, chn);
  // A channel without a mutex, like an empty slot below, is passed over silently.
  if (mutex == nullptr) return;
  std::lock_guard<std::mutex> lock(*mutex);
  ContextPtr ctx = LoadCtx(devId, chn);
  if (ctx) ctx->DecRef();
}

namespace {
constexpr auto kNothingBefore = [](int32_t) -> uint32_t { return 0; };
}  // namespace

int32_t JpegdProcessor::GetFd(int32_t chn) {
  int32_t fd = -1;
  const uint32_t ret = ChannelAction(chn, kNothingBefore, [&fd](int32_t, JpegdChnlContext& ctx) -> uint32_t {
    fd = ctx.GetFd();
    return 0;
  });
  // Error codes have their top bit set and turn negative in the cast, so they cannot be mistaken
  // for a descriptor: 0xA0058005 becomes -1610252283.
  return ret != 0 ? static_cast<int32_t>(ret) : fd;
}

void JpegdProcessor::CloseFd(int32_t chn) {
  (void)ChannelAction(chn, kNothingBefore, [](int32_t, JpegdChnlContext& ctx) -> uint32_t {
    ctx.CloseFd();
    return 0;
  });
}

// A refusal is not passed on: the status is then left exactly as the caller supplied it.
void JpegdProcessor::QueryStatus(int32_t chn, ko_vdec_chn_status& status) {
  (void)ChannelAction(chn, kNothingBefore, [&status](int32_t, JpegdChnlContext& ctx) -> uint32_t {
    const uint32_t left = static_cast<uint32_t>(ctx.GetLeftTaskSize());
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&status);
    // Words are written by byte offset, and memcpy avoids any assumption about the type's
    // alignment. Bytes 28 to 63 are not listed and keep the caller's contents.
    const struct {
      size_t offset;
      uint32_t value;
    } words[] = {{0, kPayloadTypeJpeg}, {4, 0}, {8, left}, {12, left}, {16, 0}, {20, 0},
                 {24, 0},         {64, 0}, {68, 0},   {72, 0},    {76, 0}};
    for (const auto& word : words) std::memcpy(bytes + word.offset, &word.value, sizeof(word.value));
    return 0;
  });
}

uint32_t JpegdProcessor::StartRecvStream(int32_t chn) {
  // Taken here so that lines logged inside the callbacks name this method. Capturing it by
  // reference works because ChannelAction runs both callbacks before it returns.
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(
      chn,
      [chn, &site](int32_t devId) -> uint32_t {
        OVRA_TLOGI_AT(site, kTag, "dev %d chn %d, set receive stream start!\n", devId, chn);
        return 0;
      },
      [](int32_t, JpegdChnlContext& ctx) -> uint32_t {
        ctx.SetRecvStream(true);
        return 0;
      });
}

uint32_t JpegdProcessor::StopRecvStream(int32_t chn) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(
      chn,
      [chn, &site](int32_t devId) -> uint32_t {
        OVRA_TLOGI_AT(site, kTag, "dev %d chn %d, set receive stream stop!\n", devId, chn);
        return 0;
      },
      [](int32_t, JpegdChnlContext& ctx) -> uint32_t {
        // This just lowers the flag. Tasks already launched stay in flight, and GetResult can
        // still fetch them since it does not look at the flag.
        ctx.SetRecvStream(false);
        return 0;
      });
}

uint32_t JpegdProcessor::SetPerfInterval(int32_t chn, uint32_t interval) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(
      chn,
      [chn, interval, &site](int32_t devId) -> uint32_t {
        // Tested in the first callback, so a zero interval is refused before the channel is
        // locked.
        if (interval != 0) return 0;
        OVRA_TREPORT_INVALID_VALUE_AT(site, kTag, "0", "interval",
                                      JpegdPrintf("dev[%d] chn[%d], interval[%u] should be > 0", devId, chn, interval));
        return ovra::ERR_VDEC_ILLEGAL_PARAM;
      },
      [interval](int32_t, JpegdChnlContext& ctx) -> uint32_t {
        ctx.SetPerfInterval(interval);
        return 0;
      });
}

uint32_t JpegdProcessor::SetJpegdPrecisionMode(int32_t chn, ko_jpegd_precision_mode mode) {
  uint32_t bits = 0;
  // The raw bits are compared instead of the enum, so a number outside the enumerators can be
  // judged and printed as it came.
  std::memcpy(&bits, &mode, sizeof(bits));
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(chn, kNothingBefore, [chn, bits, mode, &site](int32_t devId, JpegdChnlContext& ctx) -> uint32_t {
    if (ctx.IsRecvStream()) {
      OVRA_TLOGE_REPORT_AT(
          site, kTag, "dev[%d] chn[%d] has been set to receive stream, not permit to set precision mode", devId, chn);
      return ovra::ERR_VDEC_NOT_PERM;
    }
    // One unsigned comparison covers negative values too: -1 arrives as 0xFFFFFFFF and is refused,
    // then shown as -1 through the signed copy below.
    if (bits < kPrecisionModeCount) {
      ctx.SetPrecisionMode(mode);
      return 0;
    }
    const int32_t shown = static_cast<int32_t>(bits);
    OVRA_TREPORT_INVALID_VALUE_AT(
        site, kTag, std::to_string(shown), "mode",
        JpegdPrintf("dev[%d] chn[%d], mode[%d] should be %d or %d or %d", devId, chn, shown, 0, 1, 2));
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  });
}

// ---- completions and results ------------------------------------------------------------------

void JpegdProcessor::HandleCQNotify(uint64_t uid, CQ_RESULT* result) {
  // Compared as unsigned 64-bit before narrowing, so a large upper half cannot wrap into the valid
  // range. A uid of 0x10000000005 gives channel 256 and is dropped.
  const uint64_t chnBits = uid >> kUidChannelShift;
  if (chnBits >= static_cast<uint64_t>(kChnNum)) {
    OVRA_TLOGE_REPORT(kTag, "invalid chn[%d]", static_cast<int32_t>(chnBits));
    return;
  }
  const int32_t chn = static_cast<int32_t>(chnBits);
  // A missing result gets device -1 and a null context, and so ends in the same report as an
  // unknown uid.
  const int32_t devId = result == nullptr ? -1 : static_cast<int32_t>(result->devId);
  // A device id out of range, a device without tables, an empty slot and a
  // uid not in flight drop the report alike; no channel mutex is taken (a
  // destroy holds it while it drains).
  ContextPtr ctx = result == nullptr ? nullptr : LoadCtx(devId, chn);
  TaskInfo* task = ctx ? ctx->UnmapTask(uid) : nullptr;
  if (task == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] invalid uid for chn[%d]", devId, chn);
    return;
  }
  // The code must be stored before the task is queued: from CompleteTask on, a waiting GetResult
  // may own the record and even free it. The local shared pointer keeps the context alive
  // meanwhile, although no mutex is held.
  task->result = result->result;
  ctx->CompleteTask(task);
}

uint32_t JpegdProcessor::GetResult(int32_t chn, ko_video_frame_info* frame, ko_vdec_stream* stream,
                                   int32_t timeoutMs) {
  // Read before the checks and the wait, so the recorded fetch span includes the time spent
  // waiting.
  const uint64_t fetchBegin = NowUs();
  if (frame == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "frame");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  int32_t devId = -1;
  const uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  if (CheckChnRange(OVRA_CALL_SITE, devId, chn) != 0) return ovra::ERR_VDEC_INVALID_CHNID;
  // A reference instead of the mutex lets launches and other operations go on during the wait,
  // while DestroyChn holds off. Each return below has to give it back.
  if (!GetChan(devId, chn)) {
    ReportNotCreated(OVRA_CALL_SITE, devId, chn);
    return ovra::ERR_VDEC_UNEXIST;
  }
  // The reference keeps the context in its slot until PutChan.
  ContextPtr ctx = LoadCtx(devId, chn);
  // Waits up to the caller's timeout; ended by a completion.
  TaskInfo* task = ctx->CQFetch(timeoutMs);
  if (task == nullptr) {
    PutChan(devId, chn);
    return ovra::ERR_VDEC_BUF_EMPTY;
  }
  // Zero means that the launch call is still running. With launchBegin 100, a fetch begun at 80
  // then records launchEnd 100, and one begun at 150 records 150.
  const uint64_t launchEnd = ctx->ReleaseLaunch(task);
  // A launch call that had not returned yet counts up to this fetch, or to
  // its own start when the fetch began waiting before it (never a span
  // that ends before it starts).
  task->timestamp.launchEnd = launchEnd != 0 ? launchEnd : std::max(fetchBegin, task->timestamp.launchBegin);
  task->timestamp.fetchBegin = fetchBegin;
  task->timestamp.fetchEnd = NowUs();
  ctx->GetPerfData(chn, task->timestamp);
  FreeKompiWorkspace(*task);
  // Has to run before the picture is read below: until then vir_addr still names the workspace
  // just freed, not the caller's buffer. It runs for failed tasks as well.
  ReturnRotateInfo(*task);
  if (stream != nullptr) *stream = task->stream;
  ko_video_frame& out = frame->v_frame;
  // Refers into the pool record, so every read of it must come before FreeTask.
  const ko_vdec_pic_info& pic = task->outPicInfo.picInfo;
  // A decode that failed on the device is still a successful fetch: the call returns 0, sets the
  // result word and the output address, and leaves the sizes and strides of the frame alone. The
  // code is copied first because it is logged after the record is gone.
  if (task->result != 0) {
    const unsigned long long result = task->result;
    out.result = kResultWordFailed;
    out.virt_addr[0] = pic.vir_addr;
    ctx->FreeTask(task);
    PutChan(devId, chn);
    OVRA_TLOGW(kTag, "task execute error, result:%llu, devId:%d", result, devId);
    return 0;
  }
  out.result = 0;
  out.width = pic.width;
  out.height = pic.height;
  out.pixel_format = pic.pixel_format;
  out.virt_addr[0] = pic.vir_addr;
  out.width_stride[0] = task->widthStride;
  out.width_stride[1] = task->uvWidthStride;
  out.height_stride[0] = task->heightStride;
  OVRA_TLOGI(kTag,
             "1. output width:%u, height:%u, pixel_format:%u, width_stride[0]:%u, width_stride[1]:%u, "
             "height_stride[0]:%u\n",
             out.width, out.height, PixelFormatBits(pic), out.width_stride[0], out.width_stride[1],
             out.height_stride[0]);
  OVRA_TLOGI(kTag, "dev %d jpegdChn %d get result success", devId, chn);
  // The record goes back before the reference does, so DestroyChn cannot start draining while this
  // call still holds the record.
  ctx->FreeTask(task);
  PutChan(devId, chn);
  return 0;
}

// ---- decode workspaces ---------------------------------------------------------------------------

namespace {

// The workspace rows, first match wins: the rotation kind and output format
// decide how many workspaces a decode gets and of what size.
struct WorkspaceRule {
  bool (*applies)(const TaskInfo& task);
  uint32_t count;
  uint32_t (*size)(const TaskInfo& task);
};

// With an unknown output format the raw format of the stream decides instead.
bool GreyOutput(const TaskInfo& task) {
  const uint32_t format = PixelFormatBits(task.outPicInfo.picInfo);
  return format == KO_PIXEL_FORMAT_YUV_400 ||
         (format == kPixelFormatUnknown && task.outPicInfo.rawFormat == KO_JPEG_RAW_FORMAT_YUV400);
}
uint32_t DecodedBytes(const TaskInfo& task) {
  const RotateInfo& r = task.outPicInfo.rotateInfo;
  return r.widthStride * r.heightStride;
}
uint32_t RotatedBytes(const TaskInfo& task) {
  const RotateInfo& r = task.outPicInfo.rotateInfo;
  return r.rotWidthStride * r.rotHeightStride;
}
uint32_t Larger(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Row order matters, since the second row would also match grey pictures. Sizes cover the larger
// of the strides before and after the turn. With 128 x 16 before and 64 x 128 after, grey output
// gets one workspace of 8192 bytes and other formats get two of 24576.
constexpr WorkspaceRule kWorkspaceRules[] = {
    {[](const TaskInfo& t) { return t.vpcRotate != 0 && GreyOutput(t); }, 1,
     [](const TaskInfo& t) { return Larger(RotatedBytes(t), DecodedBytes(t)); }},
    {[](const TaskInfo& t) { return t.vpcRotate != 0; }, 2,
     [](const TaskInfo& t) { return Larger(3 * RotatedBytes(t), 3 * DecodedBytes(t)); }},
    {[](const TaskInfo& t) { return t.cpuRotate != 0; }, 1,
     [](const TaskInfo& t) {
       // This workspace holds the picture before the CPU turns it, so the size comes from the
       // unturned sides. An unknown format is first derived from the raw one, as the size depends
       // on it.
       JpegdSoftDec dec;
       uint32_t format = PixelFormatBits(t.outPicInfo.picInfo);
       if (format == kPixelFormatUnknown) format = dec.JpegdConvertPicFormatToPixel(t.outPicInfo.rawFormat);
       return dec.JpegdGetPicBufSize(t.outPicInfo.rotateInfo.width, t.outPicInfo.rotateInfo.height, format);
     }},
};

}  // namespace

void JpegdProcessor::GetWorkspaceSizeAndCount(TaskInfo& task, uint32_t& count) const {
  // Both results are reset first, so a record that matches no row does not keep the size of an
  // earlier task.
  count = 0;
  task.outPicInfo.rotateInfo.workspaceSize = 0;
  for (const WorkspaceRule& rule : kWorkspaceRules) {
    if (!rule.applies(task)) continue;
    count = rule.count;
    task.outPicInfo.rotateInfo.workspaceSize = rule.size(task);
    return;
  }
}

uint32_t JpegdProcessor::SetWorkspace(int32_t chn, TaskInfo& task, bool kompi) {
  // Without a rotation the output address stays as it is and the decoder writes straight into the
  // caller's buffer.
  if (!HasRotation(task)) return 0;
  uint32_t count = 0;
  GetWorkspaceSizeAndCount(task, count);
  const uint32_t ret = kompi ? SetKompiWorkspace(chn, task, count) : SetTvlWorkspace(chn, task, count);
  if (ret != 0) {
    OVRA_TLOGE(kTag, "set workspace failed, mode = %u", kompi ? 1u : 0u);
    return ret;
  }
  PointAtWorkspaces(OVRA_CALL_SITE, task, count);
  return 0;
}

void JpegdProcessor::PointAtWorkspaces(const ovra::log::CallSite& site, TaskInfo& task, uint32_t count) const {
  OutPicInfo& out = task.outPicInfo;
  // Saved before vir_addr is overwritten, for ReturnRotateInfo to put back. A second call on the
  // same record would save a workspace address instead, so this runs once per launch.
  out.userOutAddr = out.picInfo.vir_addr;
  // A channel may hold more workspaces than this picture needs: the task's
  // count picks the one the decoder writes.
  const WorkspaceList& workspaces = out.rotateInfo.workspaces;
  // Two workspaces separate the decoder's output from the other buffer. With a count of 2 it
  // writes into index 1, otherwise into index 0.
  const uint64_t decodeInto = count == 2 ? workspaces[1] : workspaces[0];
  out.picInfo.vir_addr = decodeInto;
  out.rotateInfo.chipOutAddr = decodeInto;
  OVRA_TLOGD_AT(site, kTag, "SetWorkspace count = %u, size = %u\n", count, out.rotateInfo.workspaceSize);
}

uint32_t JpegdProcessor::SetKompiWorkspace(int32_t chn, TaskInfo& task, uint32_t count) {
  (void)chn;
  RotateInfo& rotate = task.outPicInfo.rotateInfo;
  // Addresses are appended, so the list must be empty on entry, as FreeKompiWorkspace leaves it. A
  // buffer the list cannot take is freed on its own, then those already listed, so a failure
  // leaves nothing allocated.
  for (uint32_t i = 0; i < count; ++i) {
    void* addr = nullptr;
    if (Runtime::MallocDevMem(&addr, rotate.workspaceSize) != 0 ||
        !rotate.workspaces.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(addr)))) {
      (void)Runtime::FreeDevMem(addr);
      for (uint64_t allocated : rotate.workspaces) {
        void* p = PtrOf(allocated);
        (void)Runtime::FreeDevMem(p);
      }
      // Without this a later FreeKompiWorkspace would free the same addresses again.
      rotate.workspaces.clear();
      OVRA_TLOGE(kTag, "malloc device image buffer failed");
      return ovra::ERR_VDEC_NOMEM;
    }
  }
  return 0;
}

uint32_t JpegdProcessor::SetTvlWorkspace(int32_t chn, TaskInfo& task, uint32_t count) {
  // Replaced workspaces wait for every launch that holds them, whatever its
  // stream: no stream is synchronised.
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) {
    OVRA_TLOGE(kTag, "GetDeviceId failed\n");
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  // Loaded without locking: the caller-stream launch already holds the channel mutex, and taking
  // it again would deadlock.
  ContextPtr ctx = LoadCtx(devId, chn);
  if (!ctx) {
    ReportNotCreated(OVRA_CALL_SITE, devId, chn);
    return ovra::ERR_VDEC_UNEXIST;
  }
  RotateInfo& rotate = task.outPicInfo.rotateInfo;
  // Retired: freed once the launches queued on them ran.
  if (ctx->GetWorkspaceCount() != 0 && !ctx->CheckWorkspace(rotate.workspaceSize, count)) ctx->FreeWorkspace();
  if (ctx->SetWorkspace(rotate.workspaceSize, count) != 0) {
    OVRA_TLOGE(kTag, "SetTvlWorkspace failed\n");
    return ovra::ERR_VDEC_NOMEM;
  }
  std::vector<uint64_t> addrs;
  ctx->GetWorkspace(addrs);
  // The record receives copies of addresses that the channel owns. FreeKompiWorkspace must not run
  // on such a record, as it would free memory the channel still uses.
  rotate.workspaces.clear();
  for (uint64_t addr : addrs) (void)rotate.workspaces.push_back(addr);
  return 0;
}

void JpegdProcessor::FreeKompiWorkspace(TaskInfo& task) {
  if (!HasRotation(task)) return;
  WorkspaceList& workspaces = task.outPicInfo.rotateInfo.workspaces;
  for (uint32_t i = 0; i < workspaces.size(); ++i) {
    void* p = PtrOf(workspaces[i]);
    // A failed release is reported and the loop goes on, so one bad address does not keep the
    // others allocated.
    if (Runtime::FreeDevMem(p) != 0) {
      OVRA_TLOGE_REPORT(kTag, "FreeKompiWorkspace %lu failed", static_cast<unsigned long>(i));
    }
  }
  workspaces.clear();
}

void JpegdProcessor::FreeTvlWorkspace(int32_t devId, int32_t chn) {
  ContextPtr ctx = LoadCtx(devId, chn);
  if (ctx) ctx->FreeWorkspace();
}

namespace {

enum class Align { kKeep, kDown, kUp };
struct AlignRule {
  uint32_t mode;
  bool subsampled;
  Align align;
};
// Any mode not listed rounds down.
constexpr AlignRule kAlignRules[] = {
    {KO_JPEGD_PRECISION_MODE_0, true, Align::kDown},
    {KO_JPEGD_PRECISION_MODE_0, false, Align::kKeep},
    {KO_JPEGD_PRECISION_MODE_1, true, Align::kUp},
    {KO_JPEGD_PRECISION_MODE_1, false, Align::kKeep},
};

}  // namespace

// Rounding clears the lowest bit, so even values do not change. For a subsampled side of 101, mode
// 0 gives 100 and mode 1 gives 102; an unsubsampled 101 stays in both modes. Mode 2 has no row and
// gives 100 either way.
void JpegdProcessor::AlignedByPrecisionMode(uint32_t& value, ko_jpegd_precision_mode mode, bool subsampled) const {
  uint32_t bits = 0;
  std::memcpy(&bits, &mode, sizeof(bits));
  Align align = Align::kDown;
  for (const AlignRule& rule : kAlignRules) {
    if (rule.mode == bits && rule.subsampled == subsampled) align = rule.align;
  }
  if (align == Align::kDown) value &= ~1u;
  if (align == Align::kUp) value = (value + 1) & ~1u;
}

void JpegdProcessor::ReturnRotateInfo(TaskInfo& task) const {
  if (!HasRotation(task)) return;
  OutPicInfo& out = task.outPicInfo;
  ko_vdec_pic_info& pic = out.picInfo;
  const RotateInfo& rotate = out.rotateInfo;
  pic.vir_addr = out.userOutAddr;
  const uint32_t format = PixelFormatBits(pic);
  // Strides are worked out anew from the turned sides, because the old ones were aligned for the
  // picture before the turn.
  const uint32_t stride = AlignUp(rotate.rotWidth, kWidthAlign);
  task.widthStride = stride;
  // Some formats need chroma rows twice as long as the luma rows: a stride of 128 then gives 256
  // here.
  task.uvWidthStride = DoubleChromaWidth(format) ? 2 * stride : stride;
  pic.width_stride = stride;
  pic.width = rotate.rotWidth;
  pic.height = rotate.rotHeight;
  task.heightStride = AlignUp(rotate.rotHeight, kHeightAlign);
  pic.height_stride = task.heightStride;
  pic.buffer_size = JpegdSoftDec().JpegdGetPicBufSize(rotate.rotWidth, rotate.rotHeight, format);
}

// ---- companion entries ------------------------------------------------------------------------

Sqe JpegdProcessor::SoftDecodeOperator(const TaskInfo& task) const {
  // needSoftDecode is read now, so it must be set before the entry is built; the rest of the
  // record travels by address.
  return Sqe::SoftwareEntry(SQE_TYPE_JPEGD_SOFT, reinterpret_cast<uintptr_t>(&task), task.needSoftDecode != 0);
}

Sqe JpegdProcessor::SoftRotateOperator(const TaskInfo& task) const {
  // No field of the record is looked at here; just its address is passed on.
  return Sqe::SoftwareEntry(SQE_TYPE_JPEGD_ROTATE, reinterpret_cast<uintptr_t>(&task), false);
}

}  // namespace Jpegd
}  // namespace Ovra
