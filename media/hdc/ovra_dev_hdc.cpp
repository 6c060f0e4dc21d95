#include "hdc/ovra_dev_hdc.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/ovra_wrapper_util.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc/vpc_chan_mgr_hdc.h"

namespace ovra {
namespace {

// Driver constants of the channel.
constexpr int32_t kMaxSessions = 8;
constexpr int32_t kServiceType = 15;
constexpr int32_t kClientFlag = 0;
constexpr int32_t kPeerNode = 0;
constexpr int32_t kEpollSize = 10;
constexpr uint32_t kEpollMask = 10;
constexpr int32_t kEpollMaxEvents = 10;
constexpr int32_t kEpollTimeoutMs = 10;
constexpr int32_t kMsgBufferEntries = 1;
constexpr uint32_t kRecvConfigMode = 1;
constexpr uint64_t kSlowSendUs = 25000000;

// Whether the driver layer offers the receive with a configuration; the
// symbol is bound weakly.
bool HasRecvEx() {
  static const bool offered = reinterpret_cast<void*>(&halHdcRecvEx) != nullptr;
  return offered;
}

bool IsValidMode(OvraModeType mode) { return static_cast<uint32_t>(mode) < kHdcModuleCount; }

// Output messages of each module. Each row hands the payload to the
// module's channel output queue (false when the module has no queue for the
// device and channel). A message that no queue takes, or of a channel no one
// has claimed, is dropped with the line of an unknown channel, the encode
// module's with one trailing blank.
using OutputDispatch = bool (*)(int32_t devId, const RecvMsg& header, const uint8_t* payload,
                                const log::CallSite& site);

bool DispatchVdecOutput(int32_t devId, const RecvMsg& header, const uint8_t* payload, const log::CallSite& site) {
  VdecChanContext* chan = VdecChanMgr::GetInstance().GetVdecChan(devId, static_cast<int32_t>(header.chnl));
  if (chan == nullptr) return false;
  if (!chan->PushFrame(payload, header.size)) {
    OVRA_TLOGE_AT(site, "WRAP", "vdec push frame failed, chnl: %u, size: %u", header.chnl, header.size);
  }
  return true;
}

bool DispatchVencOutput(int32_t devId, const RecvMsg& header, const uint8_t* payload, const log::CallSite& site) {
  VencChanContext* chan = VencChanMgr::GetInstance().GetVencChan(devId, static_cast<int32_t>(header.chnl));
  if (chan == nullptr) return false;
  if (!chan->PushStream(payload, header.size)) {
    OVRA_TLOGE_AT(site, "WRAP", "venc push stream failed, chnl: %u, size: %u", header.chnl, header.size);
  }
  return true;
}

bool DispatchVpcOutput(int32_t devId, const RecvMsg& header, const uint8_t* payload, const log::CallSite& site) {
  VpcChanContext* chan = VpcChanMgr::GetInstance().GetVpcChan(devId, static_cast<int32_t>(header.chnl));
  if (chan == nullptr) return false;
  if (!chan->PushFrame(header.retCode, payload, header.size)) {
    OVRA_TLOGE_AT(site, "WRAP", "vpc push stream failed, chnl: %u, size: %u", header.chnl, header.size);
  }
  return true;
}

bool DispatchPngdOutput(int32_t devId, const RecvMsg& header, const uint8_t* payload, const log::CallSite& site) {
  PngdChanContext* chan = PngdChanMgr::GetInstance().GetPngdChan(devId, static_cast<int32_t>(header.chnl));
  if (chan == nullptr) return false;
  if (!chan->PushFrame(header.retCode, payload, header.size)) {
    OVRA_TLOGE_AT(site, "WRAP", "pngd push stream failed, chnl: %u, size: %u", header.chnl, header.size);
  }
  return true;
}

struct OutputRow {
  OvraModeType mode;
  OutputDispatch dispatch;
  bool dropLineBlank;  // the drop line ends with a blank
};

constexpr OutputRow kOutputRows[] = {
    {OVRA_MODE_VDEC, DispatchVdecOutput, false},
    {OVRA_MODE_VENC, DispatchVencOutput, true},
    {OVRA_MODE_VPC, DispatchVpcOutput, false},
    {OVRA_MODE_PNGD, DispatchPngdOutput, false},
};

const OutputRow* OutputRowOf(OvraModeType mode) {
  for (const OutputRow& row : kOutputRows) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

// The line of an output message no queue takes, at `site`.
void LogOutputDropped(const log::CallSite& site, const OutputRow* row, int32_t devId, uint32_t chnl) {
  if (row != nullptr && row->dropLineBlank) {
    OVRA_TLOGE_AT(site, "WRAP", "invalid channel or device, devId: %d, chnl: %u ", devId, chnl);
  } else {
    OVRA_TLOGE_AT(site, "WRAP", "invalid channel or device, devId: %d, chnl: %u", devId, chnl);
  }
}

}  // namespace

struct OvraDevHdc::SlotTable {
  explicit SlotTable(uint64_t generation) {
    for (auto& module : slots) {
      for (OvraChnlContext& slot : module) slot.generation_ = generation;
    }
  }
  std::array<std::array<OvraChnlContext, kHdcChnlSlots>, kHdcModuleCount> slots;
  // Set by the disconnect under the device mutex: AddOvraChannelSys waiters
  // of these slots answer 16.
  bool closed = false;
};

struct OvraDevHdc::DevState {
  std::mutex mutex;
  std::atomic<bool> alive{false};
  HDC_CLIENT client = nullptr;
  HDC_SESSION session = nullptr;
  HDC_EPOLL epoll = nullptr;
  drvHdcMsg* sendMsg = nullptr;
  drvHdcMsg* recvMsg = nullptr;
  // The send message could not be made reusable after its last send (under
  // the device mutex): the next send tries again first.
  bool sendMsgSpent = false;
  std::atomic<bool> running{false};
  std::thread thread;
  // Guards `slots` only (a leaf): posters copy the reference under it.
  std::mutex slotsMutex;
  std::shared_ptr<SlotTable> slots;
  // The generation of `slots`, 0 without a table; written with it.
  std::atomic<uint64_t> generation{0};
  // Connections made so far (under the device mutex): the last generation.
  uint64_t connections = 0;
  // The connections whose session the driver closed while they were alive,
  // in increasing order (added by the receive thread before it clears the
  // alive flag). Every one is kept: a later connection's end must not hide
  // an earlier one's, whose buffers may still be settled.
  std::mutex endedMutex;  // guards endedByDevice only (a leaf)
  std::vector<uint64_t> endedByDevice;
  std::array<OvraTimeRecord, kHdcModuleCount> timeRecords;
};

OvraDevHdc* OvraDevHdc::GetHdcDevice() {
  static OvraDevHdc instance;
  return &instance;
}

OvraDevHdc::OvraDevHdc() : devs_(new DevState[kHdcMaxDevices]) { (void)HasRecvEx(); }

OvraDevHdc::~OvraDevHdc() { Fint(); }

void OvraDevHdc::Fint() {
  // At unload no caller is left: no device mutex is taken.
  for (uint32_t devId = 0; devId < kHdcMaxDevices; ++devId) FintHdcDevLocked(static_cast<int32_t>(devId));
}

bool OvraDevHdc::IsAlive(int32_t devId) const {
  return IsValidDeviceId(devId) && devs_[devId].alive.load(std::memory_order_acquire);
}

uint64_t OvraDevHdc::Generation(int32_t devId) const {
  return IsValidDeviceId(devId) ? devs_[devId].generation.load(std::memory_order_acquire) : 0;
}

bool OvraDevHdc::IsAlive(int32_t devId, uint64_t generation) const {
  // The flag first: a flag set after the generation was read could belong
  // to a later connection.
  return generation != 0 && IsAlive(devId) && Generation(devId) == generation;
}

bool OvraDevHdc::DeviceEnded(int32_t devId, uint64_t generation) const {
  if (generation == 0 || !IsValidDeviceId(devId)) return false;
  DevState& dev = devs_[devId];
  std::lock_guard<std::mutex> lock(dev.endedMutex);
  return std::binary_search(dev.endedByDevice.begin(), dev.endedByDevice.end(), generation);
}

void OvraDevHdc::SessionClosed(int32_t devId) {
  DevState& dev = devs_[devId];
  // Before the flag: a waiter that finds the connection gone then reads
  // why. The table cannot be dropped meanwhile: the disconnect joins this
  // thread first. Generations only grow, so the list stays ordered.
  const uint64_t generation = dev.generation.load(std::memory_order_acquire);
  {
    std::lock_guard<std::mutex> lock(dev.endedMutex);
    try {
      if (dev.endedByDevice.empty() || dev.endedByDevice.back() < generation) dev.endedByDevice.push_back(generation);
    } catch (const std::bad_alloc&) {
      // Not known to have ended: what the device may use is kept.
      OVRA_LOGE("no memory to record the end of the device, devId: %d", devId);
    }
  }
  dev.alive.store(false, std::memory_order_release);
}

bool OvraDevHdc::Connect(int32_t devId) {
  if (!IsValidDeviceId(devId)) {
    OVRA_LOGE("invalid parameter, devId: %d", devId);
    return false;
  }
  std::lock_guard<std::mutex> lock(devs_[devId].mutex);
  return InitHdcDevLocked(devId);
}

void OvraDevHdc::Disconnect(int32_t devId) {
  if (!IsValidDeviceId(devId)) {
    OVRA_LOGE("invalid parameter, devId: %d", devId);
    return;
  }
  std::lock_guard<std::mutex> lock(devs_[devId].mutex);
  FintHdcDevLocked(devId);
}

bool OvraDevHdc::InitHdcDevLocked(int32_t devId) {
  DevState& dev = devs_[devId];
  if (dev.alive.load(std::memory_order_acquire)) return true;
  FintHdcDevLocked(devId);
  if (!InitOvraChnCtx(devId) || !CreateSession(devId) || !AllocMsgBuf(devId) || !CreateEpoll(devId)) {
    FintHdcDevLocked(devId);
    return false;
  }
  dev.alive.store(true, std::memory_order_release);
  if (!CreateThread(devId)) {
    FintHdcDevLocked(devId);
    return false;
  }
  return true;
}

void OvraDevHdc::FintHdcDevLocked(int32_t devId) {
  DevState& dev = devs_[devId];
  dev.running.store(false, std::memory_order_release);
  if (dev.thread.joinable()) dev.thread.join();
  drvError_t ret = DRV_ERROR_NONE;
  if (dev.epoll != nullptr) {
    ret = drvHdcEpollClose(dev.epoll);
    if (ret != DRV_ERROR_NONE) OVRA_LOGE("drvHdcEpollClose failed, ret: %d", ret);
    dev.epoll = nullptr;
  }
  dev.sendMsgSpent = false;
  for (drvHdcMsg** msg : {&dev.recvMsg, &dev.sendMsg}) {
    if (*msg == nullptr) continue;
    ret = drvHdcFreeMsg(*msg);
    if (ret != DRV_ERROR_NONE) OVRA_LOGE("drvHdcFreeMsg failed, ret: %d", ret);
    *msg = nullptr;
  }
  if (dev.session != nullptr) {
    ret = drvHdcSessionClose(dev.session);
    if (ret != DRV_ERROR_NONE) OVRA_LOGE("drvHdcSessionClose failed, ret: %d", ret);
    dev.session = nullptr;
  }
  if (dev.client != nullptr) {
    ret = drvHdcClientDestroy(dev.client);
    if (ret != DRV_ERROR_NONE) OVRA_LOGE("drvHdcClientDestroy failed, ret: %d", ret);
    dev.client = nullptr;
  }
  dev.alive.store(false, std::memory_order_release);
  DeinitOvraChnCtx(devId);
}

bool OvraDevHdc::InitOvraChnCtx(int32_t devId) {
  OVRA_LOGD("Init OvraChnCtx for device %d", devId);
  DevState& dev = devs_[devId];
  std::shared_ptr<SlotTable> table;
  try {
    table = std::make_shared<SlotTable>(dev.connections + 1);
  } catch (const std::bad_alloc&) {
    OVRA_LOGE("make channel slots failed, devId: %d", devId);
    return false;
  }
  ++dev.connections;
  std::lock_guard<std::mutex> lock(dev.slotsMutex);
  dev.slots = std::move(table);
  dev.generation.store(dev.connections, std::memory_order_release);
  return true;
}

void OvraDevHdc::DeinitOvraChnCtx(int32_t devId) {
  DevState& dev = devs_[devId];
  std::shared_ptr<SlotTable> table;
  {
    std::lock_guard<std::mutex> lock(dev.slotsMutex);
    table.swap(dev.slots);
    dev.generation.store(0, std::memory_order_release);
  }
  if (table == nullptr) return;
  OVRA_LOGD("Deinit OvraChnCtx for device %d", devId);
  // No reply can reach the table any more: its posts end now with 21 (a
  // poster whose request was never sent turns that into 16). Waiters of
  // AddOvraChannelSys wake once the device mutex is free, find the table
  // closed and answer 16; the last reference frees the slots.
  table->closed = true;
  for (auto& module : table->slots) {
    for (OvraChnlContext& slot : module) {
      slot.EndEveryWait(kHdcNoReply);
      slot.freeSlot_.notify_all();
    }
  }
}

bool OvraDevHdc::CreateSession(int32_t devId) {
  OVRA_LOGD("CreateSession for device %d", devId);
  DevState& dev = devs_[devId];
  drvError_t ret = drvHdcClientCreate(&dev.client, kMaxSessions, kServiceType, kClientFlag);
  if (ret != DRV_ERROR_NONE) {
    dev.client = nullptr;
    OVRA_TLOGE_REPORT("WRAP", "drvHdcClientCreate failed, ret: %d", ret);
    return false;
  }
  ret = drvHdcSessionConnect(kPeerNode, devId, dev.client, &dev.session);
  if (ret != DRV_ERROR_NONE) {
    dev.session = nullptr;
    OVRA_TLOGE_REPORT("WRAP", "drvHdcSessionConnect failed, ret: %d", ret);
    return false;
  }
  ret = drvHdcSetSessionReference(dev.session);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT("WRAP", "drvHdcSetSessionReference failed, ret: %d", ret);
    return false;
  }
  OVRA_LOGI("CreateSession success for device %d", devId);
  return true;
}

bool OvraDevHdc::AllocMsgBuf(int32_t devId) {
  DevState& dev = devs_[devId];
  for (drvHdcMsg** msg : {&dev.sendMsg, &dev.recvMsg}) {
    const drvError_t ret = drvHdcAllocMsg(dev.session, msg, kMsgBufferEntries);
    if (ret != DRV_ERROR_NONE) {
      *msg = nullptr;
      OVRA_TLOGE_REPORT("WRAP", "drvHdcAllocMsg failed, ret: %d", ret);
      return false;
    }
  }
  return true;
}

bool OvraDevHdc::CreateEpoll(int32_t devId) {
  DevState& dev = devs_[devId];
  HDC_EPOLL epoll = nullptr;
  drvError_t ret = drvHdcEpollCreate(kEpollSize, &epoll);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT("WRAP", "drvHdcEpollCreate failed, ret: %d\n", ret);
    return false;
  }
  drvHdcEvent event = {kEpollMask, 0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dev.session))};
  ret = drvHdcEpollCtl(epoll, HDC_EPOLL_CTL_ADD, dev.session, &event);
  if (ret != DRV_ERROR_NONE) {
    const drvError_t closed = drvHdcEpollClose(epoll);
    if (closed != DRV_ERROR_NONE) OVRA_LOGE("drvHdcEpollClose failed, ret: %d", closed);
    OVRA_TLOGE_REPORT("WRAP", "drvHdcEpollCtl failed, ret: %d\n", ret);
    return false;
  }
  dev.epoll = epoll;
  OVRA_LOGI("CreateEpoll success for device %d", devId);
  return true;
}

