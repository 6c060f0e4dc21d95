// The simulated host-device channel and the media agent of each device. See
// taven_sim/hdc.h for what the host sees and taven_sim/hdc_internal.h for the
// driver stand-in's entry points.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "taven_sim/device_internal.h"
#include "taven_sim/hdc_internal.h"
#include "taven_sim/sim.h"

namespace taven_sim {
namespace {

using Clock = std::chrono::steady_clock;

// Wire format shared with the host: request header 12 bytes, 8 reserved
// bytes after the payload, reply header 20 bytes.
constexpr uint32_t kRequestHeaderBytes = 12;
// The 12 header bytes plus the 8 reserved ones, and so the length of a request with an empty
// payload.
constexpr uint32_t kRequestOverhead = 20;
// Five 32-bit fields, in the order MessageBytes writes them.
constexpr uint32_t kReplyHeaderBytes = 20;
constexpr uint32_t kMaxBatchBytes = 262111;
constexpr uint32_t kMaxBatchRequests = 8;
constexpr uint32_t kMaxRecvBytes = 524224;
// Also the highest channel number ParseBatch accepts.
constexpr uint32_t kModuleChnl = 256;
constexpr char kAgentKernelLib[] = "libmpi_ovra_kernels.so";

// Request types by module; the output types are not requests.
struct TypeRange {
  // Both ends are inclusive. An output type outside its range, as in the row starting at 5001,
  // excludes nothing.
  uint32_t first;
  uint32_t last;
  uint32_t output;
};
constexpr TypeRange kRequestRanges[] = {
    {1, 998, 16}, {2001, 2998, 2007}, {4001, 4998, 4013}, {5001, 5998, 0}, {6001, 6998, 6004}};

// The ranges do not overlap, so the first one that holds the type decides: 2008 is a request, 2007
// is that range's output type, and 999 lies in no range.
bool IsRequestType(uint32_t type) {
  for (const TypeRange& range : kRequestRanges) {
    if (type >= range.first && type <= range.last) return type != range.output;
  }
  return false;
}

// Where a request's payload names its channel: the system module's matrix
// messages start with the module id, the channel follows it.
uint32_t ChannelOffset(uint32_t type) { return type == 5001 || type == 5002 ? 4 : 0; }

// Copied instead of read through a cast pointer, because a request may start at any byte offset of
// the batch.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// Appends the value in the machine's own byte order, which ReadU32 also assumes.
void AppendU32(std::vector<uint8_t>& bytes, uint32_t value) {
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

void AppendU64(std::vector<uint8_t>& bytes, uint64_t value) {
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), raw, raw + sizeof(value));
}

// The size is a parameter and not taken from the payload, so that a scripted reply can announce a
// length that differs from what follows. A 4-byte payload makes a message of 24 bytes.
std::vector<uint8_t> MessageBytes(uint32_t chnl, uint32_t type, uint32_t size, uint32_t sequence, uint32_t retCode,
                                  const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kReplyHeaderBytes + payload.size());
  for (uint32_t field : {chnl, type, size, sequence, retCode}) AppendU32(bytes, field);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<uint8_t> OutputBytes(const HdcOutput& output) {
  return MessageBytes(output.chnl, output.type, static_cast<uint32_t>(output.payload.size()), output.sequence,
                      output.ret_code, output.payload);
}

// One buffer's worth of bytes waiting for the host.
struct Queued {
  std::vector<uint8_t> bytes;
  bool alone = false;        // a raw buffer: received by itself, as pushed
  bool ends_buffer = false;  // a cut message: nothing is packed after it
};

struct Client {
  int32_t max_sessions = 0;
  int32_t service_type = 0;
  int32_t flag = 0;
};

struct Session {
  int32_t device = 0;
  bool referenced = false;
  bool closed = false;  // by the device
  // Means something only once closed is set; ReadyLocked then picks the reported event by it.
  HdcCloseSignal close_signal = HdcCloseSignal::kEvent;
  // Ordered by when each becomes receivable, then by queueing order.
  std::map<std::pair<Clock::time_point, uint64_t>, Queued> queue;
  std::deque<uint64_t> foreign;  // foreign epoll data to report

