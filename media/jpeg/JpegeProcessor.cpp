#include "jpeg/JpegeProcessor.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "base/OnUnwind.h"
#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/CmdlistGenerator.h"
#include "engine/Runtime.h"
#include "base/Singleton.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegProcessorMaker.h"
#include "jpeg/JpegeProcessorDevice.h"
#include "jpeg/JpegeProcessorHost.h"
#include "taven/secstr.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";
constexpr const char* kAllocTag = "OVRA";
constexpr uint32_t kUidChannelShift = 32;
constexpr auto kDestroyPollPeriod = std::chrono::microseconds(1000);
constexpr uint32_t kShortListNodes = 5;
// The size kernel of the device's kernel library.
constexpr char kSizeKernelLib[] = "libovra_ops.so";
constexpr char kSizeKernel[] = "OvraInnerProcessor";
constexpr size_t kSizeArgAddr = 28;
constexpr size_t kSizeArgHead = 36;

uint64_t NowUs() {
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

// The line names `site`.
void ReportChannelResource(const ovra::log::CallSite& site, int32_t chn, const std::string& reason) {
  OVRA_TLOGE_AT(site, kTag, "An error occurred on channel resource %d. Reason: %s", chn, reason.c_str());
  ovra::ReportCatalogue("EN0005", {"channel", "reason"}, {std::to_string(chn), reason});
}

// The line and report name `site`.
uint32_t CheckChnRange(const ovra::log::CallSite& site, int32_t devId, int32_t chn) {
  if (JpegChnlTables<JpegeChnlContext>::ValidChn(chn)) return 0;
  OVRA_TLOGE_REPORT_AT(site, kTag, "dev[%d] chn[%d] is invalid, it should be in [0, %d)", devId, chn,
                       JpegeProcessor::kChnNum);
  return ovra::ERR_VENC_INVALID_CHNID;
}

void FreeCmdList(void* cmdList) {
  // The runtime wrapper logs a failure.
  (void)Runtime::FreeReadOnlyMem(cmdList);
}

// The user reference of a call on a channel it holds, given back however
// the call ends, an exception included (left taken, DestroyChn would wait
// for ever).
class ChannelHold {
 public:
  ChannelHold(JpegeProcessor& processor, int32_t devId, int32_t chn) : processor_(processor), devId_(devId), chn_(chn) {}
  ~ChannelHold() { processor_.PutChnl(devId_, chn_); }
  ChannelHold(const ChannelHold&) = delete;
  ChannelHold& operator=(const ChannelHold&) = delete;

 private:
  JpegeProcessor& processor_;
  int32_t devId_;
  int32_t chn_;
};

}  // namespace

// ---- creation ------------------------------------------------------------------------

std::shared_ptr<JpegeProcessor> JpegeProcessor::Instance() {
  // Made once, safely against concurrent first calls; released at exit.
  static const std::shared_ptr<JpegeProcessor> instance = CreateJpegeProcessor();
  return instance;
}

std::shared_ptr<JpegeProcessor> JpegeProcessor::CreateJpegeProcessor() {
  return MakeJpegProcessorForRunMode<JpegeProcessor, JpegeProcessorHost, JpegeProcessorDevice>(OVRA_CALL_SITE);
}

JpegeProcessor::JpegeProcessor()
    : anchor_(NotifyAnchor<JpegeProcessor>::Register(STREAM_JPEGE, this)) {}

JpegeProcessor::~JpegeProcessor() { anchor_->Detach(); }

uint32_t JpegeProcessor::TlvNodeNum(const JpegeTlvList& list) const { return list.GetTlvNodeNum(); }

// ---- devices and channel prologue ------------------------------------------------------

uint32_t JpegeProcessor::Init(int32_t devId) {
  if (!ovra::IsValidDeviceId(devId)) {
    OVRA_TLOGE_REPORT(kTag, "device id %d out of range: [0, %u).", devId, ovra::kMaxDeviceCount);
    return ovra::ERR_VENC_INVALID_DEVID;
  }
  if (!tables_.Init(devId)) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return ovra::ERR_VENC_NOMEM;
  }
  OVRA_TLOGD(kTag, "init jpegeprocess success.\n");
  return 0;
}

uint32_t JpegeProcessor::CheckInit(int32_t devId) const {
  if (tables_.Inited(devId)) return 0;
  OVRA_TLOGE_REPORT(kTag, "dev[%d] jpegeprocessor has not been initialized", devId);
  return ovra::ERR_VENC_SYS_ERROR;
}

uint32_t JpegeProcessor::CurrentDevice(int32_t& devId) const {
  devId = Runtime::GetDeviceId();
  // The runtime wrapper logged a missing device.
  if (devId < 0) return ovra::ERR_VENC_SYS_ERROR;
  return CheckInit(devId);
}