bool OvraDevHdc::CreateThread(int32_t devId) {
  DevState& dev = devs_[devId];
  dev.running.store(true, std::memory_order_release);
  try {
    // Ended by Disconnect (running cleared, then joined under the device
    // mutex) or by itself when the device is lost; joined in either case.
    dev.thread = std::thread(&OvraDevHdc::ThreadProc, this, devId);
  } catch (const std::exception&) {
    // No thread (std::system_error), or no host memory for its start
    // (std::bad_alloc): the device must not stay alive without a receiver.
    dev.running.store(false, std::memory_order_release);
    dev.alive.store(false, std::memory_order_release);
    OVRA_TLOGE_REPORT("WRAP", "fail to create recv thread");
    return false;
  }
  return true;
}

void OvraDevHdc::ThreadProc(OvraDevHdc* self, int32_t devId) {
  char name[16] = {0};
  (void)snprintf(name, sizeof(name), "hdc-thread-%d", devId);
  (void)prctl(PR_SET_NAME, name, 0, 0, 0);
  try {
    self->RecvRun(devId);
  } catch (...) {
    OVRA_LOGE("recv thread quit on an exception, devId: %d", devId);
    self->devs_[devId].alive.store(false, std::memory_order_release);
  }
}

void OvraDevHdc::RecvRun(int32_t devId) {
  DevState& dev = devs_[devId];
  const uint64_t session = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dev.session));
  drvHdcEvent events[kEpollMaxEvents];
  while (dev.running.load(std::memory_order_acquire) && dev.alive.load(std::memory_order_acquire)) {
    int32_t count = 0;
    const drvError_t ret = drvHdcEpollWait(dev.epoll, events, kEpollMaxEvents, kEpollTimeoutMs, &count);
    if (ret != DRV_ERROR_NONE) {
      OVRA_LOGE("drvHdcEpollWait failed, ret: %d\n", ret);
      dev.alive.store(false, std::memory_order_release);
      return;
    }
    for (int32_t i = 0; i < count && i < kEpollMaxEvents; ++i) {
      if (events[i].data != session) {
        OVRA_LOGE("epoll event invalid data %lu", static_cast<unsigned long>(events[i].data));
        dev.alive.store(false, std::memory_order_release);
        return;
      }
      if ((events[i].events & HDC_EPOLL_SESSION_CLOSE) != 0) {
        OVRA_LOGW("HDC Session Close, devId: %d", devId);
        SessionClosed(devId);
        return;
      }
      const RecvResult result = OvraHdcRecv(devId);
      if (result == RecvResult::kClosed) return;
      if (result == RecvResult::kFailed) break;
    }
  }
}