  // The queue is sorted by due time, so looking at its first entry is enough.
  bool HasDue(Clock::time_point now) const { return !queue.empty() && queue.begin()->first.first <= now; }
};

struct Message {
  // The address of this member is the handle the host holds and the key in Channel::messages.
  drvHdcMsg msg{};  // what the host sees
  // Sized once by AllocMsg and not resized later, because msg.bufList points at its data.
  std::vector<drvHdcMsgBuf> entries;
  std::vector<uint8_t> received;  // the driver's receive buffer, valid until reused
  // Set to null by SessionClose when the session goes away before the message.
  Session* session = nullptr;
};

struct Registration {
  // Not owned; SessionClose removes the registration before it destroys the session.
  Session* session;
  uint32_t mask;
  uint64_t data;
};

struct Epoll {
  std::vector<Registration> registrations;
};

// Lock order: mu is a leaf; kernel handlers and the configuration are read
// without it held.
struct Channel {
  std::mutex mu;
  // Woken whenever a session's queue, close or foreign events change: epoll
  // waits and receives re-check.
  std::condition_variable changed;
  std::condition_variable recorded;  // a request was recorded

  // Each handle is the address of the object it names, or of its msg member. Entry points look it
  // up here before using it, so an unknown handle is refused without being dereferenced.
  std::map<void*, std::unique_ptr<Client>> clients;
  std::map<void*, std::unique_ptr<Session>> sessions;
  std::map<void*, std::unique_ptr<Message>> messages;
  std::map<void*, std::unique_ptr<Epoll>> epolls;

  std::set<int32_t> agents;
  // Searched from the front, so of several matching scripts the one added first answers.
  std::deque<HdcReplyScript> scripts;
  // The most messages one receive packs together; 0 sets no such limit.
  uint32_t per_receive = 0;
  // Raised for each queued entry in all sessions, which keeps queue keys unique and breaks ties
  // between equal due times.
  uint64_t next_order = 0;

  std::vector<HdcBatch> batches;
  std::vector<HdcRequest> requests;

  template <typename T>
  T* Find(std::map<void*, std::unique_ptr<T>>& handles, void* handle) {
    // The result may be used only while mu is held, since another thread can erase the object as
    // soon as the lock is released.
    auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
  }

  // The caller holds mu, as for the other methods ending in Locked. A due time in the future is
  // allowed: woken waiters find nothing due and wait again until that time.
  void QueueLocked(Session& session, Queued queued, Clock::time_point due) {
    session.queue.emplace(std::make_pair(due, next_order++), std::move(queued));
    changed.notify_all();
  }

  void CloseLocked(Session& session, HdcCloseSignal signal) {
    // The first close wins; a later one neither changes the signal nor wakes anyone. Queued
    // messages are kept.
    if (session.closed) return;
    session.closed = true;
    session.close_signal = signal;
    changed.notify_all();
  }

  // Open (not closed by the device) sessions of a device.
  std::vector<Session*> OpenSessionsLocked(int32_t device) {
    std::vector<Session*> open;
    for (auto& entry : sessions) {
      if (entry.second->device == device && !entry.second->closed) open.push_back(entry.second.get());
    }
    return open;
  }

  // Queues what the device sends on its own, receivable now, for each open
  // session of the device; false when it has none.
  bool PushToOpenSessions(int32_t device, const Queued& queued) {
    // Takes the lock itself, so it must not be called with mu held. Each session gets its own copy
    // of the message.
    std::lock_guard<std::mutex> lock(mu);
    std::vector<Session*> open = OpenSessionsLocked(device);
    for (Session* session : open) QueueLocked(*session, queued, Clock::now());
    return !open.empty();
  }

  // The script that answers the request, consumed; false when none matches.
  bool TakeScriptLocked(const HdcRequest& request, HdcReplyScript* script) {
    for (auto it = scripts.begin(); it != scripts.end(); ++it) {
      // A negative channel in the script matches requests on every channel.
      if (it->type != request.type || (it->channel >= 0 && static_cast<uint32_t>(it->channel) != request.chnl)) {
        continue;
      }
      *script = *it;
      // A positive count falls with each use and the script goes at zero: a count of 2 answers two
      // requests. A negative count never runs out. The script was copied out above, because
      // erasing destroys the entry.
      if (it->count > 0 && --it->count == 0) scripts.erase(it);
      return true;
    }
    return false;
  }