uint32_t JpegeProcessor::CheckChanValid(int32_t devId, int32_t chn) const {
  ContextPtr ctx = tables_.Load(devId, chn);
  if (ctx && ctx->ChnlStatus() == CHANNEL_STATUS_CREATED) return 0;
  ReportChannelResource(OVRA_CALL_SITE, chn,
                        Jpegd::JpegdPrintf("dev[%d] channel[%d] has not been created\n", devId, chn));
  return ovra::ERR_VENC_UNEXIST;
}

uint32_t JpegeProcessor::LockChannel(int32_t devId, int32_t chn, LockedChannel& channel) const {
  if (CheckChnRange(OVRA_CALL_SITE, devId, chn) != 0) return ovra::ERR_VENC_INVALID_CHNID;
  std::unique_lock<std::mutex> lock(*tables_.MutexOf(devId, chn));
  const uint32_t ret = CheckChanValid(devId, chn);
  if (ret != 0) return ret;
  channel.ctx = tables_.Load(devId, chn);
  channel.lock = std::move(lock);
  return 0;
}

template <typename Before, typename Under>
uint32_t JpegeProcessor::ChannelAction(int32_t chn, Before before, Under under) {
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

template <typename Under>
uint32_t JpegeProcessor::ChannelAction(int32_t chn, Under under) {
  return ChannelAction(chn, [](int32_t) -> uint32_t { return 0; }, under);
}

bool JpegeProcessor::GetChnl(int32_t devId, int32_t chn) {
  std::mutex* mutex = tables_.MutexOf(devId, chn);
  if (mutex == nullptr) return false;
  std::lock_guard<std::mutex> lock(*mutex);
  if (CheckChanValid(devId, chn) != 0) return false;
  tables_.Load(devId, chn)->AddRef();
  return true;
}

void JpegeProcessor::PutChnl(int32_t devId, int32_t chn) {
  std::mutex* mutex = tables_.MutexOf(devId, chn);
  if (mutex == nullptr) return;
  std::lock_guard<std::mutex> lock(*mutex);
  ContextPtr ctx = tables_.Load(devId, chn);
  if (ctx) ctx->DecRef();
}

uint32_t JpegeProcessor::HoldChannel(const ovra::log::CallSite& site, int32_t chn, bool checkInit, bool devText,
                                     int32_t& devId) {
  devId = Runtime::GetDeviceId();
  if (devId < 0) return ovra::ERR_VENC_SYS_ERROR;
  if (checkInit) {
    const uint32_t ret = CheckInit(devId);
    if (ret != 0) return ret;
  }
  if (CheckChnRange(site, devId, chn) != 0) return ovra::ERR_VENC_INVALID_CHNID;
  if (GetChnl(devId, chn)) return 0;
  ReportChannelResource(site, chn,
                        devText ? Jpegd::JpegdPrintf("dev[%d] channel[%d] has not been created\n", devId, chn)
                                : Jpegd::JpegdPrintf("channel[%d] has not been created\n", chn));
  return ovra::ERR_VENC_UNEXIST;
}

// ---- channels ------------------------------------------------------------------------------

uint32_t JpegeProcessor::CreateChn(int32_t chn, const ko_venc_chn_attr& attr, void* const* reserved,
                                   bool ownStream) {
  (void)reserved;
  int32_t devId = -1;
  uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  if (CheckChnRange(OVRA_CALL_SITE, devId, chn) != 0) return ovra::ERR_VENC_INVALID_CHNID;
  std::lock_guard<std::mutex> lock(*tables_.MutexOf(devId, chn));
  ContextPtr ctx = tables_.Load(devId, chn);
  if (ctx && ctx->ChnlStatus() != CHANNEL_STATUS_NOT_CREATED) {
    ReportChannelResource(OVRA_CALL_SITE, chn, Jpegd::JpegdPrintf("dev[%d] chn[%d] has been created", devId, chn));
    return ovra::ERR_VENC_EXIST;
  }
  if (!ctx) {
    try {
      ctx = ChnlContext::Make<JpegeChnlContext>();
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE(kAllocTag, "Make shared failed");
      return ovra::ERR_VENC_NOMEM;
    }
    tables_.Store(devId, chn, ctx);
  }
  void* handle = nullptr;
  if (ownStream) {
    if (WexaEngine::Instance()->AllocStream(STREAM_JPEGE, &handle) != 0) {
      OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] alloc stream failed", devId, chn);
      tables_.Store(devId, chn, nullptr);
      return ovra::ERR_VENC_SYS_NOTREADY;
    }
    ctx->SetStream(handle, true);
  } else {
    ctx->SetStream(nullptr, false);
  }
  // A failed set-up of the context, also by host memory running out in it
  // (its refusal's report included), gives the stream back and empties the
  // slot; the context made its device allocation only once it could list it.
  const auto giveUp = [&] {
    if (handle != nullptr) (void)WexaEngine::Instance()->GiveBackStream(handle);
    ctx->SetChnlStatus(CHANNEL_STATUS_NOT_CREATED);
    tables_.Store(devId, chn, nullptr);
  };
  const ovra::OnUnwind undo(giveUp);
  ret = ctx->Create(attr);
  if (ret != 0) {
    giveUp();
    return ret;
  }
  ctx->SetChnlStatus(CHANNEL_STATUS_CREATED);
  OVRA_TLOGI(kTag, "create chnl id %d success", chn);
  return 0;
}