OvraDevHdc::RecvResult OvraDevHdc::OvraHdcRecv(int32_t devId) {
  DevState& dev = devs_[devId];
  int32_t count = 0;
  const uint64_t start = GetMonotonicTimeUs();
  drvError_t ret;
  if (HasRecvEx()) {
    halHdcRecvConfig config = {};
    config.mode = kRecvConfigMode;
    ret = halHdcRecvEx(dev.session, dev.recvMsg, static_cast<int32_t>(kHdcRecvBufferBytes), &count, &config);
  } else {
    ret = halHdcRecv(dev.session, dev.recvMsg, static_cast<int32_t>(kHdcRecvBufferBytes), 0, &count, 0);
  }
  const uint64_t cost = GetMonotonicTimeUs() - start;
  if (ret == DRV_ERROR_HDC_SESSION_CLOSED) {
    OVRA_LOGW("HDC Session Close, devId: %d", devId);
    SessionClosed(devId);
    return RecvResult::kClosed;
  }
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("halHdcRecv failed, devId: %d, ret: %d", devId, ret);
    return RecvResult::kFailed;
  }
  OvraHdcTimeRecord::lastHalHdcRecvTime[devId] = cost;
  const drvHdcMsgBuf entry =
      dev.recvMsg->count > 0 ? dev.recvMsg->bufList[0] : drvHdcMsgBuf{nullptr, 0};
  ProcessRecvMsg(devId, reinterpret_cast<const uint8_t*>(entry.pBuf), static_cast<uint32_t>(entry.len));
  ret = drvHdcReuseMsg(dev.recvMsg);
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("drvHdcReuseMsg failed, ret: %d", ret);
    return RecvResult::kFailed;
  }
  return RecvResult::kOk;
}

