#include "proxies/venc_wrapper_hdc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/OnUnwind.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "interfaces/ovra_not_supported.h"
#include "ko_mpi_sys.h"
#include "taven/secstr.h"

namespace ovra {
namespace {

constexpr int32_t kControlTimeoutMs = 30000;
constexpr uint32_t kModuleChnl = 256;  // the encoder of the device as a whole
constexpr uint32_t kChnlCount = 256;
constexpr uint32_t kZeroCopyPayload = PT_JPEG;
constexpr int32_t kCompatLastChnl = 127;

// The output-buffer block of the creation request.
struct OutputBufferBlock {
  char tag[8];
  uint64_t address;
  uint32_t size;
  uint32_t reserved;
};
static_assert(sizeof(OutputBufferBlock) == 24, "output buffer block is 24 bytes");
constexpr char kHostTag[] = "HOSTMPI";
static_assert(sizeof(kHostTag) == 8, "tag with its terminating zero");

// A debug line of the catalogue, formatted from the row's constant format.
void LogDebugLine(const log::CallSite& site, const char* format, int32_t value) {
  if (format == nullptr || !log::Enabled(DLOG_DEBUG)) return;
  char text[256];
  (void)std::snprintf(text, sizeof(text), format, value);
  OVRA_TLOGD_AT(site, "WRAP", "%s", text);
}

void LogNoQueue(const log::CallSite& site, int32_t devId, int32_t chn) {
  OVRA_TLOGE_AT(site, "WRAP", "invalid device or channel [%d-%d]", devId, chn);
}

void RefuseUnexist(const log::CallSite& site, int32_t chn, const char* reason) {
  RefuseChannelResourceAt(site, chn, RefusalReason("%s", reason));
}

constexpr const char kNotCreated[] = "venc chnl not created";
constexpr const char* kCreateFirst = kVencChnUnexist;

// The null refusal of a row; true when refused.
bool RefuseNull(const log::CallSite& site, const VencMsg& msg, const void* checked) {
  if (msg.nullCheck == VencNullCheck::kNone || checked != nullptr) return false;
  if (msg.nullCheck == VencNullCheck::kLine) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", msg.nullText);
  } else {
    OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr", msg.nullText);
    ReportNullPointer(msg.nullText);
  }
  return true;
}

// "value [%s] for [%s] is invalid. <reason>" with EN0001.
void RefuseValue(const log::CallSite& site, const std::string& value, const char* param, const char* reason) {
  RefuseInvalidValueAt(site, "WRAP", value.c_str(), param, "%s", reason);
}

VencPieces Pieces(std::initializer_list<VencPiece> list) {
  VencPieces pieces{};
  size_t i = 0;
  for (const VencPiece& piece : list) pieces[i++] = piece;
  return pieces;
}

}  // namespace

uint32_t MpiVencCheckChn(uint32_t chn) {
  if (chn < kChnlCount) return 0;
  RefuseChannelResourceAt(OVRA_CALL_SITE, static_cast<int32_t>(chn),
                          RefusalReason("invalid channel id, must be [0, %d]", static_cast<int32_t>(kChnlCount - 1)));
  return ERR_VENC_INVALID_CHNID;
}

int32_t VencTimeLeft(int32_t milliSec, int32_t waited) {
  if (milliSec <= 0 || waited <= 0) return milliSec;
  return milliSec > waited ? milliSec - waited : 0;
}

uint32_t VencOutputBufferSize(uint32_t bufSize, uint32_t width) {
  constexpr uint32_t kBase = 0x200000;
  constexpr uint32_t kMinExtra = 10024;
  const uint32_t twice = 2u * bufSize;
  const uint32_t base = twice > kMinExtra - 1 ? kBase + twice : kBase + kMinExtra;
  const uint32_t square = 5u * width * width;
  return base > square ? base : square;
}

// ---------------------------------------------------------------------------
// Construction.

VencWrapperHdc::DeviceTables::DeviceTables() {
  static_assert(kChannels == kChnlCount, "one entry per channel");
  for (uint32_t chn = 0; chn < kChannels; ++chn) {
    bufAddr[chn].store(0, std::memory_order_relaxed);
    bufSize[chn].store(0, std::memory_order_relaxed);
    payloadType[chn].store(kFreePayloadType, std::memory_order_relaxed);
    rcMode[chn].store(kFreeRcMode, std::memory_order_relaxed);
    zeroCopy[chn].store(0, std::memory_order_relaxed);
    owner[chn] = 0;
    clears[chn] = 0;
    published[chn] = nullptr;
  }
}

VencWrapperHdc::VencWrapperHdc() : devices_(new std::atomic<DeviceTables*>[kMaxDeviceCount]) {
  for (uint32_t devId = 0; devId < kMaxDeviceCount; ++devId) devices_[devId].store(nullptr, std::memory_order_relaxed);
}

VencWrapperHdc::~VencWrapperHdc() {
  for (uint32_t devId = 0; devId < kMaxDeviceCount; ++devId) delete devices_[devId].load(std::memory_order_acquire);
}

size_t VencWrapperHdc::DeviceTablesBytesForTest() { return sizeof(DeviceTables); }

VencWrapperHdc::DeviceTables* VencWrapperHdc::TablesOf(int32_t devId) const {
  if (static_cast<uint32_t>(devId) >= kMaxDeviceCount) return nullptr;
  return devices_[devId].load(std::memory_order_acquire);
}