void JpegeProcessor::ReleaseLaunch(JpegeChnlContext& ctx, const TaskInfo& task) {
  uint64_t launchEnd = 0;
  void* cmdList = ctx.TakeLaunch(task.uid, launchEnd);
  if (cmdList != nullptr) FreeCmdList(cmdList);
}

void JpegeProcessor::CleanUpRuningTask(int32_t chn, int32_t devId) {
  ContextPtr ctx = tables_.Load(devId, chn);
  if (!ctx) return;
  int32_t count = 0;
  // Only what is in flight or queued: a fetched record was taken back
  // before, a kept one waits for its own event.
  while (ctx->InFlightOrQueued() != 0) {
    // Ended by the task's completion, or by the engine's Stop.
    TaskInfo* task = ctx->CQFetch(-1);
    if (task == nullptr) continue;
    ReleaseLaunch(*ctx, *task);
    ctx->FreeTask(task);
    ++count;
  }
  OVRA_TLOGI(kTag, "device %d chnl %d clean up %d tasks.", devId, chn, count);
}

uint32_t JpegeProcessor::ReleaseChnStream(int32_t chn, int32_t devId) {
  ContextPtr ctx = tables_.Load(devId, chn);
  void* handle = ctx ? ctx->ChnlStream() : nullptr;
  if (!ctx || !ctx->StreamNeedDestory() || handle == nullptr) return 0;
  // A device engine that was stopped took its streams with it.
  if (WexaEngine::Instance()->GiveBackStream(handle) != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] free stream failed", devId, chn);
    return ovra::ERR_VENC_SYS_ERROR;
  }
  return 0;
}

uint32_t JpegeProcessor::DestroyChn(int32_t chn) {
  int32_t devId = -1;
  uint32_t ret = CurrentDevice(devId);
  if (ret != 0) return ret;
  for (bool first = true;; first = false) {
    // Sleeps with the mutex released, so that callers can PutChnl.
    if (!first) std::this_thread::sleep_for(kDestroyPollPeriod);
    LockedChannel channel;
    ret = LockChannel(devId, chn, channel);
    if (ret != 0) return ret;
    JpegeChnlContext& ctx = *channel.ctx;
    if (ctx.GetRef() > 0) continue;
    // Streams the user fetched and did not release come back first, so the
    // drain waits only on the device.
    for (TaskInfo* task = ctx.TakeFetchedTask(); task != nullptr; task = ctx.TakeFetchedTask()) ctx.FreeTask(task);
    CleanUpRuningTask(chn, devId);
    // Entries the engine refused after queuing them: their records, buffers
    // and command lists go once the device ran them (a record whose event
    // failed keeps the channel's device memory for good).
    ctx.WaitKeptTasks();
    if (ReleaseChnStream(chn, devId) != 0) return ovra::ERR_VENC_SYS_ERROR;
    ctx.Destroy();
    ctx.SetChnlStatus(CHANNEL_STATUS_NOT_CREATED);
    tables_.Store(devId, chn, nullptr);
    OVRA_TLOGI(kTag, "destroy chnl id %d success", chn);
    return 0;
  }
}

// ---- parameters -------------------------------------------------------------------------------

uint32_t JpegeProcessor::GetChnAttr(int32_t chn, ko_venc_chn_attr& attr) {
  return ChannelAction(chn, [&attr](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    ctx.GetChnAttr(attr);
    return 0;
  });
}

uint32_t JpegeProcessor::GetJpegeParam(int32_t chn, JpegeParam& param) {
  return ChannelAction(chn, [&param](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    ctx.GetJpegeParam(param);
    return 0;
  });
}

uint32_t JpegeProcessor::SetCompactParam(int32_t chn, uint32_t value, bool enable) {
  return ChannelAction(chn, [value, enable](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    ctx.SetJpegeCompactParam(value, enable);
    return 0;
  });
}