void OvraDevHdc::ProcessRecvMsg(int32_t devId, const uint8_t* buffer, uint32_t length) {
  const std::shared_ptr<SlotTable> table = SlotsOf(devId);
  const log::CallSite site = OVRA_CALL_SITE;
  (void)WalkRecvBuffer(devId, buffer, length, [&](const RecvMsg& header, const uint8_t* payload) {
    const OvraModeType mode = ModeOfMsgType(header.type);
    if (IsOutputMsg(header.type)) {
      // Output of a channel no one has claimed has no reader: it is not
      // kept (a faulty device could grow the queues without limit), and is
      // dropped as output no queue takes.
      if (table != nullptr && table->slots[mode][header.chnl].inUse_.load(std::memory_order_acquire)) {
        DispatchOutputMsg(devId, mode, header, payload);
      } else {
        LogOutputDropped(site, OutputRowOf(mode), devId, header.chnl);
      }
    } else if (table != nullptr) {
      table->slots[mode][header.chnl].PushAndWakeup(header, payload);
    } else {
      OVRA_TLOGE_AT(site, "WRAP", "ovraChnlCtx_[%d][%d][%u] is nullptr", static_cast<int32_t>(mode), devId,
                    header.chnl);
    }
  }, site);
}

void OvraDevHdc::DispatchOutputMsg(int32_t devId, OvraModeType mode, const RecvMsg& header, const uint8_t* payload) {
  const log::CallSite site = OVRA_CALL_SITE;
  const OutputRow* row = OutputRowOf(mode);
  if (row == nullptr || !row->dispatch(devId, header, payload, site)) LogOutputDropped(site, row, devId, header.chnl);
}