  // One request's reply and what follows it. Without a script the fields of
  // a default script apply (retCode 0, the default answer, nothing else) and
  // the module's default output messages follow; a script's own outputs
  // replace those.
  void AnswerLocked(Session& session, const HdcRequest& request) {
    HdcReplyScript script;
    const bool scripted = TakeScriptLocked(request, &script);
    // Worked out for scripted requests too, since a script without an answer of its own still
    // replies with the default payload.
    hdc::ModuleAnswer defaults;
    (void)hdc::DefaultModuleAnswer(request, &defaults);
    // Nothing is queued for this request, but the script has been used up once all the same.
    if (script.close == HdcClose::kBeforeReply) {
      CloseLocked(session, script.close_signal);
      return;
    }
    std::vector<uint8_t> payload = script.answer ? *script.answer : defaults.answer;
    // Setting either cost appends both, 16 bytes in all, with zero for the one left out, so the
    // second value keeps its position.
    if (script.device_cost || script.tcore_sche_cost) {
      AppendU64(payload, script.device_cost.value_or(0));
      AppendU64(payload, script.tcore_sche_cost.value_or(0));
    }
    // Counts the appended costs too. A scripted size changes only the header field, not the bytes
    // that follow.
    const uint32_t size = script.size_field ? *script.size_field : static_cast<uint32_t>(payload.size());
    const uint32_t sequence = static_cast<uint32_t>(request.sequence + script.sequence_delta);
    Queued reply;
    const uint32_t retCode = scripted ? script.ret_code : defaults.ret_code;
    reply.bytes = MessageBytes(request.chnl, request.type, size, sequence, retCode, payload);
    int64_t cut = script.cut_after;
    // An explicit cut takes precedence over the half-way default. With a 4-byte payload the reply
    // has 24 bytes and is cut after 12, inside the header.
    if (script.close == HdcClose::kInsideReply && cut < 0) cut = static_cast<int64_t>(reply.bytes.size() / 2);
    // A cut at or past the end leaves the reply whole, and then other messages may be packed after
    // it.
    if (cut >= 0 && static_cast<size_t>(cut) < reply.bytes.size()) {
      reply.bytes.resize(static_cast<size_t>(cut));
      reply.ends_buffer = true;
    }
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(script.delay_ms);
    // Dropping affects the reply alone; the outputs and a scripted close below still happen.
    if (!script.drop) {
      for (int copy = 0; copy < (script.duplicate ? 2 : 1); ++copy) QueueLocked(session, reply, due);
    }
    // Returns before the outputs, so a reply that breaks off is the last thing this request
    // queues.
    if (script.close == HdcClose::kInsideReply) {
      CloseLocked(session, script.close_signal);
      return;
    }
    // Scripted outputs share the reply's due time and come after it only because they are queued
    // later. Default outputs wait a further output_delay_ms.
    const Clock::time_point outputsDue =
        scripted ? due : due + std::chrono::milliseconds(defaults.output_delay_ms);
    for (const HdcOutput& output : scripted ? script.outputs : defaults.outputs) {
      Queued message;
      message.bytes = OutputBytes(output);
      QueueLocked(session, std::move(message), outputsDue);
    }
    // A reply already due can still be received after the close, because due data is checked
    // before the closed flag. A delayed one is not waited for: until it is due, Recv reports the
    // session as closed.
    if (script.close == HdcClose::kAfterReply) CloseLocked(session, script.close_signal);
  }

  // Reads a batch strictly; an empty string when it is well formed.
  static std::string ParseBatch(int32_t device, const std::vector<uint8_t>& bytes, std::vector<HdcRequest>* requests) {
    // The checks run in order and the first failure ends the parse. Requests read before it stay
    // in the output vector, so the caller must look at the returned text before using them.
    if (bytes.empty()) return "empty batch";
    if (bytes.size() > kMaxBatchBytes) return "batch longer than 262111 bytes";
    size_t offset = 0;
    while (offset < bytes.size()) {
      const size_t left = bytes.size() - offset;
      if (left < kRequestOverhead) return "bytes left over after request " + std::to_string(requests->size());
      // Checked before the next request is read: eight pass, and a ninth makes the whole batch
      // malformed.
      if (requests->size() == kMaxBatchRequests) return "more than 8 requests";
      const uint8_t* at = bytes.data() + offset;
      HdcRequest request;
      request.device = device;
      const uint32_t total = ReadU32(at);
      request.type = ReadU32(at + 4);
      request.sequence = ReadU32(at + 8);
      const std::string which = "request " + std::to_string(requests->size());
      // The total covers header, payload and reserved bytes. The lower bound keeps the payload
      // length from going negative and the loop moving forward; the upper one keeps reads inside
      // the batch.
      if (total < kRequestOverhead || total > left) return which + ": total length " + std::to_string(total);
      if (!IsRequestType(request.type)) return which + ": type " + std::to_string(request.type);
      // Leaves out the 12 header bytes and the 8 reserved ones at the end: a total of 28 gives the
      // 8 payload bytes at offsets 12 to 19.
      request.payload.assign(at + kRequestHeaderBytes, at + total - (kRequestOverhead - kRequestHeaderBytes));
      const uint32_t chnlAt = ChannelOffset(request.type);
      // Guards the read below: types 5001 and 5002 need at least 8 payload bytes, the others 4.
      if (request.payload.size() < chnlAt + sizeof(uint32_t)) return which + ": payload holds no channel";
      request.chnl = ReadU32(request.payload.data() + chnlAt);
      if (request.chnl > kModuleChnl) return which + ": channel " + std::to_string(request.chnl);
      requests->push_back(std::move(request));
      offset += total;
    }
    return std::string();
  }