VencWrapperHdc::DeviceTables* VencWrapperHdc::UseTablesOf(const log::CallSite& site, int32_t devId) {
  DeviceTables* tables = TablesOf(devId);
  if (tables != nullptr || static_cast<uint32_t>(devId) >= kMaxDeviceCount) return tables;
  std::lock_guard<std::mutex> lock(tablesMutex_);
  tables = devices_[devId].load(std::memory_order_relaxed);
  if (tables != nullptr) return tables;
  tables = new (std::nothrow) DeviceTables();
  if (tables == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "malloc venc channel tables failed, devId %d", devId);
    return nullptr;
  }
  devices_[devId].store(tables, std::memory_order_release);
  return tables;
}

uint32_t VencWrapperHdc::PayloadTypeOf(int32_t devId, int32_t chn) const {
  const DeviceTables* tables = TablesOf(devId);
  return tables == nullptr ? kFreePayloadType : tables->payloadType[chn].load(std::memory_order_relaxed);
}

uint32_t VencWrapperHdc::RcModeOf(int32_t devId, int32_t chn) const {
  const DeviceTables* tables = TablesOf(devId);
  return tables == nullptr ? kFreeRcMode : tables->rcMode[chn].load(std::memory_order_relaxed);
}

uint8_t VencWrapperHdc::ZeroCopyOf(int32_t devId, int32_t chn) const {
  const DeviceTables* tables = TablesOf(devId);
  return tables == nullptr ? 0 : tables->zeroCopy[chn].load(std::memory_order_relaxed);
}

uint32_t VencWrapperHdc::WrapperError(int code) const { return ModuleWrapperError(OVRA_CALL_SITE, kModVenc, code); }

void VencWrapperHdc::ProcessCompatibility(int32_t chn, int32_t& code) {
  if (code == kHdcNoReply && chn > kCompatLastChnl) code = static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
}

int32_t VencWrapperHdc::Finish(const log::CallSite& site, const VencMsg& msg, int32_t chn, uint32_t raw) {
  LogDebugLine(site, msg.resultLine, static_cast<int32_t>(raw));
  const uint32_t code = WrapperError(static_cast<int>(raw));
  ReportResult(code, chn, msg.reportName);
  return static_cast<int32_t>(code);
}

namespace {

// The first steps of a row's request: the entry line, the channel check
// (not for the requests to the whole encoder) and the null check.
uint32_t EarlyChecks(const log::CallSite& site, const VencMsg& msg, int32_t chn, const void* checked) {
  LogDebugLine(site, msg.entryLine, chn);
  if (!msg.moduleWide) {
    const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
    if (refused != 0) return refused;
  }
  return RefuseNull(site, msg, checked) ? ERR_VENC_NULL_PTR : 0;
}

}  // namespace

int32_t VencWrapperHdc::Request(const log::CallSite& site, VencMsgId id, int32_t chn, const void* checked,
                                const VencPieces& body, void* out) {
  const VencMsg& msg = VencMsgOf(id);
  const uint32_t refused = EarlyChecks(site, msg, chn, checked);
  if (refused != 0) return static_cast<int32_t>(refused);
  const int32_t devId = CurrentDevice();
  const uint32_t chnlWord = msg.moduleWide ? kModuleChnl : static_cast<uint32_t>(chn);
  const int32_t slot = static_cast<int32_t>(chnlWord);
  const uint32_t raw = PostMessage(OVRA_MODE_VENC, devId, slot, msg.type, VencPayloadWriter(msg, chnlWord, body),
                                   VencReplyParser(msg, out), kControlTimeoutMs);
  return Finish(site, msg, slot, raw);
}

// ---------------------------------------------------------------------------
// Channels and control.