bool OvraDevHdc::SendDevMsg(int32_t devId, const uint8_t* data, int32_t length, uint64_t generation) {
  if (!IsValidDeviceId(devId)) {
    OVRA_LOGE("invalid parameter, devId: %d", devId);
    return false;
  }
  DevState& dev = devs_[devId];
  std::lock_guard<std::mutex> lock(dev.mutex);
  if (dev.session == nullptr || dev.sendMsg == nullptr) {
    OVRA_LOGE("device has no session, devId: %d, msgBuffLen: %d", devId, length);
    return false;
  }
  // Its requests carry sequence numbers of a dropped table: the replies
  // would reach posts of this connection that hold the same numbers.
  if (generation != dev.generation.load(std::memory_order_relaxed)) {
    OVRA_LOGE("batch of a closed connection dropped, devId: %d, msgBuffLen: %d", devId, length);
    return false;
  }
  // A message still holding its last buffer takes no other: one failed
  // reuse must not end every later send of the connection.
  if (dev.sendMsgSpent) {
    const drvError_t reused = drvHdcReuseMsg(dev.sendMsg);
    if (reused != DRV_ERROR_NONE) {
      OVRA_LOGE("drvHdcReuseMsg failed, ret: %d", reused);
      return false;
    }
    dev.sendMsgSpent = false;
  }
  drvError_t ret = drvHdcAddMsgBuffer(dev.sendMsg, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), length);
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("drvHdcAddMsgBuffer failed, ret: %d, devId: %d, msgBuffLen: %d", ret, devId, length);
    return false;
  }
  if (dev.sendMsg->count > 0) dev.sendMsg->bufList[0].len = length;
  const uint64_t start = GetMonotonicTimeUs();
  ret = halHdcSend(dev.session, dev.sendMsg, 0, 0);
  const uint64_t cost = GetMonotonicTimeUs() - start;
  bool sent = true;
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("halHdcSend failed, ret: %d, devId: %d, len: %d", ret, devId, length);
    sent = false;
  } else if (cost > kSlowSendUs) {
    OVRA_LOGE("halHdcSend cost time = %lu us\n", static_cast<unsigned long>(cost));
  }
  ret = drvHdcReuseMsg(dev.sendMsg);
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("drvHdcReuseMsg failed, ret: %d", ret);
    dev.sendMsgSpent = true;
  }
  return sent;
}