namespace {

// The bounded copies of the table calls: each names its failure line.
struct TableCopy {
  size_t dstOffset;
  size_t srcOffset;
  size_t size;
  const char* failure;
};
constexpr TableCopy kQuantCopies[] = {
    {offsetof(QuantParam, yQt), offsetof(ko_venc_jpeg_param, y_qt), kQuantTableSize, "memcpy_s yQt fail"},
    {offsetof(QuantParam, cbQt), offsetof(ko_venc_jpeg_param, cb_qt), kQuantTableSize, "memcpy_s cbQt fail"},
    {offsetof(QuantParam, crQt), offsetof(ko_venc_jpeg_param, cr_qt), kQuantTableSize, "memcpy_s crQt fail"},
};
constexpr TableCopy kHuffmanCopies[] = {
    {offsetof(HuffmanParam, dc), offsetof(ko_venc_jpeg_huffman_param, dc_table), sizeof(HuffmanDcTable) * 3,
     "memcpy_s dcTable fail"},
    {offsetof(HuffmanParam, ac), offsetof(ko_venc_jpeg_huffman_param, ac_table), sizeof(HuffmanAcTable) * 3,
     "memcpy_s acTable fail"},
};

// Copies every row from `src` into `dst` (toPublic swaps the offsets): 0, or
// 0xA0088015 after the failing row's line and EN9999, both naming `site`, the
// table call that copies.
template <size_t N, typename Internal, typename Public>
uint32_t CopyTables(const ovra::log::CallSite& site, const TableCopy (&rows)[N], Internal& internal, Public& pub,
                    bool toPublic) {
  uint8_t* in = reinterpret_cast<uint8_t*>(&internal);
  uint8_t* out = reinterpret_cast<uint8_t*>(&pub);
  for (const TableCopy& row : rows) {
    uint8_t* dst = toPublic ? out + row.srcOffset : in + row.dstOffset;
    const uint8_t* src = toPublic ? in + row.dstOffset : out + row.srcOffset;
    const size_t dstMax = toPublic ? sizeof(Public) - row.srcOffset : sizeof(Internal) - row.dstOffset;
    if (memcpy_s(dst, dstMax, src, row.size) != EOK) {
      OVRA_TLOGE_REPORT_AT(site, kTag, "%s", row.failure);
      return ovra::ERR_VENC_SYS_ERROR;
    }
  }
  return 0;
}

}  // namespace

uint32_t JpegeProcessor::SetJpegeQuantParam(int32_t chn, const ko_venc_jpeg_param& param) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(chn, [&param, &site](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    QuantParam quant{};
    quant.quality = param.qfactor;
    ko_venc_jpeg_param copy = param;
    const uint32_t ret = CopyTables(site, kQuantCopies, quant, copy, false);
    if (ret == 0) ctx.SetJpegeQuantParam(quant);
    return ret;
  });
}

uint32_t JpegeProcessor::GetJpegeQuantParam(int32_t chn, ko_venc_jpeg_param& param) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(chn, [&param, &site](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    QuantParam quant{};
    ctx.GetJpegeQuantParam(quant);
    param.qfactor = quant.quality;
    return CopyTables(site, kQuantCopies, quant, param, true);
  });
}

uint32_t JpegeProcessor::SetHuffmanParam(int32_t chn, const ko_venc_jpeg_huffman_param& param) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(chn, [&param, &site](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    HuffmanParam huffman{};
    ko_venc_jpeg_huffman_param copy = param;
    const uint32_t ret = CopyTables(site, kHuffmanCopies, huffman, copy, false);
    if (ret == 0) ctx.SetJpegeHuffmanParam(huffman);
    return ret;
  });
}

uint32_t JpegeProcessor::GetHuffmanParam(int32_t chn, ko_venc_jpeg_huffman_param& param) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(chn, [&param, &site](int32_t, JpegeChnlContext& ctx) -> uint32_t {
    HuffmanParam huffman{};
    ctx.GetJpegeHuffmanParam(huffman);
    return CopyTables(site, kHuffmanCopies, huffman, param, true);
  });
}

uint32_t JpegeProcessor::SetPerfInterval(int32_t chn, uint32_t interval) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return ChannelAction(
      chn,
      [chn, interval, &site](int32_t devId) -> uint32_t {
        if (interval != 0) return 0;
        OVRA_TREPORT_INVALID_VALUE_AT(site, kTag, "0", "interval",
                                      Jpegd::JpegdPrintf("dev[%d] chn[%d], interval[%u] should be > 0", devId, chn,
                                                         interval));
        return ovra::ERR_VENC_ILLEGAL_PARAM;
      },
      [interval](int32_t, JpegeChnlContext& ctx) -> uint32_t {
        ctx.SetPerfInterval(interval);
        return 0;
      });
}

// ---- descriptor and status ---------------------------------------------------------------------

int32_t JpegeProcessor::GetFd(int32_t chn) {
  int32_t devId = -1;
  const uint32_t ret = HoldChannel(OVRA_CALL_SITE, chn, true, false, devId);
  if (ret != 0) return static_cast<int32_t>(ret);
  const ChannelHold hold(*this, devId, chn);
  return tables_.Load(devId, chn)->GetFd();
}

uint32_t JpegeProcessor::CloseFd(int32_t chn) {
  int32_t devId = -1;
  const uint32_t ret = HoldChannel(OVRA_CALL_SITE, chn, true, false, devId);
  if (ret != 0) return ret;
  const ChannelHold hold(*this, devId, chn);
  tables_.Load(devId, chn)->CloseFd();
  return 0;
}

uint32_t JpegeProcessor::QueryStatus(int32_t chn, ko_venc_chn_status& status) {
  int32_t devId = -1;
  const uint32_t ret = HoldChannel(OVRA_CALL_SITE, chn, true, false, devId);
  if (ret != 0) return ret;
  const ChannelHold hold(*this, devId, chn);
  status.cur_packs = tables_.Load(devId, chn)->GetCurPacks();
  return 0;
}