int32_t VencWrapperHdc::KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) {
  const VencMsg& msg = VencMsgOf(kVencCreateChn);
  const uint32_t refused = EarlyChecks(OVRA_CALL_SITE, msg, chn, attr);
  if (refused != 0) return static_cast<int32_t>(refused);
  const int32_t devId = CurrentDevice();
  const ChannelClaim claim = ClaimChannel(OVRA_MODE_VENC, devId, chn);
  if (!claim) {
    OVRA_LOGE("add channel fail for chan %d, devId %d", chn, devId);
    const uint32_t code = WrapperError(claim.code);
    ReportResult(code, chn, msg.reportName);
    return static_cast<int32_t>(code);
  }
  const uint64_t generation = claim.generation;
  // The slot is held from here: every failure undoes its own work, then
  // releases it (released, the channel's entries are the next create's).
  VencChanContext* queue = VencChanMgr::GetInstance().GetVencChan(devId, chn);
  if (queue == nullptr) {
    ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
    LogNoQueue(OVRA_CALL_SITE, devId, chn);
    return static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
  }
  DeviceTables* tables = UseTablesOf(OVRA_CALL_SITE, devId);
  if (tables == nullptr) {
    ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
    return static_cast<int32_t>(ERR_VENC_NOMEM);
  }
  // Refused for a create whose connection is gone: the channel's host state
  // is a later connection's.
  if (!queue->StartFor(generation) || !StartClean(OVRA_CALL_SITE, devId, chn, tables, generation)) {
    return Finish(OVRA_CALL_SITE, msg, chn, kHdcNotSent);
  }
  OutputBufferBlock block{};
  const errno_t copied = memcpy_s(block.tag, sizeof(block.tag), kHostTag, sizeof(kHostTag));
  if (copied != EOK) {
    ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
    OVRA_TLOGE_REPORT("WRAP", "memcpy failed, ret:%d", static_cast<int32_t>(copied));
    return static_cast<int32_t>(ERR_VENC_SYS_ERROR);
  }
  const bool zeroCopy = attr->stVencAttr.enType == kZeroCopyPayload && attr->stVencAttr.u32BufSize == 0;
  if (!zeroCopy) {
    const uint32_t size = VencOutputBufferSize(attr->stVencAttr.u32BufSize, attr->stVencAttr.u32MaxPicWidth);
    void* address = nullptr;
    const int32_t allocated = ko_mpi_ovra_malloc(static_cast<uint32_t>(devId), &address, size);
    if (allocated != 0) {
      ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
      OVRA_LOGE("ko_mpi_ovra_malloc ret:%d", allocated);
      return static_cast<int32_t>(ERR_VENC_NOMEM);
    }
    block.address = reinterpret_cast<uintptr_t>(address);
    block.size = size;
  }
  PublishedBuffer published;
  if (!tables->Publish(chn, generation, block.address, block.size, zeroCopy, &published)) {
    // Its connection went while the buffer was made: nothing was sent.
    FreeBuffer(block.address);
    return Finish(OVRA_CALL_SITE, msg, chn, kHdcNotSent);
  }
  // The entries never keep pointing into this frame.
  const OnUnwind unpublish([&]() noexcept { tables->Unpublish(chn, &published); });
  if (afterPublishForTest_ != nullptr) afterPublishForTest_(afterPublishContext_);
  PostOutcome outcome;
  const uint32_t raw = PostMessage(
      OVRA_MODE_VENC, devId, chn, msg.type,
      VencPayloadWriter(msg, static_cast<uint32_t>(chn), Pieces({{attr, sizeof(*attr)}, {&block, sizeof(block)}})),
      VencReplyParser(msg, nullptr), kControlTimeoutMs, generation, &outcome);
  LogDebugLine(OVRA_CALL_SITE, msg.resultLine, static_cast<int32_t>(raw));
  int32_t code = static_cast<int32_t>(raw);
  // Withdrawn when the create failed, committed when it made the channel,
  // while the entries are still this create's.
  const DeviceTables::Created created = {attr->stVencAttr.enType, attr->enRcMode};
  const PublishedEnd end = tables->End(chn, generation, block.address, &published, raw == 0 ? &created : nullptr);
  // A create of a later connection took the entries over: the channel's
  // host state is its, and this create's buffer is this create's to let go.
  if (end == PublishedEnd::kHandedBack && block.address != 0) {
    if (outcome.DeviceMayUse()) {
      SettleBuffer(OVRA_CALL_SITE, devId, chn, HeldBuffer{block.address, generation});
    } else {
      FreeBuffer(block.address);
    }
  }
  if (raw != 0) {
    ProcessCompatibility(chn, code);
    // Its own buffer, not the entry's, and only while the entries are still
    // this create's; kept while the device may have taken it.
    if (end == PublishedEnd::kOwn && block.address != 0) {
      if (outcome.DeviceMayUse()) {
        KeepBuffer(OVRA_CALL_SITE, devId, chn);
      } else {
        FreeBuffer(block.address);
      }
    }
    ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
  }
  const uint32_t result = WrapperError(code);
  ReportResult(result, chn, msg.reportName);
  return static_cast<int32_t>(result);
}

void VencWrapperHdc::FreeBuffer(uint64_t address) {
  if (address != 0) (void)ko_mpi_ovra_free(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
}

void VencWrapperHdc::ClearChannel(DeviceTables* tables, int32_t chn) {
  tables->bufAddr[chn].store(0, std::memory_order_relaxed);
  tables->bufSize[chn].store(0, std::memory_order_relaxed);
  tables->zeroCopy[chn].store(0, std::memory_order_relaxed);
  tables->payloadType[chn].store(kFreePayloadType, std::memory_order_relaxed);
  tables->rcMode[chn].store(kFreeRcMode, std::memory_order_relaxed);
  ++tables->clears[chn];
  // Streams of the channel are not given back to a later one.
  PackBook& book = tables->packBooks[chn];
  std::lock_guard<std::mutex> lock(book.mutex);
  book.packs.clear();
}

bool VencWrapperHdc::DeviceTables::Publish(int32_t chn, uint64_t generation, uint64_t address, uint32_t size,
                                           bool zeroCopyChannel, PublishedBuffer* create) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  if (owner[chn] != generation) return false;
  if (zeroCopyChannel) {
    zeroCopy[chn].store(1, std::memory_order_relaxed);
  } else {
    bufAddr[chn].store(address, std::memory_order_relaxed);
    bufSize[chn].store(size, std::memory_order_relaxed);
  }
  published[chn] = create;
  return true;
}

PublishedEnd VencWrapperHdc::DeviceTables::End(int32_t chn, uint64_t generation, uint64_t address,
                                               PublishedBuffer* create, const Created* made) noexcept {
  std::lock_guard<std::mutex> lock(ownerMutex);
  if (published[chn] == create) published[chn] = nullptr;
  if (create->handedBack) return PublishedEnd::kHandedBack;
  if (owner[chn] != generation) return PublishedEnd::kGone;
  if (made != nullptr) {
    payloadType[chn].store(made->type, std::memory_order_relaxed);
    rcMode[chn].store(made->mode, std::memory_order_relaxed);
    return PublishedEnd::kOwn;
  }
  // Taken by a destroy meanwhile, which let the buffer go.
  if (bufAddr[chn].load(std::memory_order_relaxed) != address) return PublishedEnd::kGone;
  ClearChannel(this, chn);
  return PublishedEnd::kOwn;
}

void VencWrapperHdc::DeviceTables::Unpublish(int32_t chn, PublishedBuffer* create) noexcept {
  std::lock_guard<std::mutex> lock(ownerMutex);
  if (published[chn] == create) published[chn] = nullptr;
}