std::shared_ptr<OvraDevHdc::SlotTable> OvraDevHdc::SlotsOf(int32_t devId) {
  if (!IsValidDeviceId(devId)) return nullptr;
  DevState& dev = devs_[devId];
  std::lock_guard<std::mutex> lock(dev.slotsMutex);
  return dev.slots;
}

std::shared_ptr<OvraChnlContext> OvraDevHdc::GetChnlCtx(OvraModeType mode, int32_t devId, int32_t chnl) {
  if (!IsValidMode(mode) || static_cast<uint32_t>(chnl) >= kHdcChnlSlots) return nullptr;
  std::shared_ptr<SlotTable> table = SlotsOf(devId);
  if (table == nullptr) return nullptr;
  OvraChnlContext* slot = &table->slots[mode][chnl];
  // Shares the table's ownership: the whole block lives as long as the slot
  // is held.
  return std::shared_ptr<OvraChnlContext>(std::move(table), slot);
}

OvraTimeRecord* OvraDevHdc::GetTimeRecord(OvraModeType mode, int32_t devId) {
  if (!IsValidMode(mode) || !IsValidDeviceId(devId)) return nullptr;
  return &devs_[devId].timeRecords[mode];
}

OvraChnlContext* OvraDevHdc::InitChnlCtx(const log::CallSite& site, SlotTable* table, OvraModeType mode,
                                         int32_t devId, int32_t chnl) {
  if (table == nullptr || table->closed || !IsValidMode(mode)) {
    OVRA_TLOGE_AT(site, "WRAP", "ovraChnlCtx_[%d][%d][%d] is nullptr, please check whether system has been initialized",
                  static_cast<int32_t>(mode), devId, chnl);
    return nullptr;
  }
  return &table->slots[mode][chnl];
}