// ---- encode ---------------------------------------------------------------------------------------

uint32_t JpegeProcessor::LaunchTask(int32_t chn, const ko_jpege_frame_info& frame, int32_t timeoutMs) {
  int32_t devId = -1;
  uint32_t ret = HoldChannel(OVRA_CALL_SITE, chn, true, true, devId);
  if (ret != 0) return ret;
  const ChannelHold hold(*this, devId, chn);
  // The reference keeps the context in its slot until PutChnl.
  ContextPtr ctx = tables_.Load(devId, chn);
  TaskInfo* task = nullptr;
  JpegeTlvBuffer tlv{};
  // Host memory running out ends the launch by an exception, before its
  // entry reaches the device: the pool record and buffers the launch took
  // go back (the hold then gives back the reference).
  bool submitted = false;  // the entry may be on the device: its buffers stay
  const ovra::OnUnwind undo([&] {
    if (!submitted) {
      FreeCmdList(PtrOf(tlv.sqe.Addr(Sqe::kWordCmdListAddr)));
      Runtime::FreeMem(tlv.tlvBuf);
    }
    if (task != nullptr) ctx->FreeTask(task);
  });
  // Waits up to the caller's timeout; ended by a release or fetch that frees
  // a record, or by a refused entry's end (the records it kept come back
  // as the wait goes on).
  task = ctx->AllocTask(timeoutMs);
  if (task == nullptr) {
    OVRA_TLOGE(kTag, "task buffer is full.");
    return ovra::ERR_VENC_BUF_FULL;
  }
  task->timestamps = JpegeTimestamp{0, NowUs(), 0, 0, 0};
  JpegeParam param{};
  ret = GetJpegeParam(chn, param);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] get jpege parameter failed", devId, chn);
    ctx->FreeTask(task);
    return ret;
  }
  ret = CreateCmdListSafeMode(chn, frame, param, *task, tlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] create cmdlist safe mode failed", devId, chn);
    ctx->FreeTask(task);
    return ret;
  }
  OVRA_TLOGI(kTag, "sqe word4 %x, word5 %x, word6 %x", tlv.sqe.word[4], tlv.sqe.word[5], tlv.sqe.word[6]);
  void* cmdList = PtrOf(tlv.sqe.Addr(Sqe::kWordCmdListAddr));
  bool returned = true;
  uint64_t uid = 0;
  LaunchRefusal refusal;
  const int32_t launched = LaunchWexa(chn, *task, tlv.sqe, returned, uid, refusal);
  submitted = true;
  Runtime::FreeMem(tlv.tlvBuf);
  if (launched != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] launch wexa failed, ret = %x", devId, chn,
                      static_cast<uint32_t>(launched));
    if (!returned) {
      DeferredRelease::DestroyEvent(refusal);
    } else if (launched == -2 && refusal.queued) {
      // The entry is on the device and writes the record's output buffer
      // and result area: they and its command list stay out of use until
      // the engine's event shows it ran.
      ctx->KeepTask(task, refusal, cmdList);
    } else {
      FreeCmdList(cmdList);
      ctx->FreeTask(task);
    }
    task = nullptr;
    return static_cast<uint32_t>(launched);
  }
  // The record may be fetched and reused by now: only the booking of the uid
  // is touched.
  task = nullptr;
  ctx->EndLaunch(uid, NowUs());
  return 0;
}

uint32_t JpegeProcessor::CreateCmdListSafeMode(int32_t chn, const ko_jpege_frame_info& frame, JpegeParam& param,
                                               TaskInfo& task, JpegeTlvBuffer& tlv) {
  if (Runtime::MallocMem(&tlv.tlvBuf, kTlvBufSize) != 0) {
    OVRA_TLOGE(kTag, "Malloc tlvlist buf failed");
    return ovra::ERR_VENC_NOMEM;
  }
  uint32_t ret = PrepareTaskInfo(chn, frame, task, param);
  if (ret != 0) {
    Runtime::FreeMem(tlv.tlvBuf);
    OVRA_TLOGE(kTag, "prepare taskinfo failed\n");
    return ret;
  }
  JpegeTlvList list(tlv.tlvBuf, kTlvBufSize);
  if (!list.BuildTlvlist(task)) {
    Runtime::FreeMem(tlv.tlvBuf);
    OVRA_TLOGE(kTag, "Build tlvlist failed");
    return ovra::ERR_VENC_SYS_ERROR;
  }
  const uint32_t nodes = TlvNodeNum(list);
  if (nodes > kMaxTlvNodes) {
    OVRA_TLOGE(kTag, "tlvNodeNum %u should not be bigger than %u", nodes, kMaxTlvNodes);
    Runtime::FreeMem(tlv.tlvBuf);
    return ovra::ERR_VENC_SYS_ERROR;
  }
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) {
    Runtime::FreeMem(tlv.tlvBuf);
    OVRA_TLOGE(kTag, "GetDeviceId failed.");
    return ovra::ERR_VENC_SYS_ERROR;
  }
  void* cmdList = nullptr;
  if (Runtime::MallocReadOnlyMem(&cmdList, kTlvBufSize, static_cast<uint32_t>(devId)) != 0) {
    OVRA_TLOGE(kTag, "malloc read only memory fail");
    Runtime::FreeMem(tlv.tlvBuf);
    return ovra::ERR_VENC_NOMEM;
  }
  Sqe& sqe = tlv.sqe;
  list.GetCommonSqe(tlv.tlvBuf, kTlvBufSize, cmdList, kTlvBufSize, sqe);
  sqe.word[Sqe::kWordHeader] |= SQE_TYPE_JPEGE;
  sqe.word[Sqe::kWordTlvInfo] |= (nodes << Sqe::kTlvNodeShift) & Sqe::kTlvNodeMask;
  if (nodes < kShortListNodes) {
    sqe.word[Sqe::kWordTlvInfo] |= Sqe::kShortListFlag;
  } else {
    sqe.word[Sqe::kWordTlvInfo] &= ~Sqe::kShortListFlag;
  }
  const int gen = Base::Singleton<CmdlistGenerator>::Instance()->KernelGenCmdlist(&sqe, devId);
  list.SetSqeCmdbuf(cmdList, sqe);
  if (gen != 0) {
    Runtime::FreeMem(tlv.tlvBuf);
    FreeCmdList(cmdList);
    OVRA_TLOGE(kTag, "generate cmdlist in kernel failed");
    return ovra::ERR_VENC_SYS_ERROR;
  }
  return 0;
}