VencWrapperHdc::HeldBuffer VencWrapperHdc::DeviceTables::Take(int32_t chn, uint64_t generation, bool* ownStart) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  HeldBuffer held = {bufAddr[chn].load(std::memory_order_relaxed), owner[chn]};
  // Refused for an older connection than the owner's.
  *ownStart = generation >= owner[chn];
  if (!*ownStart) return HeldBuffer{};
  // The buffer of a create that has not ended goes back to it: only it
  // knows whether its request left.
  if (published[chn] != nullptr) {
    published[chn]->handedBack = true;
    published[chn] = nullptr;
    held.address = 0;
  }
  owner[chn] = generation;
  ClearChannel(this, chn);
  return held;
}

bool VencWrapperHdc::DeviceTables::TakeDestroyed(int32_t chn, uint64_t generation, bool createdOnly,
                                                 HeldBuffer* held) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  // A create of a later connection started the entries since the destroy
  // was sent: the destroyed channel went with its connection, and what the
  // entries hold now is the later create's.
  if (owner[chn] > generation) return false;
  // Only a finished create commits the payload type: before that, the
  // entries hold the buffer of a create still waiting for its reply.
  if (createdOnly && payloadType[chn].load(std::memory_order_relaxed) == kFreePayloadType) return false;
  *held = {bufAddr[chn].load(std::memory_order_relaxed), owner[chn]};
  published[chn] = nullptr;
  ClearChannel(this, chn);
  return true;
}

uint32_t VencWrapperHdc::DeviceTables::ClearsOf(int32_t chn) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  return clears[chn];
}

void VencWrapperHdc::DeviceTables::SetRcModeUnlessCleared(int32_t chn, uint32_t clearsBefore, uint32_t mode) {
  std::lock_guard<std::mutex> lock(ownerMutex);
  if (clears[chn] == clearsBefore) rcMode[chn].store(mode, std::memory_order_relaxed);
}

void VencWrapperHdc::KeepBuffer(const log::CallSite& site, int32_t devId, int32_t chn) {
  OVRA_TLOGW_AT(site, "WRAP", "venc channel buffer kept, the device may still use it, chnl: %d, devId: %d", chn,
                devId);
}

void VencWrapperHdc::SettleBuffer(const log::CallSite& site, int32_t devId, int32_t chn, const HeldBuffer& held) {
  if (held.address == 0) return;
  if (hdcDev_->DeviceEnded(devId, held.owner)) {
    FreeBuffer(held.address);
  } else {
    KeepBuffer(site, devId, chn);
  }
}

bool VencWrapperHdc::StartClean(const log::CallSite& site, int32_t devId, int32_t chn, DeviceTables* tables,
                                uint64_t generation) {
  bool own = false;
  const HeldBuffer stale = tables->Take(chn, generation, &own);
  // Never destroyed on its connection, which is gone: its device may still
  // write the buffer, unless it ended.
  if (own) SettleBuffer(site, devId, chn, stale);
  return own;
}

bool VencWrapperHdc::FreeChannel(const log::CallSite& site, int32_t devId, int32_t chn, uint64_t generation,
                                 bool createdOnly) {
  // A device without tables holds the free values already, and none of
  // its creates finished.
  DeviceTables* tables = TablesOf(devId);
  if (tables == nullptr) return !createdOnly;
  HeldBuffer held;
  if (!tables->TakeDestroyed(chn, generation, createdOnly, &held)) return false;
  // The channel's own buffer goes back; one an earlier connection's channel
  // left, which this device's answer does not speak for, by its device.
  if (held.owner == generation) {
    FreeBuffer(held.address);
  } else {
    SettleBuffer(site, devId, chn, held);
  }
  return true;
}

int32_t VencWrapperHdc::KO_MPI_VENC_DestroyChn(int32_t chn) {
  const VencMsg& msg = VencMsgOf(kVencDestroyChn);
  const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
  if (refused != 0) return static_cast<int32_t>(refused);
  const int32_t devId = CurrentDevice();
  OVRA_LOGD("enter KO_MPI_VENC_DestroyChn %d devId :%d\n", chn, devId);
  const uint64_t generation = hdcDev_->Generation(devId);
  const uint32_t raw =
      PostMessage(OVRA_MODE_VENC, devId, chn, msg.type, VencPayloadWriter(msg, static_cast<uint32_t>(chn), {}),
                  VencReplyParser(msg, nullptr), kControlTimeoutMs, generation);
  // The result line as soon as the answer is in, as the create's.
  LogDebugLine(OVRA_CALL_SITE, msg.resultLine, static_cast<int32_t>(raw));
  // Accepted, or the device holds no such channel: the host's side goes
  // too. The device's "no such channel" speaks for a created channel only
  // (an earlier destroy whose answer was lost reached it); while a create
  // of the number still waits for its reply, it only says that the create
  // has not reached the device yet, and the create's buffer and slot stay
  // its own. Any other refusal changes nothing, so that the destroy can be
  // repeated. The slot goes last: released, the entries are the next
  // create's.
  const bool unexist = raw == kErrUnexist || raw == ERR_VENC_UNEXIST;
  if ((raw == 0 || unexist) && FreeChannel(OVRA_CALL_SITE, devId, chn, generation, unexist)) {
    // Its getters end with it (the queue's records stay for the next
    // create to drop).
    VencChanContext* queue = VencChanMgr::GetInstance().FindVencChan(devId, chn);
    if (queue != nullptr) (void)queue->EndFor(generation);
    ReleaseChannel(OVRA_MODE_VENC, devId, chn, generation);
  }
  const uint32_t code = WrapperError(static_cast<int>(raw));
  ReportResult(code, chn, msg.reportName);
  return static_cast<int32_t>(code);
}