uint8_t OvraDevHdc::AddOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  return ClaimSlot(OVRA_CALL_SITE, mode, devId, chnl, false, 0).code;
}

uint8_t OvraDevHdc::AddOvraChannelSys(OvraModeType mode, int32_t devId, int32_t chnl) {
  return ClaimSlot(OVRA_CALL_SITE, mode, devId, chnl, true, 0).code;
}

ChannelClaim OvraDevHdc::ClaimChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  return ClaimSlot(OVRA_CALL_SITE, mode, devId, chnl, false, 0);
}

ChannelClaim OvraDevHdc::ClaimChannelSys(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation) {
  // Generation 0 is no connection's: no slot is of it.
  return ClaimSlot(OVRA_CALL_SITE, mode, devId, chnl, true, generation == 0 ? UINT64_MAX : generation);
}

ChannelClaim OvraDevHdc::ClaimSlot(const log::CallSite& site, OvraModeType mode, int32_t devId, int32_t chnl,
                                   bool waitWhileInUse, uint64_t onConnection) {
  ChannelClaim claim;
  if (static_cast<uint32_t>(chnl) >= kHdcModuleChnl) {
    OVRA_TLOGE_AT(site, "WRAP", "invalid parameter, chnl: %d", chnl);
    claim.code = 2;
    return claim;
  }
  if (!IsValidDeviceId(devId)) {
    OVRA_TLOGE_AT(site, "WRAP", "invalid parameter, devId: %d", devId);
    claim.code = 1;
    return claim;
  }
  std::unique_lock<std::mutex> lock(devs_[devId].mutex);
  // Held while waiting: the slot outlives a disconnect until this waiter
  // has left.
  const std::shared_ptr<SlotTable> table = SlotsOf(devId);
  OvraChnlContext* slot = InitChnlCtx(site, table.get(), mode, devId, chnl);
  if (slot == nullptr) return claim;
  // A claim for one connection takes no slot of another.
  if (onConnection != 0 && slot->Generation() != onConnection) {
    OVRA_TLOGE_AT(site, "WRAP", "device disconnected while waiting for channel, chnl: %d, devId: %d", chnl, devId);
    return claim;
  }
  if (slot->inUse_.load(std::memory_order_relaxed) && !waitWhileInUse) {
    OVRA_TLOGE_AT(site, "WRAP", "channel exist, chnl: %d, devId: %d", chnl, devId);
    claim.code = 4;
    return claim;
  }
  // Without limit, in slices that look at the device: ended by
  // RemoveOvraChannel of the slot, by Disconnect, or by the loss of the
  // slot's connection.
  const bool claimable = WrapperUtil::CondWaitOnDevAlive(
      devId, slot->freeSlot_, lock, [&] { return !slot->inUse_.load(std::memory_order_relaxed) || table->closed; },
      -1, slot->Generation());
  if (table->closed || !claimable) {
    OVRA_TLOGE_AT(site, "WRAP", "device disconnected while waiting for channel, chnl: %d, devId: %d", chnl, devId);
    return claim;
  }
  slot->chnl_ = chnl;
  slot->inUse_.store(true, std::memory_order_release);
  claim.code = 0;
  claim.generation = slot->Generation();
  return claim;
}