  // Ready bits of a registered session within its mask.
  static uint32_t ReadyLocked(const Session& session, uint32_t mask, Clock::time_point now) {
    uint32_t ready = 0;
    // Due data hides a close, so the host can drain the queue before it learns that the session
    // has ended.
    if (session.HasDue(now)) {
      ready = HDC_EPOLL_DATA_IN;
    } else if (session.closed) {
      // A close not signalled as an event looks like incoming data; the host then finds out from
      // Recv, which returns the closed error.
      ready = session.close_signal == HdcCloseSignal::kEvent ? HDC_EPOLL_SESSION_CLOSE : HDC_EPOLL_DATA_IN;
    }
    // A session registered without the matching bit yields 0 and is not reported.
    return ready & mask;
  }
};

Channel& C() {
  // Never destroyed: libraries may close their sessions from static
  // destructors.
  static Channel* channel = new Channel();
  return *channel;
}

// A kernel result of 0 means success; 1 means the device number was refused.
int AgentInitKernel(const KernelCall& call) { return StartHdcAgent(call.device) ? 0 : 1; }

int AgentExitKernel(const KernelCall& call) {
  StopHdcAgent(call.device);
  return 0;
}

// The variable exists for its initialiser, which registers both kernels during static
// initialisation.
[[maybe_unused]] const bool g_agentKernels = [] {
  device::RegisterBuiltinKernelHandler(kAgentKernelLib, "OvraAgentInit", AgentInitKernel);
  device::RegisterBuiltinKernelHandler(kAgentKernelLib, "OvraAgentExit", AgentExitKernel);
  return true;
}();

}  // namespace

// --- control -------------------------------------------------------------------

void ScriptHdcReply(const HdcReplyScript& script) {
  std::lock_guard<std::mutex> lock(C().mu);
  // A count of 0 is ignored here, because TakeScriptLocked removes a script only when a positive
  // count reaches zero and would use this one without end.
  if (script.count != 0) C().scripts.push_back(script);
}

void ClearHdcScripts() {
  std::lock_guard<std::mutex> lock(C().mu);
  // Replies already queued by earlier scripts stay queued.
  C().scripts.clear();
}

bool StartHdcAgent(int32_t device) {
  // The configuration is read before mu is taken, as the lock order asks. Starting an agent that
  // already runs succeeds and changes nothing.
  if (device < 0 || static_cast<uint32_t>(device) >= GetConfig().device_count) return false;
  std::lock_guard<std::mutex> lock(C().mu);
  C().agents.insert(device);
  return true;
}

void StopHdcAgent(int32_t device) {
  std::lock_guard<std::mutex> lock(C().mu);
  // Sessions are marked closed but not destroyed: the host's handles stay valid until it calls
  // SessionClose. New connections fail once the agent is gone from the set.
  for (Session* session : C().OpenSessionsLocked(device)) C().CloseLocked(*session, HdcCloseSignal::kEvent);
  C().agents.erase(device);
}

bool HdcAgentRunning(int32_t device) {
  std::lock_guard<std::mutex> lock(C().mu);
  return C().agents.count(device) != 0;
}

// Wraps the payload in a reply header. Success depends on an open session, and each one on the
// device receives the message.
bool PushHdcMessage(int32_t device, const HdcOutput& message) {
  Queued queued;
  queued.bytes = OutputBytes(message);
  return C().PushToOpenSessions(device, queued);
}