int32_t VencWrapperHdc::KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* recvParam) {
  return Request(OVRA_CALL_SITE, kVencStartRecvFrame, chn, recvParam, Pieces({{recvParam, sizeof(*recvParam)}}),
                 nullptr);
}

int32_t VencWrapperHdc::KO_MPI_VENC_StopRecvFrame(int32_t chn) {
  return Request(OVRA_CALL_SITE, kVencStopRecvFrame, chn, nullptr, {}, nullptr);
}

int32_t VencWrapperHdc::KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant) {
  const uint32_t flag = static_cast<uint32_t>(instant);
  return Request(OVRA_CALL_SITE, kVencRequestIdr, chn, nullptr, Pieces({{&flag, sizeof(flag)}}), nullptr);
}

int32_t VencWrapperHdc::KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) {
  const VencMsg& msg = VencMsgOf(kVencQueryStatus);
  const uint32_t refused = EarlyChecks(OVRA_CALL_SITE, msg, chn, status);
  if (refused != 0) return static_cast<int32_t>(refused);
  const int32_t devId = CurrentDevice();
  VencChanContext* queue = VencChanMgr::GetInstance().GetVencChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueue(OVRA_CALL_SITE, devId, chn);
    return static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
  }
  const uint32_t raw =
      PostMessage(OVRA_MODE_VENC, devId, chn, msg.type,
                  VencPayloadWriter(msg, static_cast<uint32_t>(chn), Pieces({{status, sizeof(*status)}})),
                  VencReplyParser(msg, status), kControlTimeoutMs);
  if (raw == 0) {
    // The device counts what it still holds; the host adds what arrived
    // and was not given back yet.
    uint32_t curPacks = 0;
    uint32_t leftFrames = 0;
    uint32_t leftBytes = 0;
    queue->GetStatus(curPacks, leftFrames, leftBytes);
    status->u32CurPacks = curPacks;
    status->u32LeftStreamFrames += leftFrames;
    status->u32LeftStreamBytes += leftBytes;
  }
  LogDebugLine(OVRA_CALL_SITE, msg.resultLine, static_cast<int32_t>(raw));
  return static_cast<int32_t>(WrapperError(static_cast<int>(raw)));
}

uint32_t VencWrapperHdc::OfCurrent(const log::CallSite& site, uint32_t (VencWrapperHdc::*entry)(int32_t, int32_t) const,
                                   int32_t chn, uint32_t freeValue) const {
  if (static_cast<uint32_t>(chn) >= kChnlCount) return freeValue;
  const int32_t devId = CurrentDevice();
  if (static_cast<uint32_t>(devId) >= kMaxDeviceCount) {
    OVRA_TLOGE_AT(site, "WRAP", "invalid device id %d", devId);
    return freeValue;
  }
  return (this->*entry)(devId, chn);
}

int32_t VencWrapperHdc::VencWrapperGetPayloadType(int32_t chn) {
  return static_cast<int32_t>(OfCurrent(OVRA_CALL_SITE, &VencWrapperHdc::PayloadTypeOf, chn, kFreePayloadType));
}

int32_t VencWrapperHdc::VencWrapperGetRcMode(int32_t chn) {
  return static_cast<int32_t>(OfCurrent(OVRA_CALL_SITE, &VencWrapperHdc::RcModeOf, chn, kFreeRcMode));
}

// ---------------------------------------------------------------------------
// Frames and streams.