uint32_t JpegeProcessor::PrepareTaskInfo(int32_t chn, const ko_jpege_frame_info& frame, TaskInfo& task,
                                         JpegeParam& param) {
  (void)chn;
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) return ovra::ERR_VENC_SYS_ERROR;
  task.frame = frame;
  task.param.qtMode = param.qtMode;
  task.param.htMode = param.htMode;
  if (memcpy_s(&task.param.huffman, sizeof(task.param.huffman), &param.huffman, sizeof(param.huffman)) != EOK) {
    OVRA_TLOGE(kTag, "memcpy_s huffman param fail.");
    return ovra::ERR_VENC_SYS_ERROR;
  }
  uint32_t format = 0;
  std::memcpy(&format, &frame.v_frame.pixel_format, sizeof(format));
  OVRA_TLOGI(kTag, "input frame width:%u, height:%u, pixel_format:%u\n", frame.v_frame.width, frame.v_frame.height,
             format);
  JpegeProtocolHeader header;
  const uint32_t headSize = header.CalJpegeHeadSize(param);
  // A pool buffer when the record carries one (the own-stream path of a
  // pooled channel), else the caller's buffer.
  if (task.poolBuffer != nullptr) {
    task.bufAddr = task.poolBuffer->addr;
    task.bufSize = task.poolBuffer->size;
  } else {
    task.bufAddr = frame.out_buf_addr;
    task.bufSize = frame.out_buf_size;
  }
  task.headSize = headSize;
  task.streamAddr = task.bufAddr + headSize;
  if (task.bufSize <= headSize) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(task.bufSize), "out_buf_size",
                               Jpegd::JpegdPrintf("buffer size %u should be larger than head size %u", task.bufSize,
                                                  headSize));
    return ovra::ERR_VENC_ILLEGAL_PARAM;
  }
  header.JpegeMakeQuantTable(param.quant, task.param.quant);
  const uint32_t ret = BuildJpegHeader(task, header);
  if (ret != 0) {
    OVRA_TLOGE(kTag, "dev %d build jpeg header failed\n", devId);
    return ret == ovra::ERR_VENC_ILLEGAL_PARAM ? ret : ovra::ERR_VENC_NOMEM;
  }
  return 0;
}

int32_t JpegeProcessor::LaunchWexa(int32_t chn, TaskInfo& task, Sqe& sqe, bool& returned, uint64_t& uidOut,
                                   LaunchRefusal& refusal) {
  returned = true;
  refusal = LaunchRefusal{};
  uidOut = 0;
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) return static_cast<int32_t>(ovra::ERR_VENC_SYS_ERROR);
  ContextPtr ctx = tables_.Load(devId, chn);
  if (!ctx) return static_cast<int32_t>(ovra::ERR_VENC_UNEXIST);
  const uint64_t uid = static_cast<uint64_t>(chn) << kUidChannelShift | tables_.NextSeq(devId, chn);
  task.uid = uid;
  uidOut = uid;
  bool booked = false;
  bool mapped = false;
  // An exception before the entry reached the device (host memory running
  // out) takes back the booking and the mapping; LaunchTask frees the rest.
  const ovra::OnUnwind undo([&] {
    if (mapped) (void)ctx->TakeBackTask(uid);
    uint64_t unused = 0;
    if (booked) (void)ctx->TakeLaunch(uid, unused);
  });
  ctx->BookLaunch(uid, PtrOf(sqe.Addr(Sqe::kWordCmdListAddr)));
  booked = true;
  // Mapped before the launch: a completion may come at once, on this thread.
  ctx->MapTask(uid, &task);
  mapped = true;
  const int32_t ret = WexaEngine::Instance()->LaunchTask(sqe, ctx->ChnlStream(), uid, &refusal);
  if (ret == 0) return 0;
  // A completion delivered during the failed launch keeps the record queued
  // (and its booking for the fetch).
  returned = ctx->TakeBackTask(uid) != nullptr;
  if (returned) {
    uint64_t unused = 0;
    (void)ctx->TakeLaunch(uid, unused);
  }
  OVRA_TLOGE(kTag, "LaunchWexa is fail.");
  return ret;
}