bool PushHdcRaw(int32_t device, const std::vector<uint8_t>& bytes) {
  Queued queued;
  queued.bytes = bytes;
  // Sent without a header, so Recv must not join it with other messages.
  queued.alone = true;
  return C().PushToOpenSessions(device, queued);
}

bool CloseHdcSessions(int32_t device, HdcCloseSignal signal) {
  std::lock_guard<std::mutex> lock(C().mu);
  // Collected before closing, since the sessions no longer count as open afterwards and the result
  // tells whether there were any.
  std::vector<Session*> open = C().OpenSessionsLocked(device);
  for (Session* session : open) C().CloseLocked(*session, signal);
  return !open.empty();
}

bool PushHdcForeignEvent(int32_t device, uint64_t data) {
  std::lock_guard<std::mutex> lock(C().mu);
  std::vector<Session*> open = C().OpenSessionsLocked(device);
  for (Session* session : open) session->foreign.push_back(data);
  // Needed here because the event bypasses QueueLocked, which would otherwise wake the epoll
  // waits.
  C().changed.notify_all();
  return !open.empty();
}

void SetHdcMessagesPerReceive(uint32_t count) {
  std::lock_guard<std::mutex> lock(C().mu);
  C().per_receive = count;
}

std::vector<HdcBatch> HdcBatches() {
  std::lock_guard<std::mutex> lock(C().mu);
  return C().batches;
}

std::vector<HdcRequest> HdcRequests() {
  std::lock_guard<std::mutex> lock(C().mu);
  return C().requests;
}

bool WaitHdcRequests(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(C().mu);
  // Counts all requests recorded since the last ResetHdc, not just new ones, so it returns at once
  // when enough are already there. False means the time ran out first.
  return C().recorded.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return C().requests.size() >= count; });
}

HdcHandleCounts OpenHdcHandles() {
  std::lock_guard<std::mutex> lock(C().mu);
  HdcHandleCounts counts;
  counts.clients = static_cast<uint32_t>(C().clients.size());
  counts.sessions = static_cast<uint32_t>(C().sessions.size());
  counts.messages = static_cast<uint32_t>(C().messages.size());
  counts.epolls = static_cast<uint32_t>(C().epolls.size());
  return counts;
}

// Handles survive a reset: clients, sessions, messages and epolls stay in their maps, and
// OpenHdcHandles still counts them until the host releases them.
void ResetHdc() {
  std::lock_guard<std::mutex> lock(C().mu);
  for (auto& entry : C().sessions) {
    entry.second->queue.clear();
    entry.second->foreign.clear();
    // The queue was emptied first, so a waiting receive finds the session closed and no leftover
    // data.
    C().CloseLocked(*entry.second, HdcCloseSignal::kEvent);
  }
  C().agents.clear();
  C().scripts.clear();
  C().per_receive = 0;
  C().batches.clear();
  C().requests.clear();
  // CloseLocked wakes nobody for a session that was closed before, though its queue and events
  // have just been cleared.
  C().changed.notify_all();
  // These four run with mu held, so they must not call anything here that locks it again.
  hdc::ResetVdecAgent();
  hdc::ResetSysAgent();
  hdc::ResetPngdAgent();
  hdc::ResetVencAgent();
}

// --- driver entry points ---------------------------------------------------------