int32_t VencWrapperHdc::CheckFrameSend(const log::CallSite& site, int32_t chn, int32_t milliSec, int32_t devId,
                                       VencChanContext** queue) {
  if (milliSec < -1) {
    RefuseValue(site, std::to_string(milliSec), "milli_sec", "must be -1, 0 or positive number");
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
  if (refused != 0) return static_cast<int32_t>(refused);
  if (!CheckChannelIsExist(OVRA_MODE_VENC, devId, chn)) {
    RefuseUnexist(site, chn, kNotCreated);
    return static_cast<int32_t>(ERR_VENC_UNEXIST);
  }
  *queue = VencChanMgr::GetInstance().GetVencChan(devId, chn);
  if (*queue == nullptr) {
    LogNoQueue(site, devId, chn);
    return static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
  }
  return 0;
}

int32_t VencWrapperHdc::SendFrameBody(const log::CallSite& site, VencMsgId id, int32_t chn, int32_t devId,
                                      VencChanContext* queue, const koVIDEO_FRAME_INFO_S* frame,
                                      const koIMAGE_STREAM_S* output, int32_t milliSec) {
  const VencMsg& msg = VencMsgOf(id);
  int32_t waited = 0;
  const SendTicket ticket = queue->WaitForSend(milliSec, waited);
  if (ticket.Lost()) return Finish(site, msg, chn, kHdcNotSent);
  // Destroyed, or destroyed and created again, while the send waited:
  // refused as before it.
  if (ticket.Ended()) {
    RefuseUnexist(site, chn, kNotCreated);
    return static_cast<int32_t>(ERR_VENC_UNEXIST);
  }
  if (!ticket) {
    OVRA_TLOGW_AT(site, "WRAP", "chnl %d WaitForSend failed!", chn);
    // Errno 13 (no buffer), as the device's peers expect of a full queue.
    ReportResult(ERR_VENC_NOBUF, chn, msg.reportName);
    return static_cast<int32_t>(ERR_VENC_NOBUF);
  }
  const int32_t left = VencTimeLeft(milliSec, waited);
  const uint8_t zeroCopy = ZeroCopyOf(devId, chn);
  const VencPieces body = Pieces({{frame, sizeof(*frame)},
                                  {&left, sizeof(left)},
                                  {&zeroCopy, sizeof(zeroCopy)},
                                  {output, output == nullptr ? 0u : static_cast<uint32_t>(sizeof(*output))}});
  const uint32_t raw =
      PostMessage(OVRA_MODE_VENC, devId, chn, msg.type, VencPayloadWriter(msg, static_cast<uint32_t>(chn), body),
                  VencReplyParser(msg, nullptr), kControlTimeoutMs, ticket.generation);
  return Finish(site, msg, chn, raw);
}

int32_t VencWrapperHdc::KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec) {
  LogDebugLine(OVRA_CALL_SITE, VencMsgOf(kVencSendFrame).entryLine, chn);
  if (frame == nullptr) {
    OVRA_LOGE("null ptr");
    return static_cast<int32_t>(ERR_VENC_NULL_PTR);
  }
  const int32_t devId = CurrentDevice();
  VencChanContext* queue = nullptr;
  const int32_t refused = CheckFrameSend(OVRA_CALL_SITE, chn, milliSec, devId, &queue);
  if (refused != 0) return refused;
  const bool jpeg = PayloadTypeOf(devId, chn) == PT_JPEG;
  if (jpeg && ZeroCopyOf(devId, chn) != 0) {
    RaiseNotSupported(OVRA_CALL_SITE, "zero copy for jpege is not supported by ko_mpi_venc_send_frame");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  return SendFrameBody(OVRA_CALL_SITE, jpeg ? kVencSendJpegFrame : kVencSendFrame, chn, devId, queue, frame, nullptr,
                       milliSec);
}

int32_t VencWrapperHdc::KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame,
                                                   const koIMAGE_STREAM_S* stream, int32_t milliSec) {
  LogDebugLine(OVRA_CALL_SITE, VencMsgOf(kVencSendJpegeFrame).entryLine, chn);
  if (frame == nullptr || stream == nullptr) {
    OVRA_LOGE("null ptr");
    return static_cast<int32_t>(ERR_VENC_NULL_PTR);
  }
  const int32_t devId = CurrentDevice();
  VencChanContext* queue = nullptr;
  const int32_t refused = CheckFrameSend(OVRA_CALL_SITE, chn, milliSec, devId, &queue);
  if (refused != 0) return refused;
  if (PayloadTypeOf(devId, chn) != PT_JPEG) {
    RaiseNotSupported(OVRA_CALL_SITE, "ko_mpi_venc_send_jpege_frame only support type JPEG");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  if (ZeroCopyOf(devId, chn) == 0) {
    RaiseNotSupported(OVRA_CALL_SITE, "ko_mpi_venc_send_jpege_frame only support zero copy");
    return static_cast<int32_t>(ERR_VENC_NOT_SUPPORT);
  }
  return SendFrameBody(OVRA_CALL_SITE, kVencSendJpegeFrame, chn, devId, queue, frame, stream, milliSec);
}

int32_t VencWrapperHdc::KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec) {
  OVRA_LOGD("enter KO_MPI_VENC_GetStream %d.\n", chn);
  const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
  if (refused != 0) return static_cast<int32_t>(refused);
  if (stream == nullptr || stream->pstPack == nullptr) {
    OVRA_LOGE("null ptr");
    return static_cast<int32_t>(ERR_VENC_NULL_PTR);
  }
  if (milliSec < -1) {
    RefuseValue(OVRA_CALL_SITE, std::to_string(milliSec), "milli_sec", "must only be -1, 0 or positive number");
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  const int32_t devId = CurrentDevice();
  VencChanContext* queue = VencChanMgr::GetInstance().GetVencChan(devId, chn);
  if (queue == nullptr) {
    LogNoQueue(OVRA_CALL_SITE, devId, chn);
    return static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
  }
  if (!CheckChannelIsExist(OVRA_MODE_VENC, devId, chn)) {
    RefuseUnexist(OVRA_CALL_SITE, chn, kCreateFirst);
    return static_cast<int32_t>(ERR_VENC_UNEXIST);
  }
  // The channel's creation made the device's tables; a stream is never
  // taken without a book to keep it in.
  DeviceTables* tables = UseTablesOf(OVRA_CALL_SITE, devId);
  if (tables == nullptr) return static_cast<int32_t>(ERR_VENC_NOMEM);
  // The book's node is made before the stream is taken: a fetch that finds
  // no host memory for it ends with the stream still queued, and nothing is
  // allocated under the queue's mutex.
  std::map<uint64_t, koVENC_PACK_S*> made;
  made.emplace(0, nullptr);
  auto node = made.extract(made.begin());
  koVENC_PACK_S* const callerPacks = stream->pstPack;
  uint64_t fetchedAt = 0;
  const uint32_t popped = queue->PopStream(stream, callerPacks, milliSec, &fetchedAt);
  if (popped != 0) return static_cast<int32_t>(popped);
  koVENC_PACK_S* const devicePacks = stream->pstPack;
  stream->pstPack = callerPacks;
  // A stream without packs has no key: its release finds nothing. Filed
  // only before a create of the channel reset its queue (the create clears
  // the book after that): a stream of the channel's earlier life is never
  // released to the later one.
  if (stream->u32PackCount > 0) {
    node.key() = callerPacks[0].u64Addr;
    node.mapped() = devicePacks;
    (void)queue->UnlessResetSince(fetchedAt, [&] {
      PackBook& book = tables->packBooks[chn];
      std::lock_guard<std::mutex> lock(book.mutex);
      // A newer stream in the same buffer replaces an older one never released.
      const auto filed = book.packs.insert(std::move(node));
      if (!filed.inserted) filed.position->second = devicePacks;
    });
  }
  queue->UpdatePopStatus(stream, fetchedAt);
  return 0;
}

int32_t VencWrapperHdc::KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream) {
  const VencMsg& msg = VencMsgOf(kVencReleaseStream);
  const uint32_t refused = EarlyChecks(OVRA_CALL_SITE, msg, chn, stream == nullptr ? nullptr : stream->pstPack);
  if (refused != 0) return static_cast<int32_t>(refused);
  const int32_t devId = CurrentDevice();
  if (!CheckChannelIsExist(OVRA_MODE_VENC, devId, chn)) {
    RefuseUnexist(OVRA_CALL_SITE, chn, kNotCreated);
    return static_cast<int32_t>(ERR_VENC_UNEXIST);
  }
  // The entry is taken out before the release is sent: a second release of
  // the stream, even a concurrent one, finds nothing.
  koVENC_PACK_S* devicePacks = nullptr;
  DeviceTables* tables = TablesOf(devId);
  if (tables != nullptr) {
    PackBook& book = tables->packBooks[chn];
    std::lock_guard<std::mutex> lock(book.mutex);
    const auto found = book.packs.find(stream->pstPack[0].u64Addr);
    if (found != book.packs.end()) {
      devicePacks = found->second;
      book.packs.erase(found);
    }
  }
  if (devicePacks == nullptr) {
    OVRA_TLOGE_REPORT("WRAP", "ko_mpi_venc_release_stream param stream->pack->addr is invalid, can't find the pack");
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  koVENC_STREAM_S released = *stream;
  released.pstPack = devicePacks;
  const uint32_t raw =
      PostMessage(OVRA_MODE_VENC, devId, chn, msg.type,
                  VencPayloadWriter(msg, static_cast<uint32_t>(chn), Pieces({{&released, sizeof(released)}})),
                  VencReplyParser(msg, nullptr), kControlTimeoutMs);
  return Finish(OVRA_CALL_SITE, msg, chn, raw);
}

int32_t VencWrapperHdc::KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable) {
  const VencMsg& msg = VencMsgOf(kVencCompactJpegTables);
  LogDebugLine(OVRA_CALL_SITE, msg.entryLine, chn);
  const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
  if (refused != 0) return static_cast<int32_t>(refused);
  if (tableType != 0) {
    RefuseValue(OVRA_CALL_SITE, std::to_string(tableType), "table_type", "must be 0");
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  const uint32_t enableWord = static_cast<uint32_t>(enable);
  if (enableWord > 1) {
    RefuseValue(OVRA_CALL_SITE, std::to_string(enableWord), "enable", "only support 0 or 1");
    return static_cast<int32_t>(ERR_VENC_ILLEGAL_PARAM);
  }
  const int32_t devId = CurrentDevice();
  const uint32_t raw =
      PostMessage(OVRA_MODE_VENC, devId, chn, msg.type,
                  VencPayloadWriter(msg, static_cast<uint32_t>(chn),
                                    Pieces({{&tableType, sizeof(tableType)}, {&enableWord, sizeof(enableWord)}})),
                  VencReplyParser(msg, nullptr), kControlTimeoutMs);
  return Finish(OVRA_CALL_SITE, msg, chn, raw);
}

namespace {

// The checks of both descriptor operations; the channel's queue, or null
// with *code set.
VencChanContext* DescriptorQueue(OvraWrapperHdcBase& base, const log::CallSite& site, int32_t chn, const char* op,
                                 int32_t* code) {
  const uint32_t refused = MpiVencCheckChn(static_cast<uint32_t>(chn));
  if (refused != 0) {
    *code = static_cast<int32_t>(refused);
    return nullptr;
  }
  const int32_t devId = OvraWrapperHdcBase::CurrentDevice();
  if (!base.CheckChannelIsExist(OVRA_MODE_VENC, devId, chn)) {
    RefuseUnexist(site, chn, kCreateFirst);
    *code = static_cast<int32_t>(ERR_VENC_UNEXIST);
    return nullptr;
  }
  VencChanContext* queue = VencChanMgr::GetInstance().GetVencChan(devId, chn);
  if (queue == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "in %s, invalid device or channel, chnl: %d devId: %d", op, chn, devId);
    *code = static_cast<int32_t>(ERR_VENC_INVALID_CHNID);
  }
  return queue;
}

}  // namespace