void JpegeProcessor::HandleCQNotify(uint64_t uid, CQ_RESULT* result) {
  const uint64_t chnBits = uid >> kUidChannelShift;
  if (chnBits >= static_cast<uint64_t>(kChnNum)) {
    OVRA_TLOGE_REPORT(kTag, "invalid chn[%d]", static_cast<int32_t>(chnBits));
    return;
  }
  const int32_t chn = static_cast<int32_t>(chnBits);
  const int32_t devId = result == nullptr ? -1 : static_cast<int32_t>(result->devId);
  // A device without tables, an empty slot and a uid not in flight drop the
  // report alike; no channel mutex is taken (a destroy holds it while it
  // drains).
  ContextPtr ctx = result == nullptr ? nullptr : tables_.Load(devId, chn);
  TaskInfo* task = ctx ? ctx->UnmapTask(uid) : nullptr;
  if (task == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] invalid uid[%lx] for chn[%d]", devId, static_cast<unsigned long>(uid), chn);
    return;
  }
  task->result = result->result;
  ctx->CompleteTask(task);
}

uint32_t JpegeProcessor::GetResult(int32_t chn, ko_venc_stream& stream, int32_t timeoutMs) {
  const uint64_t fetchStart = NowUs();
  if (stream.pack == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "stream->pack");
    return ovra::ERR_VENC_NULL_PTR;
  }
  int32_t devId = -1;
  const uint32_t held = HoldChannel(OVRA_CALL_SITE, chn, true, false, devId);
  if (held != 0) return held;
  const ChannelHold hold(*this, devId, chn);
  ContextPtr ctx = tables_.Load(devId, chn);
  TaskInfo* task = nullptr;
  // An exception (host memory running out while the record is filed for
  // its release) gives back the fetched record.
  const ovra::OnUnwind undo([&] {
    if (task != nullptr) ctx->FreeTask(task);
  });
  // Waits up to the caller's timeout; ended by a completion.
  task = ctx->CQFetch(timeoutMs);
  if (task == nullptr) {
    OVRA_TLOGE(kTag, "get chnl %d task null", chn);
    return ovra::ERR_VENC_BUF_EMPTY;
  }
  uint64_t launchEnd = 0;
  void* cmdList = ctx->TakeLaunch(task->uid, launchEnd);
  if (cmdList != nullptr) FreeCmdList(cmdList);
  // A launch call that had not returned yet counts up to this fetch, or to
  // its own start when the fetch began waiting before it (never a span
  // that ends before it starts).
  task->timestamps.launchEnd = launchEnd != 0 ? launchEnd : std::max(fetchStart, task->timestamps.launchStart);
  task->timestamps.fetchStart = fetchStart;
  task->timestamps.fetchEnd = NowUs();
  ctx->GetPerfData(chn, task->timestamps);
  if (task->result != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] task execute error, result:%d", devId, chn,
                      static_cast<int32_t>(task->result));
    ctx->FreeTask(task);
    return ovra::ERR_VENC_SYS_ERROR;
  }
  uint32_t length = 0;
  const uint32_t ret = ReadEncodeLen(task->resultAddr, length);
  if (ret != 0) {
    ctx->FreeTask(task);
    return ret;
  }
  const uint32_t total = length + static_cast<uint32_t>(task->headSize);
  // The length comes from the device: a stream past the buffer (or a sum
  // that wraps) is never handed out, since the caller reads pack.len bytes.
  if (static_cast<uint64_t>(length) + task->headSize > task->bufSize) {
    OVRA_TLOGW(kTag, "encode date len %u, buffer len %u.\n", total, task->bufSize);
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] encode len %u past buffer len %u, stream dropped", devId, chn, length,
                      task->bufSize);
    ctx->FreeTask(task);
    return ovra::ERR_VENC_SYS_ERROR;
  }
  ko_venc_pack& pack = stream.pack[0];
  pack.phys_addr = task->frame.v_frame.virt_addr[0];
  pack.addr = task->bufAddr;
  pack.len = total;
  pack.offset = 0;
  stream.pack_cnt = 1;
  OVRA_TLOGI(kTag, "hardware encode len:%u, total len:%u\n", length, total);
  OVRA_TLOGI(kTag, "jpegeChn %d get result success", chn);
  // Filed before the reference goes, so a destroy finds it. A caller buffer
  // fetched again before its release holds the newer picture: the older
  // record goes back (one step: a concurrent fetch of the same buffer gets
  // back the record it replaced, never the same one).
  // Read before: once filed, a concurrent fetch may hand the record back.
  const uint64_t bufAddr = task->bufAddr;
  TaskInfo* older = ctx->ExchangeFreeTask(bufAddr, task);
  task = nullptr;
  if (older != nullptr) {
    OVRA_TLOGW(kTag, "chn %d buffer %llx fetched again before its release", chn,
               static_cast<unsigned long long>(bufAddr));
    ctx->FreeTask(older);
  }
  return 0;
}