OvraChnlContext* OvraDevHdc::LockClaimedSlot(const log::CallSite& site, OvraModeType mode, int32_t devId,
                                             int32_t chnl, std::unique_lock<std::mutex>* lock,
                                             std::shared_ptr<SlotTable>* table) {
  if (static_cast<uint32_t>(chnl) >= kHdcModuleChnl || !IsValidDeviceId(devId)) {
    OVRA_TLOGE_AT(site, "WRAP", "invalid parameter, chnl: %d, devId: %d", chnl, devId);
    return nullptr;
  }
  *lock = std::unique_lock<std::mutex>(devs_[devId].mutex);
  *table = SlotsOf(devId);
  if (*table == nullptr || !IsValidMode(mode)) {
    OVRA_TLOGE_AT(site, "WRAP", "ovraChnlCtx_[%d][%d][%d] is nullptr", static_cast<int32_t>(mode), devId, chnl);
    return nullptr;
  }
  return &(*table)->slots[mode][chnl];
}

void OvraDevHdc::RemoveOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<SlotTable> table;
  OvraChnlContext* slot = LockClaimedSlot(OVRA_CALL_SITE, mode, devId, chnl, &lock, &table);
  if (slot != nullptr) FreeSlotLocked(slot, devId, chnl);
}

void OvraDevHdc::ReleaseChannel(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation) {
  // The claim went with its connection's table: a slot of a later one is
  // another create's.
  if (Generation(devId) != generation) return;
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<SlotTable> table;
  OvraChnlContext* slot = LockClaimedSlot(OVRA_CALL_SITE, mode, devId, chnl, &lock, &table);
  // Looked at again under the device mutex: a disconnect may have come in
  // between.
  if (slot != nullptr && slot->Generation() == generation) FreeSlotLocked(slot, devId, chnl);
}

void OvraDevHdc::FreeSlotLocked(OvraChnlContext* slot, int32_t devId, int32_t chnl) {
  if (!slot->inUse_.load(std::memory_order_relaxed)) {
    OVRA_LOGE("channel not exist, chnl: %d, devId: %d", chnl, devId);
    return;
  }
  slot->inUse_.store(false, std::memory_order_release);
  slot->freeSlot_.notify_one();
}

bool OvraDevHdc::CheckChannelIsExist(OvraModeType mode, int32_t devId, int32_t chnl) {
  std::unique_lock<std::mutex> lock;
  std::shared_ptr<SlotTable> table;
  const OvraChnlContext* slot = LockClaimedSlot(OVRA_CALL_SITE, mode, devId, chnl, &lock, &table);
  return slot != nullptr && slot->inUse_.load(std::memory_order_relaxed);
}

bool OvraDevHdc::InitSlotsForTest(int32_t devId) {
  if (!IsValidDeviceId(devId)) return false;
  std::lock_guard<std::mutex> lock(devs_[devId].mutex);
  return InitOvraChnCtx(devId);
}

void OvraDevHdc::DropSlotsForTest(int32_t devId) {
  if (!IsValidDeviceId(devId)) return;
  std::lock_guard<std::mutex> lock(devs_[devId].mutex);
  DeinitOvraChnCtx(devId);
}

bool OvraDevHdc::SetChnlSequenceForTest(OvraModeType mode, int32_t devId, int32_t chnl, uint32_t sequence) {
  const std::shared_ptr<OvraChnlContext> slot = GetChnlCtx(mode, devId, chnl);
  if (slot == nullptr) return false;
  slot->SetSequenceForTest(sequence);
  return true;
}

}  // namespace ovra