int32_t VencWrapperHdc::KO_MPI_VENC_GetFd(int32_t chn) {
  int32_t code = 0;
  VencChanContext* queue = DescriptorQueue(*this, OVRA_CALL_SITE, chn, "GetFd", &code);
  return queue == nullptr ? code : queue->GetFd();
}

int32_t VencWrapperHdc::KO_MPI_VENC_CloseFd(int32_t chn) {
  int32_t code = 0;
  VencChanContext* queue = DescriptorQueue(*this, OVRA_CALL_SITE, chn, "CloseFd", &code);
  if (queue == nullptr) return code;
  queue->CloseFd();
  return 0;
}

size_t VencWrapperHdc::PendingStreamsForTest(int32_t devId, int32_t chn) {
  DeviceTables* tables = TablesOf(devId);
  if (tables == nullptr) return 0;
  PackBook& book = tables->packBooks[chn];
  std::lock_guard<std::mutex> lock(book.mutex);
  return book.packs.size();
}

// ---------------------------------------------------------------------------
// Parameters: one catalogue row each, the record after the channel.

#define OVRA_VENC_SET(Op, Id, Record)                                                                      \
  int32_t VencWrapperHdc::Op(int32_t chn, const Record* record) {                                          \
    return Request(OVRA_CALL_SITE, Id, chn, record, Pieces({{record, VencMsgOf(Id).bodyBytes}}), nullptr); \
  }