namespace hdc {

drvError_t ClientCreate(HDC_CLIENT* client, int32_t maxSessionNum, int32_t serviceType, int32_t flag) {
  if (client == nullptr || maxSessionNum <= 0) return DRV_ERROR_INVALID_VALUE;
  std::unique_ptr<Client> made(new Client{maxSessionNum, serviceType, flag});
  std::lock_guard<std::mutex> lock(C().mu);
  *client = made.get();
  C().clients.emplace(made.get(), std::move(made));
  return DRV_ERROR_NONE;
}

drvError_t ClientDestroy(HDC_CLIENT client) {
  // Sessions keep no link to their client, so those opened through it stay usable after it is
  // destroyed.
  std::lock_guard<std::mutex> lock(C().mu);
  return C().clients.erase(client) == 1 ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t SessionConnect(int32_t peerNode, int32_t peerDevId, HDC_CLIENT client, HDC_SESSION* session) {
  (void)peerNode;
  // Read before locking, as the lock order asks.
  const uint32_t deviceCount = GetConfig().device_count;
  std::lock_guard<std::mutex> lock(C().mu);
  if (session == nullptr || C().Find(C().clients, client) == nullptr) return DRV_ERROR_INVALID_VALUE;
  // A device number out of range gives the same error as a device whose agent is not running.
  if (peerDevId < 0 || static_cast<uint32_t>(peerDevId) >= deviceCount || C().agents.count(peerDevId) == 0) {
    return DRV_ERROR_NO_AGENT;
  }
  std::unique_ptr<Session> made(new Session());
  made->device = peerDevId;
  *session = made.get();
  C().sessions.emplace(made.get(), std::move(made));
  return DRV_ERROR_NONE;
}

drvError_t SetSessionReference(HDC_SESSION session) {
  std::lock_guard<std::mutex> lock(C().mu);
  Session* found = C().Find(C().sessions, session);
  if (found == nullptr) return DRV_ERROR_INVALID_VALUE;
  found->referenced = true;
  return DRV_ERROR_NONE;
}

drvError_t SessionClose(HDC_SESSION session) {
  std::lock_guard<std::mutex> lock(C().mu);
  Session* found = C().Find(C().sessions, session);
  if (found == nullptr) return DRV_ERROR_INVALID_VALUE;
  // Registrations hold plain pointers to the session, so they must go before the erase below
  // destroys it.
  for (auto& entry : C().epolls) {
    std::vector<Registration>& regs = entry.second->registrations;
    regs.erase(std::remove_if(regs.begin(), regs.end(), [&](const Registration& r) { return r.session == found; }),
               regs.end());
  }
  for (auto& entry : C().messages) {
    if (entry.second->session == found) entry.second->session = nullptr;
  }
  C().sessions.erase(session);
  // Wakes receives blocked on this session; they look the handle up again and return an
  // invalid-value error.
  C().changed.notify_all();
  return DRV_ERROR_NONE;
}

drvError_t AllocMsg(HDC_SESSION session, drvHdcMsg** msg, int32_t count) {
  if (msg == nullptr || count <= 0) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(C().mu);
  Session* found = C().Find(C().sessions, session);
  if (found == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::unique_ptr<Message> made(new Message());
  // Gives the list its full capacity at once, so that adding buffers never moves it.
  made->entries.assign(static_cast<size_t>(count), drvHdcMsgBuf{nullptr, 0});
  made->msg.count = 0;
  made->msg.capacity = count;
  made->msg.bufList = made->entries.data();
  made->session = found;
  *msg = &made->msg;
  // Ownership passes to the map; the Message itself does not move, so the pointers set above stay
  // valid.
  C().messages.emplace(&made->msg, std::move(made));
  return DRV_ERROR_NONE;
}

drvError_t FreeMsg(drvHdcMsg* msg) {
  std::lock_guard<std::mutex> lock(C().mu);
  // Destroys the received bytes along with the message, so buffers the host got from it end here.
  return C().messages.erase(msg) == 1 ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t AddMsgBuffer(drvHdcMsg* msg, char* pBuf, int32_t len) {
  std::lock_guard<std::mutex> lock(C().mu);
  Message* found = C().Find(C().messages, msg);
  // The lookup comes first, so msg is dereferenced only when it is a known handle. The count check
  // keeps the write below inside entries.
  if (found == nullptr || pBuf == nullptr || len < 0 || msg->count >= msg->capacity) return DRV_ERROR_INVALID_VALUE;
  // Stores the pointer, not the bytes: the host's buffer must stay alive and unchanged until Send
  // copies it.
  found->entries[static_cast<size_t>(msg->count)] = drvHdcMsgBuf{pBuf, len};
  ++msg->count;
  return DRV_ERROR_NONE;
}

drvError_t ReuseMsg(drvHdcMsg* msg) {
  std::lock_guard<std::mutex> lock(C().mu);
  Message* found = C().Find(C().messages, msg);
  if (found == nullptr) return DRV_ERROR_INVALID_VALUE;
  // The message keeps its capacity and can be filled or received into again.
  msg->count = 0;
  std::fill(found->entries.begin(), found->entries.end(), drvHdcMsgBuf{nullptr, 0});
  // Released, not kept: a host that reads a received buffer after reusing
  // its message reads freed memory, which the sanitizers report.
  std::vector<uint8_t>().swap(found->received);
  return DRV_ERROR_NONE;
}

drvError_t EpollCreate(int32_t size, HDC_EPOLL* epoll) {
  if (epoll == nullptr || size <= 0) return DRV_ERROR_INVALID_VALUE;
  std::unique_ptr<Epoll> made(new Epoll());
  std::lock_guard<std::mutex> lock(C().mu);
  *epoll = made.get();
  C().epolls.emplace(made.get(), std::move(made));
  return DRV_ERROR_NONE;
}

drvError_t EpollCtl(HDC_EPOLL epoll, int32_t op, void* target, drvHdcEvent* event) {
  std::lock_guard<std::mutex> lock(C().mu);
  Epoll* found = C().Find(C().epolls, epoll);
  Session* session = C().Find(C().sessions, target);
  // Adding is the only operation accepted; a registration ends when its session or the epoll is
  // closed.
  if (found == nullptr || session == nullptr || event == nullptr || op != HDC_EPOLL_CTL_ADD) {
    return DRV_ERROR_INVALID_VALUE;
  }
  for (const Registration& reg : found->registrations) {
    // A session can be registered once per epoll; a second attempt fails and leaves the first mask
    // and data in place.
    if (reg.session == session) return DRV_ERROR_INVALID_VALUE;
  }
  found->registrations.push_back(Registration{session, event->events, event->data});
  return DRV_ERROR_NONE;
}

drvError_t EpollWait(HDC_EPOLL epoll, drvHdcEvent* events, int32_t maxEvents, int32_t timeout, int32_t* eventNum) {
  if (events == nullptr || maxEvents <= 0 || eventNum == nullptr) return DRV_ERROR_INVALID_VALUE;
  // A negative time-out waits without a limit; zero makes a single pass and returns.
  const Clock::time_point deadline =
      timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
  std::unique_lock<std::mutex> lock(C().mu);
  for (;;) {
    // Looked up again on each pass, because the wait releases mu and another thread may have
    // closed the epoll.
    Epoll* found = C().Find(C().epolls, epoll);
    if (found == nullptr) return DRV_ERROR_INVALID_VALUE;
    const Clock::time_point now = Clock::now();
    int32_t count = 0;
    Clock::time_point nextDue = Clock::time_point::max();
    for (const Registration& reg : found->registrations) {
      Session& session = *reg.session;
      // Foreign events come before the session's own, ignore its mask and are consumed when
      // reported. Those that do not fit in maxEvents stay for the next call.
      while (count < maxEvents && !session.foreign.empty()) {
        events[count++] = drvHdcEvent{HDC_EPOLL_DATA_IN, 0, session.foreign.front()};
        session.foreign.pop_front();
      }
      const uint32_t ready = Channel::ReadyLocked(session, reg.mask, now);
      // Reporting does not clear readiness: the session is reported again on each call until its
      // due data has been received.
      if (ready != 0 && count < maxEvents) {
        events[count++] = drvHdcEvent{ready, 0, reg.data};
      } else if (!session.queue.empty()) {
        // Limits the sleep to the next message: one due in 50 ms ends a 200 ms wait after 50 ms.
        nextDue = std::min(nextDue, session.queue.begin()->first.first);
      }
    }
    // A time-out is not an error: the call succeeds with zero events.
    if (count > 0 || now >= deadline) {
      *eventNum = count;
      return DRV_ERROR_NONE;
    }
    // Ended by a change of any session (notify_all), by the next queued
    // message becoming due, or by the caller's time-out.
    C().changed.wait_until(lock, std::min(deadline, nextDue));
  }
}

drvError_t EpollClose(HDC_EPOLL epoll) {
  std::lock_guard<std::mutex> lock(C().mu);
  if (C().epolls.erase(epoll) != 1) return DRV_ERROR_INVALID_VALUE;
  // Lets a thread waiting on this epoll wake, find the handle gone and return an error.
  C().changed.notify_all();
  return DRV_ERROR_NONE;
}

drvError_t Send(HDC_SESSION session, drvHdcMsg* msg) {
  std::lock_guard<std::mutex> lock(C().mu);
  Session* found = C().Find(C().sessions, session);
  Message* message = C().Find(C().messages, msg);
  if (found == nullptr || message == nullptr || msg->count <= 0) return DRV_ERROR_INVALID_VALUE;
  if (found->closed) return DRV_ERROR_HDC_SESSION_CLOSED;
  HdcBatch batch;
  batch.device = found->device;
  // The buffers are joined into one byte stream before parsing, so a request may span several
  // buffers and one buffer may hold several requests.
  for (int32_t i = 0; i < msg->count; ++i) {
    const drvHdcMsgBuf& entry = message->entries[static_cast<size_t>(i)];
    // Leaves before anything is recorded, so such a send does not appear among the batches.
    if (entry.pBuf == nullptr || entry.len < 0) return DRV_ERROR_INVALID_VALUE;
    batch.bytes.insert(batch.bytes.end(), entry.pBuf, entry.pBuf + entry.len);
  }
  std::vector<HdcRequest> requests;
  batch.protocol_error = Channel::ParseBatch(found->device, batch.bytes, &requests);
  batch.malformed = !batch.protocol_error.empty();
  batch.requests = batch.malformed ? 0 : static_cast<uint32_t>(requests.size());
  // Malformed batches are recorded too, with the reason. The host still gets success, but none of
  // their requests is recorded or answered, not even those parsed before the error.
  C().batches.push_back(std::move(batch));
  if (!C().batches.back().malformed) {
    for (const HdcRequest& request : requests) {
      C().requests.push_back(request);
      C().AnswerLocked(*found, request);
    }
    // Signalled once after the whole batch; since mu is held throughout, a waiter sees all of its
    // requests and not just some.
    C().recorded.notify_all();
  }
  return DRV_ERROR_NONE;
}

drvError_t Recv(HDC_SESSION session, drvHdcMsg* msg, int32_t bufLen, int32_t* recvBufCount, uint32_t timeout) {
  if (bufLen <= 0 || recvBufCount == nullptr) return DRV_ERROR_INVALID_VALUE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
  std::unique_lock<std::mutex> lock(C().mu);
  Session* found = nullptr;
  Message* message = nullptr;
  for (;;) {
    // Both handles are looked up after every wait, as another thread may have closed the session
    // or freed the message meanwhile.
    found = C().Find(C().sessions, session);
    message = C().Find(C().messages, msg);
    if (found == nullptr || message == nullptr) return DRV_ERROR_INVALID_VALUE;
    const Clock::time_point now = Clock::now();
    // The order matters: due data is delivered even on a closed session, and a close is reported
    // before a time-out. A zero time-out checks once.
    if (found->HasDue(now)) break;
    if (found->closed) return DRV_ERROR_HDC_SESSION_CLOSED;
    if (now >= deadline) return DRV_ERROR_HDC_NO_DATA;
    // Ended by a change of the session, the next message becoming due or
    // the caller's time-out.
    Clock::time_point wake = deadline;
    if (!found->queue.empty()) wake = std::min(wake, found->queue.begin()->first.first);
    C().changed.wait_until(lock, wake);
  }
  const size_t limit = std::min<size_t>(static_cast<size_t>(bufLen), kMaxRecvBytes);
  const Clock::time_point now = Clock::now();
  std::vector<uint8_t> packed;
  uint32_t messages = 0;
  // Packs due messages up to the limit. With a limit of 100 and messages of 60, 30 and 20 bytes,
  // the first receive returns 90 bytes and leaves the 20 for the next.
  while (found->HasDue(now)) {
    auto first = found->queue.begin();
    Queued& queued = first->second;
    const bool tooBig = packed.size() + queued.bytes.size() > limit;
    // A raw buffer, or a message larger than a receive takes, goes alone.
    if (messages > 0 && (queued.alone || tooBig)) break;
    // The first message is exempt from these checks, so a receive always returns at least one.
    if (messages > 0 && C().per_receive != 0 && messages >= C().per_receive) break;
    packed.insert(packed.end(), queued.bytes.begin(), queued.bytes.end());
    ++messages;
    // A first message above the limit is still delivered whole, not cut, and nothing follows it.
    const bool last = queued.alone || queued.ends_buffer || tooBig;
    // Erased only after the copy, because queued refers to the entry in the map.
    found->queue.erase(first);
    if (last) break;
  }
  // The message now owns the bytes, and those of an earlier receive are freed on return, so the
  // host must be done with them before it receives into the same message again.
  message->received.swap(packed);
  // Entry 0 exists because AllocMsg refuses a count below 1. The host reads it through
  // msg.bufList.
  message->entries[0] =
      drvHdcMsgBuf{reinterpret_cast<char*>(message->received.data()), static_cast<int32_t>(message->received.size())};
  // Replaces whatever buffers had been added: after a receive the message holds one buffer with
  // all packed messages.
  msg->count = 1;
  *recvBufCount = 1;
  return DRV_ERROR_NONE;
}

}  // namespace hdc
}  // namespace taven_sim