uint32_t JpegeProcessor::PutResult(int32_t chn, ko_venc_stream& stream) {
  if (stream.pack == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "stream->pack");
    return ovra::ERR_VENC_NULL_PTR;
  }
  int32_t devId = -1;
  const uint32_t held = HoldChannel(OVRA_CALL_SITE, chn, true, false, devId);
  if (held != 0) return held;
  const ChannelHold hold(*this, devId, chn);
  ContextPtr ctx = tables_.Load(devId, chn);
  TaskInfo* task = ctx->UnmapFreeTask(stream.pack[0].addr);
  if (task != nullptr) {
    ctx->FreeTask(task);
    return 0;
  }
  OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] pack->addr is illegal", devId, chn);
  return ovra::ERR_VENC_ILLEGAL_PARAM;
}

uint32_t JpegeProcessor::LaunchTaskForTvl(int32_t chn, const ko_jpege_frame_info& frame, void* stream) {
  if (stream == nullptr) {
    OVRA_TREPORT_NULL_PTR(kTag, "stream");
    return ovra::ERR_VENC_NULL_PTR;
  }
  int32_t devId = -1;
  uint32_t ret = HoldChannel(OVRA_CALL_SITE, chn, false, false, devId);
  if (ret != 0) return ret;
  const ChannelHold hold(*this, devId, chn);
  // Command lists of earlier caller-stream encodes that the device ran.
  (void)callerCmdLists_.ReleaseCompleted();
  TaskInfo task{};
  task.resultAddr = frame.jpege_size_addr;
  task.resultSize = frame.jpege_size_len;
  JpegeParam param{};
  ret = GetJpegeParam(chn, param);
  if (ret != 0) return ret;
  JpegeTlvBuffer tlv{};
  // Host memory running out before the launch frees what the launch took
  // (the hold then gives back the reference).
  bool launchedOnStream = false;
  const ovra::OnUnwind undo([&] {
    if (launchedOnStream) return;
    FreeCmdList(PtrOf(tlv.sqe.Addr(Sqe::kWordCmdListAddr)));
    Runtime::FreeMem(tlv.tlvBuf);
  });
  ret = CreateCmdListSafeMode(chn, frame, param, task, tlv);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "create cmdlist safe mode failed, ret = %x \n", ret);
    return ret;
  }
  OVRA_TLOGI(kTag, "sqe word4 %x, word5 %x, word6 %x", tlv.sqe.word[4], tlv.sqe.word[5], tlv.sqe.word[6]);
  void* cmdList = PtrOf(tlv.sqe.Addr(Sqe::kWordCmdListAddr));
  const int32_t launched = Runtime::LaunchWexa(tlv.sqe, stream);
  launchedOnStream = true;
  Runtime::FreeMem(tlv.tlvBuf);
  if (launched != 0) {
    // Refused: nothing was queued.
    FreeCmdList(cmdList);
    OVRA_TLOGE_REPORT(kTag, "dev[%d] chn[%d] launch wexa failed, ret = %x", devId, chn,
                      static_cast<uint32_t>(launched));
    return static_cast<uint32_t>(launched);
  }
  ret = CalJpegePicSize(frame.jpege_size_addr, static_cast<uint32_t>(task.headSize), stream);
  // Freed once the device ran what was queued; the stream is not kept.
  (void)callerCmdLists_.Defer(stream, cmdList, &Runtime::FreeReadOnlyMem);
  return ret;
}

uint32_t JpegeProcessor::CalJpegePicSize(uint64_t sizeAddr, uint32_t headSize, void* stream) const {
  uint8_t args[kSizeKernelArgs] = {};
  const uint32_t blockSize = kSizeKernelArgs;
  std::memcpy(args, &blockSize, sizeof(blockSize));
  std::memcpy(args + kSizeArgAddr, &sizeAddr, sizeof(sizeAddr));
  std::memcpy(args + kSizeArgHead, &headSize, sizeof(headSize));
  const int32_t ret = Runtime::CpuKernelLaunch(kSizeKernelLib, kSizeKernel, 1, args, kSizeKernelArgs, stream);
  if (ret != 0) {
    OVRA_TLOGE_REPORT(kTag, "rtCpuKernelLaunch failed:%d", ret);
    return static_cast<uint32_t>(ret);
  }
  return 0;
}

}  // namespace Jpege
}  // namespace Ovra