#define OVRA_VENC_GET(Op, Id, Record)                                                                     \
  int32_t VencWrapperHdc::Op(int32_t chn, Record* record) {                                               \
    return Request(OVRA_CALL_SITE, Id, chn, record, Pieces({{record, VencMsgOf(Id).bodyBytes}}), record); \
  }

OVRA_VENC_GET(ko_mpi_venc_get_chn_param, kVencGetChnParam, ko_venc_chn_param)
OVRA_VENC_GET(ko_mpi_venc_get_scene_mode, kVencGetSceneMode, ko_venc_scene_mode)
OVRA_VENC_SET(ko_mpi_venc_set_roi_attr, kVencSetRoiAttr, ko_venc_roi_attr)
OVRA_VENC_SET(ko_mpi_venc_set_ref_param, kVencSetRefParam, ko_venc_ref_param)
OVRA_VENC_GET(ko_mpi_venc_get_ref_param, kVencGetRefParam, ko_venc_ref_param)
OVRA_VENC_SET(ko_mpi_venc_set_h264_vui, kVencSetH264Vui, ko_venc_h264_vui)
OVRA_VENC_GET(ko_mpi_venc_get_h264_vui, kVencGetH264Vui, ko_venc_h264_vui)
OVRA_VENC_SET(ko_mpi_venc_set_h265_vui, kVencSetH265Vui, ko_venc_h265_vui)
OVRA_VENC_GET(ko_mpi_venc_get_h265_vui, kVencGetH265Vui, ko_venc_h265_vui)
OVRA_VENC_SET(ko_mpi_venc_set_cu_pred, kVencSetCuPred, ko_venc_cu_prediction)
OVRA_VENC_GET(ko_mpi_venc_get_cu_pred, kVencGetCuPred, ko_venc_cu_prediction)
OVRA_VENC_SET(ko_mpi_venc_set_intra_refresh, kVencSetIntraRefresh, ko_venc_intra_refresh)
OVRA_VENC_GET(ko_mpi_venc_get_intra_refresh, kVencGetIntraRefresh, ko_venc_intra_refresh)
OVRA_VENC_GET(ko_mpi_venc_get_chn_attr, kVencGetChnAttr, ko_venc_chn_attr)
OVRA_VENC_SET(KO_MPI_VENC_SetChnParam, kVencSetChnParam, koVENC_CHN_PARAM_S)
OVRA_VENC_SET(KO_MPI_VENC_SetJpegParam, kVencSetJpegParam, koVENC_JPEG_PARAM_S)
OVRA_VENC_GET(KO_MPI_VENC_GetJpegParam, kVencGetJpegParam, koVENC_JPEG_PARAM_S)
OVRA_VENC_SET(KO_MPI_VENC_SetJpegHuffmanParam, kVencSetJpegHuffmanParam, koVENC_JPEG_HUFFMAN_PARAM_S)
OVRA_VENC_GET(KO_MPI_VENC_GetJpegHuffmanParam, kVencGetJpegHuffmanParam, koVENC_JPEG_HUFFMAN_PARAM_S)
OVRA_VENC_SET(KO_MPI_VENC_SetRcParam, kVencSetRcParam, koVENC_RC_PARAM_S)
OVRA_VENC_GET(KO_MPI_VENC_GetRcParam, kVencGetRcParam, koVENC_RC_PARAM_S)

#undef OVRA_VENC_SET
#undef OVRA_VENC_GET

int32_t VencWrapperHdc::ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) {
  const uint32_t record = VencMsgOf(kVencGetRoiAttr).replyBytes;
  return Request(OVRA_CALL_SITE, kVencGetRoiAttr, chn, roiAttr, Pieces({{&index, sizeof(index)}, {roiAttr, record}}),
                 roiAttr);
}

int32_t VencWrapperHdc::ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) {
  DeviceTables* tables = static_cast<uint32_t>(chn) < kChannels ? TablesOf(CurrentDevice()) : nullptr;
  const uint32_t clearsBefore = tables != nullptr ? tables->ClearsOf(chn) : 0;
  const int32_t result = Request(OVRA_CALL_SITE, kVencSetChnAttr, chn, chnAttr,
                                 Pieces({{chnAttr, VencMsgOf(kVencSetChnAttr).bodyBytes}}), nullptr);
  // The device took the new attributes: later rate-control records are
  // converted by their mode. A channel that passed the request is 0 to 255.
  // Recorded only on the channel the request went to: not when it was
  // destroyed or created again meanwhile (its entries cleared since).
  if (result == 0 && tables != nullptr) tables->SetRcModeUnlessCleared(chn, clearsBefore, chnAttr->rc_mode);
  return result;
}

int32_t VencWrapperHdc::KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E sceneMode) {
  const uint32_t mode = static_cast<uint32_t>(sceneMode);
  return Request(OVRA_CALL_SITE, kVencSetSceneMode, chn, nullptr, Pieces({{&mode, sizeof(mode)}}), nullptr);
}

int32_t VencWrapperHdc::KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* modParam) {
  return Request(OVRA_CALL_SITE, kVencSetModParam, static_cast<int32_t>(kModuleChnl), modParam,
                 Pieces({{modParam, sizeof(*modParam)}}), nullptr);
}

int32_t VencWrapperHdc::KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* modParam) {
  return Request(OVRA_CALL_SITE, kVencGetModParam, static_cast<int32_t>(kModuleChnl), modParam,
                 Pieces({{modParam, sizeof(*modParam)}}), modParam);
}

}  // namespace ovra
