// The simulated device: contexts, streams, report groups, tracked memory and
// launches. See taven_sim/device.h (control API) and
// taven_sim/device_internal.h (the stand-ins' entry points).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "taven_sim/device.h"
#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"
#include "taven_sim/drivers.h"
#include "taven_sim/sim.h"

namespace taven_sim {
namespace {

using Clock = std::chrono::steady_clock;

// How long rtEventSynchronize waits for a held event.
constexpr std::chrono::seconds kEventWait{10};
// How long rtGetTaskIdAndStreamID waits for a report scripted to arrive
// before it returns.
constexpr std::chrono::seconds kEarlyDeliveryWait{5};
constexpr uint32_t kMemcpyKindMax = 7;  // 7: device memory into a caller's variable
constexpr uint32_t kGeneralCtrlWords = 3;
constexpr uint32_t kGeneralCtrlSubmit = 6;
constexpr uint32_t kReportTaskIdMask = 0xFFFF;
// Words 14-15 of a hardware entry: its command list.
constexpr size_t kSqeCmdListAt = 56;
// A kernel task reports the operation word at this offset of its arguments.
constexpr uint32_t kKernelOpWordOffset = 20;
constexpr size_t kBlockAlignment = 64;
// Fresh blocks hold junk, not zeros, as real memory does.
constexpr int kJunkByte = 0xA5;

struct Context {
  int32_t device = 0;
};

// A report group's queue has a mutex of its own, so that launches on its
// streams and the group's waiter meet only there, not on the device's mutex.
struct Group {
  std::mutex mu;  // queue, undelivered; taken after DeviceState::mu, never before
  // Waiters of rtOvraWaitGroupReport; woken by posts and by destruction.
  std::condition_variable cv;
  // Reports by the time they become deliverable, then by post order.
  std::multimap<Clock::time_point, std::pair<uint64_t, tagOvraGrpRptInfo>> queue;
  // Sequence numbers of reports posted whose callback has not returned yet.
  std::set<uint64_t> undelivered;
  std::atomic<bool> destroyed{false};  // set under both mutexes
};

struct LaterRun;

struct Stream {
  int32_t device = 0;
  uint32_t id = 0;
  void* context = nullptr;
  std::shared_ptr<Group> group;
  uint32_t next_task_id = 0;
  std::vector<std::function<rtError_t()>> pending;  // queued work, in order
  // Held by whoever runs the stream's work on its own thread (a launch
  // running the queued work and its kernels, a synchronisation running the
  // queued work), from taking the work until it ran, so that two threads
  // using one stream run its work one after the other, in the order taken,
  // as the device would. Taken before DeviceState::mu, never under it;
  // recursive for a kernel or copy that uses its own stream.
  std::recursive_mutex run_mu;
  rtError_t deferred_error = RT_ERROR_NONE;          // answered by the next synchronisation
  // A stream that holds a host callback runs its work on a worker of its own,
  // in order, without anyone synchronising it; from then on its kernels,
  // copies and waits run there too. The worker is joined when the stream is
  // destroyed.
  bool self_advancing = false;
  bool busy = false;  // the worker runs an item (taken out of `pending`)
  bool waiting = false;  // that item is a notify or event wait blocked for its record
  bool stop = false;  // the stream was destroyed: the worker ends
  std::thread worker;
  std::condition_variable work_cv;  // work queued, or stop (with DeviceState::mu)
  std::condition_variable idle_cv;  // the worker finished an item or ended
  // The latest launch on it whose entries run later (ReportMode::kRunsLater):
  // an event recorded behind it completes once it ran.
  std::weak_ptr<LaterRun> last_later;
};

// A host callback queued for the thread a stream reports to.
struct CallbackJob {
  rtCallback_t fn = nullptr;
  void* data = nullptr;
  bool started = false;  // taken by the thread's report processing
  bool done = false;     // returned
  // The launching stream's wait (with DeviceState::mu): the job was taken or
  // returned, or the stream stopped.
  std::condition_variable cv;
};

// The callbacks waiting for one application thread, in launch order.
struct CallbackQueue {
  std::deque<std::shared_ptr<CallbackJob>> jobs;
  std::condition_variable cv;  // a job was queued (with DeviceState::mu)
};

// How long a blocking callback waits for its thread to take it.
constexpr std::chrono::seconds kCallbackTakeWait{10};

// The device-record side of a notify or event: records that the device (a
// kernel) or the host (rtEventRecord) made and no wait has taken yet.
struct SyncState {
  int32_t device = 0;
  uint32_t id = 0;
  uint32_t records = 0;  // a notify counts them, an event is recorded (1) or not (0)
};

struct Event {
  void* context = nullptr;
  uint32_t flag = 0;
  bool complete = true;
  SyncState sync;
  // Recorded behind entries that have not run yet: incomplete until they ran.
  std::shared_ptr<LaterRun> behind;
};

// How long a queued notify or event wait waits for its record by default.
constexpr int kDefaultWaitLimitMs = 5000;

struct HeldReport {
  std::weak_ptr<Group> group;
  tagOvraGrpRptInfo report;
};

// A live block an entry names, as it was when it was named.
struct NamedBlock {
  uintptr_t start = 0;
  uint64_t serial = 0;
};

struct Block {
  uint64_t size = 0;
  MemoryKind kind = MemoryKind::kDevice;
  int32_t device = 0;
  uint64_t serial = 0;  // tells a block from a later one at the same address
  // A command list's: the blocks its list carries addresses of, taken down
  // when the driver made it (NoteCommandListNames).
  std::vector<NamedBlock> names;
};

// A launch whose entries were accepted and run later (ReportMode::kRunsLater).
struct LaterRun {
  std::weak_ptr<Stream> stream;
  std::weak_ptr<Group> group;
  tagOvraGrpRptInfo report{};
  int32_t device = 0;
  std::vector<std::vector<uint8_t>> encodes;  // JPEG encode entries
  std::vector<KernelCall> kernels;
  std::vector<KernelHandler> handlers;
  // Every block the entries name: their command lists and what the lists
  // carry, the encoders' outputs and result areas, the kernels' arguments.
  std::vector<NamedBlock> named;
  bool ran = false;               // with DeviceState::mu
};

// Lock order: mu, launch_mu and mem_mu are never held together; a group's mu
// may be taken under mu. Kernel handlers, queued work, report callbacks and
// the report sink run with none of them held.
struct DeviceState {
  std::mutex mu;
  std::condition_variable delivered_cv;  // a report's callback returned, or a group went
  // Threads waiting on delivered_cv: a delivery takes mu to notify only then.
  std::atomic<int> delivery_waiters{0};
  // Set: reports due at once go to the sink on the launching thread.
  std::shared_ptr<const ReportSink> sink;
  std::map<void*, std::unique_ptr<Context>> contexts;
  std::map<void*, std::shared_ptr<Stream>> streams;
  std::map<void*, std::shared_ptr<Group>> groups;
  std::map<int32_t, uint32_t> next_stream_id;
  std::deque<ReportScript> scripts;
  std::vector<HeldReport> held;
  std::vector<std::shared_ptr<LaterRun>> later;  // in launch order
  std::atomic<uint64_t> next_seq{1};
  std::map<std::pair<std::string, std::string>, KernelHandler> handlers;
  // The machine's own handlers, used while no test handler is registered.
  std::map<std::pair<std::string, std::string>, KernelHandler> builtin_handlers;
  std::map<void*, std::unique_ptr<Event>> events;
  bool hold_events = false;
  std::condition_variable event_cv;  // a held event completed or was destroyed
  std::map<void*, std::unique_ptr<SyncState>> notifies;
  std::map<int32_t, uint32_t> next_sync_id;  // per device, from 1
  bool hold_records = false;
  std::vector<std::pair<int32_t, uint32_t>> held_records;  // (device, id)
  std::condition_variable sync_cv;  // a record was made, or a notify or event destroyed
  int wait_limit_ms = kDefaultWaitLimitMs;
  // Report subscriptions: stream handle -> application thread id.
  std::map<void*, uint64_t> subscriptions;
  // Host callbacks waiting for their thread, per thread id.
  std::map<uint64_t, CallbackQueue> callbacks;

  std::mutex launch_mu;
  std::deque<Launch> launches;
  size_t launch_capacity = 65536;

  std::mutex mem_mu;
  std::map<uintptr_t, Block> blocks;
  uint64_t next_serial = 1;
};

DeviceState& D() {
  // Never destroyed: libraries call the runtime from their static destructors.
  static DeviceState* state = new DeviceState();
  return *state;
}

struct ThreadState {
  void* context = nullptr;
  bool has_launch = false;
  uint32_t task_id = 0;
  uint32_t stream_id = 0;
  // A report scripted for this thread's next rtGetTaskIdAndStreamID.
  bool early_pending = false;
  std::weak_ptr<Group> early_group;
  tagOvraGrpRptInfo early_report{};
};

thread_local ThreadState t_thread;

// --- helpers (D().mu held unless noted) ---------------------------------------

int32_t ThreadDeviceLocked() {
  auto it = D().contexts.find(t_thread.context);
  if (t_thread.context != nullptr && it != D().contexts.end()) return it->second->device;
  return CurrentDevice();
}

// Runs a launch whose entries ran later (with no lock held).
void RunLater(const std::shared_ptr<LaterRun>& run);

// Takes the launches of `stream` whose entries run later out of the list, in
// launch order (none for an unknown stream). Takes D().mu.
std::vector<std::shared_ptr<LaterRun>> TakeLaterRuns(rtStream_t stream);

// Takes the group's mutex; D().mu may be held.
uint64_t Post(Group& group, const tagOvraGrpRptInfo& report, Clock::time_point due) {
  uint64_t seq = D().next_seq.fetch_add(1);
  std::lock_guard<std::mutex> lock(group.mu);
  group.queue.emplace(due, std::make_pair(seq, report));
  group.undelivered.insert(seq);
  group.cv.notify_all();
  return seq;
}

// Whether the report `seq` of `group` was handed to a callback that returned
// (or the group went). Takes the group's mutex; D().mu may be held.
bool Delivered(Group& group, uint64_t seq) {
  std::lock_guard<std::mutex> lock(group.mu);
  return group.destroyed || group.undelivered.count(seq) == 0;
}

// Waits on delivered_cv for `done`, at most `limit`; D().mu held by `lock`.
template <typename Done>
bool WaitDelivered(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit, Done done) {
  D().delivery_waiters.fetch_add(1);
  // Ended by NotifyDelivered, a group's destruction or the limit.
  const bool ok = D().delivered_cv.wait_for(lock, limit, done);
  D().delivery_waiters.fetch_sub(1);
  return ok;
}

// After a report's callback returned: wakes the delivery waiters, if any.
void NotifyDelivered() {
  if (D().delivery_waiters.load() == 0) return;
  std::lock_guard<std::mutex> lock(D().mu);
  D().delivered_cv.notify_all();
}

// Posts the report scripted for this thread's next task-id query, if one is
// pending; answers its group (null when nothing was posted) and, when `seq` is
// set, its sequence number.
std::shared_ptr<Group> PostPendingEarlyLocked(uint64_t* seq = nullptr) {
  if (!t_thread.early_pending) return nullptr;
  t_thread.early_pending = false;
  std::shared_ptr<Group> group = t_thread.early_group.lock();
  t_thread.early_group.reset();
  if (!group || group->destroyed) return nullptr;
  const uint64_t posted = Post(*group, t_thread.early_report, Clock::now());
  if (seq != nullptr) *seq = posted;
  return group;
}

uint32_t NextSyncIdLocked(int32_t device) {
  uint32_t& next = D().next_sync_id[device];
  if (next == 0) next = 1;
  return next++;
}

SyncState* FindSyncLocked(void* handle, device::SyncKind kind) {
  if (kind == device::SyncKind::kEvent) {
    auto it = D().events.find(handle);
    return it == D().events.end() ? nullptr : &it->second->sync;
  }
  auto it = D().notifies.find(handle);
  return it == D().notifies.end() ? nullptr : it->second.get();
}

SyncState* FindSyncByIdLocked(int32_t device, uint32_t id, device::SyncKind* kind) {
  for (auto& entry : D().notifies) {
    if (entry.second->device == device && entry.second->id == id) {
      *kind = device::SyncKind::kNotify;
      return entry.second.get();
    }
  }
  for (auto& entry : D().events) {
    if (entry.second->sync.device == device && entry.second->sync.id == id) {
      *kind = device::SyncKind::kEvent;
      return &entry.second->sync;
    }
  }
  return nullptr;
}

void ApplyRecordLocked(SyncState& sync, device::SyncKind kind) {
  sync.records = kind == device::SyncKind::kNotify ? sync.records + 1 : 1;
  D().sync_cv.notify_all();
}

ReportScript TakeScriptLocked() {
  if (D().scripts.empty()) return ReportScript{};
  ReportScript script = D().scripts.front();
  if (D().scripts.front().count > 0 && --D().scripts.front().count == 0) D().scripts.pop_front();
  return script;
}

std::shared_ptr<Stream> FindStreamLocked(rtStream_t stream) {
  auto it = D().streams.find(stream);
  return it == D().streams.end() ? nullptr : it->second;
}

// The stream with id `id` on `device` (ids are unique per device), or null.
Stream* FindStreamByIdLocked(int32_t device, uint32_t id) {
  for (const auto& entry : D().streams) {
    if (entry.second->device == device && entry.second->id == id) return entry.second.get();
  }
  return nullptr;
}

// mem_mu held. The live block holding `address`, or null.
const std::pair<const uintptr_t, Block>* FindBlockLocked(const void* address) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  auto it = D().blocks.upper_bound(at);
  if (it == D().blocks.begin()) return nullptr;
  --it;
  return at - it->first < it->second.size ? &*it : nullptr;
}

// mem_mu held. False when [address, address + count) runs past the end of the
// tracked block that holds `address`; untracked memory always fits.
bool FitsLocked(const void* address, uint64_t count) {
  const auto* block = FindBlockLocked(address);
  if (block == nullptr) return true;
  uint64_t offset = reinterpret_cast<uintptr_t>(address) - block->first;
  return count <= block->second.size - offset;
}

void AddName(const NamedBlock& name, std::vector<NamedBlock>& named) {
  for (const NamedBlock& was : named) {
    if (was.start == name.start && was.serial == name.serial) return;
  }
  named.push_back(name);
}

// mem_mu held. Adds the live block holding `address` to `named`, once; a
// block named `self` (the naming command list's own) is left out.
void NameBlockLocked(uint64_t address, std::vector<NamedBlock>& named, uintptr_t self = 0) {
  if (address == 0) return;
  const auto* block = FindBlockLocked(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
  if (block == nullptr || block->first == self) return;
  AddName(NamedBlock{block->first, block->second.serial}, named);
}

// mem_mu held. The blocks that `bytes` carry addresses of: every
// little-endian 64-bit word at a multiple of 4 bytes (an address or a pair
// of low and high words) that falls into a live block.
void NameBlocksInLocked(const uint8_t* bytes, size_t size, std::vector<NamedBlock>& named, uintptr_t self = 0) {
  for (size_t at = 0; at + sizeof(uint64_t) <= size; at += sizeof(uint32_t)) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof(word));
    NameBlockLocked(word, named, self);
  }
}

// What a kernel handler receives for a control-CPU task; the device is set at
// submission.
KernelCall KernelCallOf(const LaunchedTask& task, uint32_t blockDim, rtStream_t stream) {
  KernelCall call;
  call.so_name = task.so_name;
  call.kernel_name = task.kernel_name;
  call.op_name = task.op_name;
  call.block_dim = blockDim;
  call.args = task.args;
  call.stream = stream;
  return call;
}

void RecordLaunch(Launch launch) {
  std::lock_guard<std::mutex> lock(D().launch_mu);
  D().launches.push_back(std::move(launch));
  while (D().launches.size() > D().launch_capacity) D().launches.pop_front();
}

// One launch of a submission entry or kernel on a stream, validated by the caller.
struct Submission {
  const char* function = "";
  rtStream_t stream = nullptr;
  std::vector<uint64_t> control;
  std::vector<LaunchedTask> tasks;
  std::vector<KernelCall> kernels;
  uint8_t first_type = 0;
  bool reports = true;  // submission entries report to the stream's group
};

// The run lock of a stream, with the stream kept alive while it is held
// (none for a null or unknown handle: the caller's own look-up answers for
// those; a stream destroyed meanwhile is found gone there too).
struct StreamRun {
  std::shared_ptr<Stream> stream;                 // declared first: outlives the lock
  std::unique_lock<std::recursive_mutex> lock;
  void Unlock() {
    if (lock.owns_lock()) lock.unlock();
  }
};

StreamRun LockStreamRun(rtStream_t handle) {
  StreamRun run;
  {
    std::lock_guard<std::mutex> lock(D().mu);
    run.stream = FindStreamLocked(handle);
  }
  if (run.stream) run.lock = std::unique_lock<std::recursive_mutex>(run.stream->run_mu);
  return run;
}

rtError_t Submit(Submission sub) {
  std::vector<std::function<rtError_t()>> before;
  std::vector<KernelHandler> handlers;
  std::shared_ptr<Stream> stream;
  ReportScript script;
  bool report = false;
  std::shared_ptr<const ReportSink> sink;
  Launch launch;
  bool queued = false;  // the kernels run on the stream's worker
  StreamRun running = LockStreamRun(sub.stream);
  {
    std::lock_guard<std::mutex> lock(D().mu);
    stream = FindStreamLocked(sub.stream);
    if (sub.stream != nullptr && !stream) return RT_ERROR_INVALID_HANDLE;
    if (stream && stream->context != t_thread.context) return RT_ERROR_CONTEXT_MISMATCH;
    PostPendingEarlyLocked();
    launch.device = stream ? stream->device : ThreadDeviceLocked();
    launch.context = t_thread.context;
    if (stream) {
      for (LaunchedTask& task : sub.tasks) task.task_id = stream->next_task_id++;
      t_thread.has_launch = true;
      t_thread.task_id = sub.tasks.back().task_id;
      t_thread.stream_id = stream->id;
      launch.stream_id = stream->id;
      queued = stream->self_advancing && !sub.kernels.empty();
      if (!sub.kernels.empty() && !queued) before.swap(stream->pending);
      if (sub.reports && stream->group) {
        script = TakeScriptLocked();
        report = true;
        sink = D().sink;
      }
    }
    for (KernelCall& call : sub.kernels) {
      call.device = launch.device;
      auto it = D().handlers.find({call.so_name, call.kernel_name});
      if (it != D().handlers.end()) {
        handlers.push_back(it->second);
      } else {
        auto builtin = D().builtin_handlers.find({call.so_name, call.kernel_name});
        handlers.push_back(builtin == D().builtin_handlers.end() ? KernelHandler() : builtin->second);
      }
    }
  }
  const uint32_t last_task_id = sub.tasks.back().task_id;
  const int32_t launch_device = launch.device;
  std::vector<std::vector<uint8_t>> encodes;  // JPEG encode entries, run below
  for (const LaunchedTask& task : sub.tasks) {
    if (task.kind == RT_TASK_KIND_HW && task.sqe.size() == device::kSqeBytes &&
        (task.sqe[0] & device::kSqeTypeMask) == device::kJpegEncodeSqeType) {
      encodes.push_back(task.sqe);
    }
  }
  // Entries that run later: what they name is taken down as it is now, so
  // that a block freed (or freed and made anew) meanwhile shows at the run.
  std::shared_ptr<LaterRun> later;
  if (report && script.mode == ReportMode::kRunsLater) {
    later = std::make_shared<LaterRun>();
    std::vector<uint64_t> targets;
    for (const std::vector<uint8_t>& sqe : encodes) {
      uint64_t out = 0;
      uint64_t result = 0;
      if (!device::JpegEncoderTargets(sqe, launch_device, &out, &result)) continue;
      targets.push_back(out);
      targets.push_back(result);
    }
    std::lock_guard<std::mutex> lock(D().mem_mu);
    for (const LaunchedTask& task : sub.tasks) {
      if (task.kind == RT_TASK_KIND_CPU) {
        NameBlocksInLocked(task.args.data(), task.args.size(), later->named);
        continue;
      }
      if (task.kind != RT_TASK_KIND_HW || task.sqe.size() != device::kSqeBytes) continue;
      uint64_t cmdList = 0;
      std::memcpy(&cmdList, task.sqe.data() + kSqeCmdListAt, sizeof(cmdList));
      const auto* block = FindBlockLocked(reinterpret_cast<const void*>(static_cast<uintptr_t>(cmdList)));
      if (block == nullptr) continue;
      NameBlockLocked(cmdList, later->named);
      // As the list named them: one freed since shows at the run.
      for (const NamedBlock& name : block->second.names) AddName(name, later->named);
    }
    for (uint64_t address : targets) NameBlockLocked(address, later->named);
  }
  launch.function = sub.function;
  launch.control = std::move(sub.control);
  launch.stream = sub.stream;
  launch.tasks = std::move(sub.tasks);
  RecordLaunch(std::move(launch));

  if (queued) {
    auto kernels = std::make_shared<std::vector<KernelCall>>(std::move(sub.kernels));
    auto run = std::make_shared<std::vector<KernelHandler>>(std::move(handlers));
    std::lock_guard<std::mutex> lock(D().mu);
    stream->pending.push_back([kernels, run]() -> rtError_t {
      rtError_t failure = RT_ERROR_NONE;
      for (size_t i = 0; i < kernels->size(); ++i) {
        if (!(*run)[i]) continue;
        const internal::LibraryCall handler;
        if ((*run)[i]((*kernels)[i]) != 0 && failure == RT_ERROR_NONE) failure = RT_ERROR_KERNEL_FAILED;
      }
      return failure;
    });
    stream->work_cv.notify_all();
    sub.kernels.clear();
    handlers.clear();
  }

  // The stream's earlier work runs first, then the kernels, in order.
  rtError_t failure = RT_ERROR_NONE;
  for (auto& work : before) {
    rtError_t ret = work();
    if (failure == RT_ERROR_NONE) failure = ret;
  }
  if (later) {
    later->stream = stream;
    later->group = stream->group;
    later->device = launch_device;
    later->encodes = std::move(encodes);
    later->kernels = std::move(sub.kernels);
    later->handlers = std::move(handlers);
    later->report.devId = static_cast<uint32_t>(stream->device);
    later->report.streamId = stream->id;
    later->report.taskId = last_task_id & kReportTaskIdMask;
    later->report.sqeType = sub.first_type;
    later->report.errCode = script.error;
    std::lock_guard<std::mutex> lock(D().mu);
    if (failure != RT_ERROR_NONE && stream->deferred_error == RT_ERROR_NONE) stream->deferred_error = failure;
    D().later.push_back(later);
    stream->last_later = later;
    return RT_ERROR_NONE;
  }
  // The encoder is done before its completion is reported.
  for (const std::vector<uint8_t>& sqe : encodes) device::RunJpegEncoder(sqe, launch_device);
  for (size_t i = 0; i < sub.kernels.size(); ++i) {
    if (!handlers[i]) continue;
    const internal::LibraryCall handler;
    if (handlers[i](sub.kernels[i]) != 0 && failure == RT_ERROR_NONE) failure = RT_ERROR_KERNEL_FAILED;
  }

  if (stream && failure != RT_ERROR_NONE) {
    std::lock_guard<std::mutex> lock(D().mu);
    if (stream->deferred_error == RT_ERROR_NONE) stream->deferred_error = failure;
  }
  // The stream's work ran; its report is delivered without the run lock (a
  // report thread may launch on the stream in its callback).
  running.Unlock();
  if (!report) return RT_ERROR_NONE;
  tagOvraGrpRptInfo info{};
  info.devId = static_cast<uint32_t>(stream->device);
  info.streamId = stream->id;
  info.taskId = last_task_id & kReportTaskIdMask;
  info.sqeType = sub.first_type;
  info.errCode = script.error;
  Group& group = *stream->group;
  if (group.destroyed) return RT_ERROR_NONE;
  switch (script.mode) {
    case ReportMode::kAtOnce:
      if (sink) {
        const internal::LibraryCall delivery;
        (*sink)(&info);
      } else {
        Post(group, info, Clock::now());
      }
      break;
    case ReportMode::kDelayed:
      Post(group, info, Clock::now() + std::chrono::milliseconds(std::max(script.delay_ms, 0)));
      break;
    case ReportMode::kHeld: {
      std::lock_guard<std::mutex> lock(D().mu);
      D().held.push_back(HeldReport{stream->group, info});
      break;
    }
    case ReportMode::kDropped:
    case ReportMode::kRunsLater:  // not reached: posted when the entries run
      break;
    case ReportMode::kBeforeTaskIdQuery:
      t_thread.early_pending = true;
      t_thread.early_group = stream->group;
      t_thread.early_report = info;
      break;
  }
  return RT_ERROR_NONE;
}

// Queues `work` on the stream; its worker, if it has one, takes it.
void PushWorkLocked(Stream& s, std::function<rtError_t()> work) {
  s.pending.push_back(std::move(work));
  if (s.self_advancing) s.work_cv.notify_all();
}

// The worker of a self-advancing stream: runs the queued work in order and
// keeps the first failure for the next synchronisation. Ended by the stream's
// destruction, which joins it.
void RunStreamWorker(std::shared_ptr<Stream> s) {
  std::unique_lock<std::mutex> lock(D().mu);
  for (;;) {
    // Ends when work is queued or the stream is destroyed.
    s->work_cv.wait(lock, [&] { return s->stop || !s->pending.empty(); });
    if (s->stop) break;
    std::function<rtError_t()> item = std::move(s->pending.front());
    s->pending.erase(s->pending.begin());
    s->busy = true;
    lock.unlock();
    const rtError_t ret = item();
    item = nullptr;
    lock.lock();
    if (ret != RT_ERROR_NONE && s->deferred_error == RT_ERROR_NONE) s->deferred_error = ret;
    s->busy = false;
    s->idle_cv.notify_all();
  }
  s->busy = false;
  s->idle_cv.notify_all();
}

void MakeSelfAdvancingLocked(const std::shared_ptr<Stream>& s) {
  if (s->self_advancing) return;
  s->self_advancing = true;
  s->worker = std::thread(RunStreamWorker, s);
}

// A callback launched on `stream`, run by its worker: hands the function to
// the thread the stream reports to and, when blocking, waits until that
// thread has run it.
rtError_t RunCallback(const std::weak_ptr<Stream>& weak, rtStream_t stream, rtCallback_t fn, void* data,
                      bool isBlock) {
  std::unique_lock<std::mutex> lock(D().mu);
  auto sub = D().subscriptions.find(stream);
  if (sub == D().subscriptions.end()) return RT_ERROR_NOT_SUBSCRIBED;
  const uint64_t thread = sub->second;
  auto job = std::make_shared<CallbackJob>();
  job->fn = fn;
  job->data = data;
  CallbackQueue& queue = D().callbacks[thread];
  queue.jobs.push_back(job);
  queue.cv.notify_all();
  if (!isBlock) return RT_ERROR_NONE;
  const Clock::time_point deadline = Clock::now() + kCallbackTakeWait;
  // Ends when the thread has run the callback; before the thread took it, also
  // at the stream's destruction or after the limit (the callback is then
  // withdrawn).
  for (;;) {
    if (job->done) return RT_ERROR_NONE;
    if (job->started) {
      job->cv.wait(lock);
      continue;
    }
    std::shared_ptr<Stream> s = weak.lock();
    const bool stopped = !s || s->stop;
    if (stopped || Clock::now() >= deadline) {
      queue.jobs.erase(std::remove(queue.jobs.begin(), queue.jobs.end(), job), queue.jobs.end());
      return stopped ? RT_ERROR_INVALID_HANDLE : RT_ERROR_WAIT_TIMEOUT;
    }
    job->cv.wait_until(lock, deadline);
  }
}

bool CopyArgsValid(const void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind) {
  return dst != nullptr && src != nullptr && count <= destMax && kind <= kMemcpyKindMax;
}

rtError_t RunCopy(void* dst, const void* src, uint64_t count) {
  std::memmove(dst, src, count);
  return RT_ERROR_NONE;
}

// Entries that ran naming memory no longer live (FreedMemoryNamedCount).
std::atomic<size_t>& FreedMemoryNamed() {
  static std::atomic<size_t> count{0};
  return count;
}

}  // namespace

// === entry points of the stand-ins ===============================================

namespace device {

rtError_t CtxCreate(rtContext_t* ctx, uint32_t flags, int32_t device) {
  (void)flags;
  if (ctx == nullptr) return RT_ERROR_INVALID_VALUE;
  uint32_t devices = GetConfig().device_count;
  if (device < 0 || static_cast<uint32_t>(device) >= devices) return RT_ERROR_INVALID_VALUE;
  auto context = std::make_unique<Context>();
  context->device = device;
  std::lock_guard<std::mutex> lock(D().mu);
  void* handle = context.get();
  D().contexts.emplace(handle, std::move(context));
  t_thread.context = handle;  // a new context becomes current, as on a real runtime
  *ctx = handle;
  return RT_ERROR_NONE;
}

rtError_t CtxDestroy(rtContext_t ctx) {
  // What was made in the context goes with it, as on a device: its streams
  // (their work run first, StreamDestroy), then its events, whose handles
  // name nothing from then on (a wait on one ends, answering
  // RT_ERROR_INVALID_HANDLE).
  std::vector<void*> streams;
  {
    std::lock_guard<std::mutex> lock(D().mu);
    if (D().contexts.count(ctx) == 0) return RT_ERROR_INVALID_HANDLE;
    for (const auto& entry : D().streams) {
      if (entry.second->context == ctx) streams.push_back(entry.first);
    }
  }
  for (void* stream : streams) (void)StreamDestroy(stream);
  std::lock_guard<std::mutex> lock(D().mu);
  if (D().contexts.erase(ctx) == 0) return RT_ERROR_INVALID_HANDLE;
  if (t_thread.context == ctx) t_thread.context = nullptr;
  for (auto it = D().events.begin(); it != D().events.end();) {
    it = it->second->context == ctx ? D().events.erase(it) : std::next(it);
  }
  D().event_cv.notify_all();
  D().sync_cv.notify_all();
  return RT_ERROR_NONE;
}

rtError_t CtxGetCurrent(rtContext_t* ctx) {
  if (ctx == nullptr) return RT_ERROR_INVALID_VALUE;
  *ctx = t_thread.context;
  return RT_ERROR_NONE;
}

rtError_t CtxSetCurrent(rtContext_t ctx) {
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> lock(D().mu);
    if (D().contexts.count(ctx) == 0) return RT_ERROR_INVALID_HANDLE;
  }
  t_thread.context = ctx;
  return RT_ERROR_NONE;
}

rtError_t MemAlloc(void** out, uint64_t size, MemoryKind kind, int32_t device) {
  if (out == nullptr || size == 0) return RT_ERROR_INVALID_VALUE;
  if (size > kMaxBlockBytes) return RT_ERROR_MEMORY_ALLOCATION;
  if (device < 0) {
    std::lock_guard<std::mutex> lock(D().mu);
    device = ThreadDeviceLocked();
  }
  void* block = nullptr;
  if (posix_memalign(&block, kBlockAlignment, static_cast<size_t>(size)) != 0 || block == nullptr) {
    return RT_ERROR_MEMORY_ALLOCATION;
  }
  std::memset(block, kJunkByte, static_cast<size_t>(size));
  std::lock_guard<std::mutex> lock(D().mem_mu);
  D().blocks[reinterpret_cast<uintptr_t>(block)] = Block{size, kind, device, D().next_serial++, {}};
  *out = block;
  return RT_ERROR_NONE;
}

rtError_t MemFree(void* address, MemoryKind kind) {
  if (address == nullptr) return kind == MemoryKind::kHost ? RT_ERROR_NONE : RT_ERROR_INVALID_VALUE;
  {
    std::lock_guard<std::mutex> lock(D().mem_mu);
    auto it = D().blocks.find(reinterpret_cast<uintptr_t>(address));
    if (it == D().blocks.end() || it->second.kind != kind) return RT_ERROR_INVALID_VALUE;
    D().blocks.erase(it);
  }
  std::free(address);
  return RT_ERROR_NONE;
}

uint64_t MemoryRoom(MemoryKind kind, int32_t device, uint64_t address) {
  std::lock_guard<std::mutex> lock(D().mem_mu);
  const auto* block = FindBlockLocked(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
  if (block == nullptr || block->second.kind != kind || block->second.device != device) return 0;
  return block->second.size - (address - block->first);
}

void NoteFreedMemoryNamed() { FreedMemoryNamed().fetch_add(1, std::memory_order_relaxed); }

void NoteCommandListNames(uint64_t cmdList, const std::vector<std::pair<const uint8_t*, size_t>>& values) {
  std::lock_guard<std::mutex> lock(D().mem_mu);
  auto it = D().blocks.find(static_cast<uintptr_t>(cmdList));
  if (it == D().blocks.end()) return;
  std::vector<NamedBlock> names;
  for (const auto& value : values) NameBlocksInLocked(value.first, value.second, names, it->first);
  it->second.names = std::move(names);
}

bool IsMemoryRange(MemoryKind kind, int32_t device, uint64_t first, uint64_t last) {
  return last >= first && last - first < MemoryRoom(kind, device, first);
}

rtError_t Memcpy(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind) {
  if (!CopyArgsValid(dst, destMax, src, count, kind)) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mem_mu);
  if (!FitsLocked(dst, count) || !FitsLocked(src, count)) return RT_ERROR_INVALID_VALUE;
  return RunCopy(dst, src, count);
}

rtError_t MemcpyAsync(void* dst, uint64_t destMax, const void* src, uint64_t count, uint32_t kind,
                      rtStream_t stream) {
  if (stream == nullptr) return Memcpy(dst, destMax, src, count, kind);
  if (!CopyArgsValid(dst, destMax, src, count, kind)) return RT_ERROR_INVALID_VALUE;
  // The blocks named now must still be the same blocks when the copy runs.
  struct Named {
    uintptr_t start = 0;
    uint64_t serial = 0;
  } named[2];
  {
    std::lock_guard<std::mutex> lock(D().mem_mu);
    if (!FitsLocked(dst, count) || !FitsLocked(src, count)) return RT_ERROR_INVALID_VALUE;
    const void* ends[2] = {dst, src};
    for (int i = 0; i < 2; ++i) {
      const auto* block = FindBlockLocked(ends[i]);
      if (block != nullptr) named[i] = Named{block->first, block->second.serial};
    }
  }
  auto work = [=]() -> rtError_t {
    std::lock_guard<std::mutex> lock(D().mem_mu);
    for (const Named& n : named) {
      if (n.serial == 0) continue;
      auto it = D().blocks.find(n.start);
      if (it == D().blocks.end() || it->second.serial != n.serial) return RT_ERROR_MEMORY_FREED;
    }
    return RunCopy(dst, src, count);
  };
  std::lock_guard<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return RT_ERROR_INVALID_HANDLE;
  PushWorkLocked(*s, work);
  return RT_ERROR_NONE;
}

rtError_t Memset(void* dst, uint64_t destMax, uint32_t value, uint64_t count) {
  if (dst == nullptr || count > destMax) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mem_mu);
  if (!FitsLocked(dst, count)) return RT_ERROR_INVALID_VALUE;
  std::memset(dst, static_cast<int>(value & 0xFFu), static_cast<size_t>(count));
  return RT_ERROR_NONE;
}

rtError_t StreamCreate(rtStream_t* out, rtOvraGroup_t group) {
  if (out == nullptr) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mu);
  if (t_thread.context != nullptr && D().contexts.count(t_thread.context) == 0) return RT_ERROR_INVALID_HANDLE;
  auto stream = std::make_shared<Stream>();
  if (group != nullptr) {
    auto it = D().groups.find(group);
    if (it == D().groups.end()) return RT_ERROR_INVALID_HANDLE;
    stream->group = it->second;
  }
  stream->context = t_thread.context;
  stream->device = ThreadDeviceLocked();
  stream->id = D().next_stream_id[stream->device]++;
  void* handle = stream.get();
  D().subscriptions.erase(handle);  // left by a destroyed stream at this address
  D().streams.emplace(handle, std::move(stream));
  *out = handle;
  return RT_ERROR_NONE;
}

rtError_t StreamDestroy(rtStream_t stream) {
  std::shared_ptr<Stream> s;
  std::vector<std::function<rtError_t()>> dropped;
  // Its entries that were to run later run first: once a stream is gone,
  // nothing queued on it runs any more.
  for (const std::shared_ptr<LaterRun>& run : TakeLaterRuns(stream)) RunLater(run);
  {
    std::lock_guard<std::mutex> lock(D().mu);
    auto it = D().streams.find(stream);
    if (it == D().streams.end()) return RT_ERROR_INVALID_HANDLE;
    s = it->second;
    D().streams.erase(it);
    if (!s->self_advancing) return RT_ERROR_NONE;
    s->stop = true;
    dropped.swap(s->pending);
    s->work_cv.notify_all();
    D().sync_cv.notify_all();
    for (auto& entry : D().callbacks) {
      for (auto& job : entry.second.jobs) job->cv.notify_all();
    }
  }
  // The worker's current item ends at the stop (a wait, a callback not yet
  // taken) or when it returns (a callback running on its thread).
  if (s->worker.get_id() == std::this_thread::get_id()) {
    s->worker.detach();
  } else if (s->worker.joinable()) {
    s->worker.join();
  }
  return RT_ERROR_NONE;
}

rtError_t StreamSynchronize(rtStream_t stream) {
  std::vector<std::function<rtError_t()>> work;
  rtError_t failure = RT_ERROR_NONE;
  // Entries of the stream that were to run later run now: the wait ends
  // when they ran.
  {
    std::lock_guard<std::mutex> lock(D().mu);
    if (!FindStreamLocked(stream)) return RT_ERROR_INVALID_HANDLE;
  }
  for (const std::shared_ptr<LaterRun>& run : TakeLaterRuns(stream)) RunLater(run);
  // Held until the queued work taken below ran (see Stream::run_mu).
  StreamRun running = LockStreamRun(stream);
  {
    std::unique_lock<std::mutex> lock(D().mu);
    std::shared_ptr<Stream> s = FindStreamLocked(stream);
    if (!s) return RT_ERROR_INVALID_HANDLE;
    if (s->self_advancing) {
      running.Unlock();
      // Ends when the worker has run everything queued (each item is bounded:
      // waits by the wait limit, callbacks by their thread taking them) or the
      // stream is destroyed.
      s->idle_cv.wait(lock, [&] { return s->stop || (s->pending.empty() && !s->busy); });
      failure = s->deferred_error;
      s->deferred_error = RT_ERROR_NONE;
      return failure;
    }
    work.swap(s->pending);
    failure = s->deferred_error;
    s->deferred_error = RT_ERROR_NONE;
  }
  for (auto& step : work) {
    rtError_t ret = step();
    if (failure == RT_ERROR_NONE) failure = ret;
  }
  return failure;
}

rtError_t EventCreate(rtEvent_t* out, uint32_t flag) {
  if (out == nullptr) return RT_ERROR_INVALID_VALUE;
  auto event = std::make_unique<Event>();
  event->flag = flag;
  std::lock_guard<std::mutex> lock(D().mu);
  if (t_thread.context != nullptr && D().contexts.count(t_thread.context) == 0) return RT_ERROR_INVALID_HANDLE;
  event->context = t_thread.context;
  event->sync.device = ThreadDeviceLocked();
  event->sync.id = NextSyncIdLocked(event->sync.device);
  void* handle = event.get();
  D().events.emplace(handle, std::move(event));
  *out = handle;
  return RT_ERROR_NONE;
}

rtError_t EventRecord(rtEvent_t handle, rtStream_t stream) {
  std::lock_guard<std::mutex> lock(D().mu);
  auto it = D().events.find(handle);
  if (it == D().events.end()) return RT_ERROR_INVALID_HANDLE;
  if (stream != nullptr && !FindStreamLocked(stream)) return RT_ERROR_INVALID_HANDLE;
  // Entries run at their launch, unless they run later: the work before the
  // mark has run already, or the event waits for it.
  std::shared_ptr<LaterRun> behind;
  if (stream != nullptr) {
    behind = FindStreamLocked(stream)->last_later.lock();
    if (behind && behind->ran) behind.reset();
  }
  it->second->behind = behind;
  it->second->complete = !D().hold_events && !behind;
  if (it->second->complete) ApplyRecordLocked(it->second->sync, SyncKind::kEvent);
  return RT_ERROR_NONE;
}

rtError_t EventQuery(rtEvent_t handle) {
  std::lock_guard<std::mutex> lock(D().mu);
  auto it = D().events.find(handle);
  if (it == D().events.end()) return RT_ERROR_INVALID_HANDLE;
  return it->second->complete ? RT_ERROR_NONE : RT_ERROR_EVENT_NOT_COMPLETE;
}

rtError_t EventSynchronize(rtEvent_t handle) {
  std::unique_lock<std::mutex> lock(D().mu);
  auto found = [handle] { return D().events.find(handle); };
  if (found() == D().events.end()) return RT_ERROR_INVALID_HANDLE;
  // Ends when the event completes (ReleaseHeldEvents) or is destroyed, or
  // after the limit.
  const bool ended = D().event_cv.wait_for(lock, kEventWait, [&] {
    auto it = found();
    return it == D().events.end() || it->second->complete;
  });
  if (!ended) return RT_ERROR_WAIT_TIMEOUT;
  return found() == D().events.end() ? RT_ERROR_INVALID_HANDLE : RT_ERROR_NONE;
}

rtError_t EventDestroy(rtEvent_t handle) {
  std::lock_guard<std::mutex> lock(D().mu);
  if (D().events.erase(handle) == 0) return RT_ERROR_INVALID_HANDLE;
  D().event_cv.notify_all();
  D().sync_cv.notify_all();
  return RT_ERROR_NONE;
}

rtError_t NotifyCreate(int32_t device, rtNotify_t* out) {
  if (out == nullptr) return RT_ERROR_INVALID_VALUE;
  if (device < 0 || static_cast<uint32_t>(device) >= GetConfig().device_count) return RT_ERROR_INVALID_VALUE;
  auto notify = std::make_unique<SyncState>();
  std::lock_guard<std::mutex> lock(D().mu);
  notify->device = device;
  notify->id = NextSyncIdLocked(device);
  void* handle = notify.get();
  D().notifies.emplace(handle, std::move(notify));
  *out = handle;
  return RT_ERROR_NONE;
}

rtError_t NotifyDestroy(rtNotify_t handle) {
  std::lock_guard<std::mutex> lock(D().mu);
  if (D().notifies.erase(handle) == 0) return RT_ERROR_INVALID_HANDLE;
  D().sync_cv.notify_all();
  return RT_ERROR_NONE;
}

rtError_t GetSyncId(void* handle, SyncKind kind, uint32_t* id) {
  if (id == nullptr) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mu);
  const SyncState* sync = FindSyncLocked(handle, kind);
  if (sync == nullptr) return RT_ERROR_INVALID_HANDLE;
  *id = sync->id;
  return RT_ERROR_NONE;
}

namespace {

// Queues `work` on the stream, or runs it at once on the null stream.
rtError_t QueueOrRun(rtStream_t stream, std::function<rtError_t()> work) {
  {
    std::lock_guard<std::mutex> lock(D().mu);
    if (stream != nullptr) {
      std::shared_ptr<Stream> s = FindStreamLocked(stream);
      if (!s) return RT_ERROR_INVALID_HANDLE;
      PushWorkLocked(*s, std::move(work));
      return RT_ERROR_NONE;
    }
  }
  return work();
}

}  // namespace

rtError_t EventReset(rtEvent_t handle, rtStream_t stream) {
  {
    std::lock_guard<std::mutex> lock(D().mu);
    if (FindSyncLocked(handle, SyncKind::kEvent) == nullptr) return RT_ERROR_INVALID_HANDLE;
  }
  return QueueOrRun(stream, [handle]() -> rtError_t {
    std::lock_guard<std::mutex> lock(D().mu);
    SyncState* sync = FindSyncLocked(handle, SyncKind::kEvent);
    if (sync == nullptr) return RT_ERROR_INVALID_HANDLE;
    sync->records = 0;
    return RT_ERROR_NONE;
  });
}

rtError_t StreamWait(rtStream_t stream, void* handle, SyncKind kind) {
  std::weak_ptr<Stream> weak;
  {
    std::lock_guard<std::mutex> lock(D().mu);
    if (FindSyncLocked(handle, kind) == nullptr) return RT_ERROR_INVALID_HANDLE;
    if (stream != nullptr) {
      std::shared_ptr<Stream> s = FindStreamLocked(stream);
      if (!s) return RT_ERROR_INVALID_HANDLE;
      weak = s;
    }
  }
  auto wait = [handle, kind, weak, bounded = stream != nullptr]() -> rtError_t {
    std::unique_lock<std::mutex> lock(D().mu);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(D().wait_limit_ms);
    // Ends at the record, at the handle's or the stream's destruction or at
    // the limit.
    for (;;) {
      SyncState* sync = FindSyncLocked(handle, kind);
      if (sync == nullptr) return RT_ERROR_INVALID_HANDLE;
      if (sync->records > 0) {
        if (kind == SyncKind::kNotify) --sync->records;
        return RT_ERROR_NONE;
      }
      std::shared_ptr<Stream> s;
      if (bounded) {
        s = weak.lock();
        if (!s || s->stop) return RT_ERROR_INVALID_HANDLE;
        s->waiting = true;
        s->idle_cv.notify_all();
      }
      const std::cv_status woke = D().sync_cv.wait_until(lock, deadline);
      if (s) s->waiting = false;
      if (woke == std::cv_status::timeout) {
        sync = FindSyncLocked(handle, kind);
        if (sync == nullptr || sync->records == 0) return sync == nullptr ? RT_ERROR_INVALID_HANDLE : RT_ERROR_WAIT_TIMEOUT;
      }
    }
  };
  return QueueOrRun(stream, std::move(wait));
}

rtError_t CallbackLaunch(rtCallback_t fn, void* data, rtStream_t stream, bool isBlock) {
  if (fn == nullptr) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return RT_ERROR_INVALID_HANDLE;
  if (D().subscriptions.count(stream) == 0) return RT_ERROR_NOT_SUBSCRIBED;
  MakeSelfAdvancingLocked(s);
  std::weak_ptr<Stream> weak = s;
  PushWorkLocked(*s, [weak, stream, fn, data, isBlock]() { return RunCallback(weak, stream, fn, data, isBlock); });
  return RT_ERROR_NONE;
}

rtError_t SubscribeReport(uint64_t threadId, rtStream_t stream) {
  std::lock_guard<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return RT_ERROR_INVALID_HANDLE;
  auto it = D().subscriptions.find(stream);
  if (it != D().subscriptions.end() && it->second != threadId) return RT_ERROR_INVALID_VALUE;
  D().subscriptions[stream] = threadId;
  // A stream whose work ends in host callbacks runs by itself from now on,
  // as a device stream does: a wait queued on it passes when its record
  // comes, not only when someone synchronises the stream.
  MakeSelfAdvancingLocked(s);
  return RT_ERROR_NONE;
}

rtError_t UnSubscribeReport(uint64_t threadId, rtStream_t stream) {
  std::lock_guard<std::mutex> lock(D().mu);
  auto it = D().subscriptions.find(stream);
  if (it == D().subscriptions.end() || it->second != threadId) return RT_ERROR_NOT_SUBSCRIBED;
  D().subscriptions.erase(it);
  return RT_ERROR_NONE;
}

rtError_t GetStreamId(rtStream_t stream, int32_t* id) {
  if (id == nullptr) return RT_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return RT_ERROR_INVALID_HANDLE;
  *id = static_cast<int32_t>(s->id);
  return RT_ERROR_NONE;
}

bool HasSyncId(int32_t device, uint32_t id) {
  std::lock_guard<std::mutex> lock(D().mu);
  SyncKind kind = SyncKind::kNotify;
  return FindSyncByIdLocked(device, id, &kind) != nullptr;
}

bool RecordSyncById(int32_t device, uint32_t id) {
  std::lock_guard<std::mutex> lock(D().mu);
  SyncKind kind = SyncKind::kNotify;
  SyncState* sync = FindSyncByIdLocked(device, id, &kind);
  if (sync == nullptr) return false;
  if (D().hold_records) {
    D().held_records.emplace_back(device, id);
  } else {
    ApplyRecordLocked(*sync, kind);
  }
  return true;
}

rtError_t GroupCreate(rtOvraGroup_t* out) {
  if (out == nullptr) return RT_ERROR_INVALID_VALUE;
  auto group = std::make_shared<Group>();
  std::lock_guard<std::mutex> lock(D().mu);
  void* handle = group.get();
  D().groups.emplace(handle, std::move(group));
  *out = handle;
  return RT_ERROR_NONE;
}

rtError_t GroupDestroy(rtOvraGroup_t handle) {
  std::lock_guard<std::mutex> lock(D().mu);
  auto it = D().groups.find(handle);
  if (it == D().groups.end()) return RT_ERROR_INVALID_HANDLE;
  Group& group = *it->second;
  {
    std::lock_guard<std::mutex> groupLock(group.mu);
    group.destroyed = true;
    group.queue.clear();
    group.undelivered.clear();
    group.cv.notify_all();
  }
  D().delivered_cv.notify_all();
  D().groups.erase(it);
  return RT_ERROR_NONE;
}

rtError_t GroupWait(rtOvraGroup_t handle, rtOvraGroupCallback callback, int32_t timeoutMs) {
  if (callback == nullptr) return RT_ERROR_INVALID_VALUE;
  std::vector<std::pair<uint64_t, tagOvraGrpRptInfo>> batch;
  std::shared_ptr<Group> group;
  {
    std::lock_guard<std::mutex> lock(D().mu);
    auto it = D().groups.find(handle);
    if (it == D().groups.end()) return RT_ERROR_INVALID_HANDLE;
    group = it->second;
  }
  {
    std::unique_lock<std::mutex> lock(group->mu);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      if (group->destroyed) return RT_ERROR_INVALID_HANDLE;
      Clock::time_point now = Clock::now();
      auto first = group->queue.begin();
      if (first != group->queue.end() && first->first <= now) {
        while (first != group->queue.end() && first->first <= now) {
          batch.push_back(first->second);
          first = group->queue.erase(first);
        }
        break;
      }
      if (now >= deadline) return RT_ERROR_WAIT_TIMEOUT;
      Clock::time_point wake = deadline;
      if (first != group->queue.end() && first->first < wake) wake = first->first;
      // Ends at the deadline, at the next report's due time, or at a post or
      // the group's destruction.
      group->cv.wait_until(lock, wake);
    }
  }
  for (auto& item : batch) {
    tagOvraGrpRptInfo copy = item.second;
    {
      const internal::LibraryCall delivery;
      callback(&copy);
    }
    {
      std::lock_guard<std::mutex> lock(group->mu);
      group->undelivered.erase(item.first);
    }
    NotifyDelivered();
  }
  return RT_ERROR_NONE;
}

rtError_t GeneralCtrl(uintptr_t* ctrl, uint32_t num, uint32_t type) {
  if (ctrl == nullptr || num != kGeneralCtrlWords || type != kGeneralCtrlSubmit || ctrl[0] == 0 ||
      ctrl[1] != kSqeBytes || ctrl[2] == 0) {
    return RT_ERROR_INVALID_VALUE;
  }
  Submission sub;
  sub.function = "rtGeneralCtrl";
  sub.stream = reinterpret_cast<rtStream_t>(ctrl[2]);
  sub.control = {ctrl[0], ctrl[1], ctrl[2], num, type};
  LaunchedTask task;
  const uint8_t* sqe = reinterpret_cast<const uint8_t*>(ctrl[0]);
  task.sqe.assign(sqe, sqe + kSqeBytes);
  sub.first_type = static_cast<uint8_t>(sqe[0] & kSqeTypeMask);
  sub.tasks.push_back(std::move(task));
  return Submit(std::move(sub));
}

rtError_t MultipleTaskInfoLaunch(const tagRtMultipleTaskInfo* info, rtStream_t stream) {
  if (info == nullptr || info->taskNum == 0 || info->taskDesc == nullptr || stream == nullptr) {
    return RT_ERROR_INVALID_VALUE;
  }
  Submission sub;
  sub.function = "rtMultipleTaskInfoLaunch";
  sub.stream = stream;
  sub.control = {info->taskNum, info->reserved};
  for (uint32_t i = 0; i < info->taskNum; ++i) {
    const tagRtTaskDesc& desc = info->taskDesc[i];
    LaunchedTask task;
    task.kind = desc.kind;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&desc);
    task.descriptor.assign(raw, raw + sizeof(desc));
    uint8_t type = 0;
    if (desc.kind == RT_TASK_KIND_HW) {
      task.sqe.assign(desc.u.hw.sqe, desc.u.hw.sqe + kSqeBytes);
      type = static_cast<uint8_t>(desc.u.hw.sqe[0] & kSqeTypeMask);
    } else if (desc.kind == RT_TASK_KIND_CPU) {
      const tagRtCpuTaskDesc& cpu = desc.u.cpu;
      if (cpu.soName == nullptr || cpu.kernelName == nullptr || cpu.opName == nullptr ||
          (cpu.args == nullptr && cpu.argsSize > 0)) {
        return RT_ERROR_INVALID_VALUE;
      }
      task.so_name = cpu.soName;
      task.kernel_name = cpu.kernelName;
      task.op_name = cpu.opName;
      const uint8_t* args = static_cast<const uint8_t*>(cpu.args);
      task.args.assign(args, args + cpu.argsSize);
      if (cpu.argsSize >= kKernelOpWordOffset + sizeof(uint32_t)) {
        uint32_t op = 0;
        std::memcpy(&op, args + kKernelOpWordOffset, sizeof(op));
        type = static_cast<uint8_t>(op);
      }
      sub.kernels.push_back(KernelCallOf(task, cpu.blockDim, stream));
    } else {
      return RT_ERROR_INVALID_VALUE;
    }
    if (i == 0) sub.first_type = type;
    sub.tasks.push_back(std::move(task));
  }
  return Submit(std::move(sub));
}

rtError_t GetTaskIdAndStreamID(uint32_t* taskId, uint32_t* streamId, bool faulted) {
  // The thread's own state answers; only a scripted early report needs the device.
  if (t_thread.early_pending) {
    std::unique_lock<std::mutex> lock(D().mu);
    uint64_t seq = 0;
    std::shared_ptr<Group> group = PostPendingEarlyLocked(&seq);
    if (group && !faulted) {
      // Bounded: a group nobody waits on lets the query go after the limit.
      (void)WaitDelivered(lock, kEarlyDeliveryWait, [&] { return Delivered(*group, seq); });
    }
  }
  if (faulted) return RT_ERROR_NONE;
  if (taskId == nullptr || streamId == nullptr) return RT_ERROR_INVALID_VALUE;
  if (!t_thread.has_launch) return RT_ERROR_NO_LAUNCH;
  *taskId = t_thread.task_id;
  *streamId = t_thread.stream_id;
  return RT_ERROR_NONE;
}

rtError_t CpuKernelLaunch(const char* soName, const char* kernelName, uint32_t blockDim, const void* args,
                          uint32_t argsSize, rtStream_t stream) {
  if (soName == nullptr || kernelName == nullptr || (args == nullptr && argsSize > 0)) {
    return RT_ERROR_INVALID_VALUE;
  }
  Submission sub;
  sub.function = "rtCpuKernelLaunch";
  sub.stream = stream;
  sub.control = {blockDim, argsSize};
  sub.reports = false;
  LaunchedTask task;
  task.kind = RT_TASK_KIND_CPU;
  task.so_name = soName;
  task.kernel_name = kernelName;
  const uint8_t* bytes = static_cast<const uint8_t*>(args);
  if (argsSize > 0) task.args.assign(bytes, bytes + argsSize);
  sub.kernels.push_back(KernelCallOf(task, blockDim, stream));
  sub.tasks.push_back(std::move(task));
  return Submit(std::move(sub));
}

}  // namespace device

// === control API ====================================================================

namespace {

size_t ReleaseHeldEventsLocked() {
  size_t held = 0;
  for (auto& entry : D().events) {
    // Behind entries that have not run: the run completes it.
    if (entry.second->behind) continue;
    if (!entry.second->complete) {
      ++held;
      ApplyRecordLocked(entry.second->sync, device::SyncKind::kEvent);
    }
    entry.second->complete = true;
  }
  D().event_cv.notify_all();
  return held;
}

std::vector<std::shared_ptr<LaterRun>> TakeLaterRuns(rtStream_t stream) {
  std::vector<std::shared_ptr<LaterRun>> runs;
  std::lock_guard<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return runs;
  auto mine = [&s](const std::shared_ptr<LaterRun>& run) { return run->stream.lock() == s; };
  std::copy_if(D().later.begin(), D().later.end(), std::back_inserter(runs), mine);
  D().later.erase(std::remove_if(D().later.begin(), D().later.end(), mine), D().later.end());
  return runs;
}

// Runs one launch whose entries ran later, with no lock held: the JPEG
// encoders write and the kernels run unless a block the entries named at the
// launch is gone (counted, FreedMemoryNamedCount); then its report is posted
// and the events recorded behind it complete (unless events are held).
void RunLater(const std::shared_ptr<LaterRun>& run) {
  bool named = true;
  {
    std::lock_guard<std::mutex> lock(D().mem_mu);
    for (const NamedBlock& block : run->named) {
      auto it = D().blocks.find(block.start);
      if (it == D().blocks.end() || it->second.serial != block.serial) named = false;
    }
  }
  rtError_t failure = RT_ERROR_NONE;
  if (!named) {
    device::NoteFreedMemoryNamed();
  } else {
    for (const std::vector<uint8_t>& sqe : run->encodes) device::RunJpegEncoder(sqe, run->device);
    for (size_t i = 0; i < run->kernels.size(); ++i) {
      if (!run->handlers[i]) continue;
      const internal::LibraryCall handler;
      if (run->handlers[i](run->kernels[i]) != 0 && failure == RT_ERROR_NONE) failure = RT_ERROR_KERNEL_FAILED;
    }
  }
  std::lock_guard<std::mutex> lock(D().mu);
  run->ran = true;
  std::shared_ptr<Stream> stream = run->stream.lock();
  if (stream && failure != RT_ERROR_NONE && stream->deferred_error == RT_ERROR_NONE) stream->deferred_error = failure;
  std::shared_ptr<Group> group = run->group.lock();
  if (group && !group->destroyed) Post(*group, run->report, Clock::now());
  for (auto& entry : D().events) {
    Event& event = *entry.second;
    if (event.behind != run) continue;
    event.behind.reset();
    if (D().hold_events) continue;
    event.complete = true;
    ApplyRecordLocked(event.sync, device::SyncKind::kEvent);
  }
  D().event_cv.notify_all();
}

}  // namespace

void HoldEvents(bool hold) {
  std::lock_guard<std::mutex> lock(D().mu);
  D().hold_events = hold;
}

size_t ReleaseHeldEvents() {
  std::lock_guard<std::mutex> lock(D().mu);
  return ReleaseHeldEventsLocked();
}

size_t ReleaseHeldDeviceRecordsLocked() {
  const size_t count = D().held_records.size();
  for (const auto& record : D().held_records) {
    device::SyncKind kind = device::SyncKind::kNotify;
    SyncState* sync = FindSyncByIdLocked(record.first, record.second, &kind);
    if (sync != nullptr) ApplyRecordLocked(*sync, kind);
  }
  D().held_records.clear();
  return count;
}

void HoldDeviceRecords(bool hold) {
  std::lock_guard<std::mutex> lock(D().mu);
  D().hold_records = hold;
}

size_t ReleaseHeldDeviceRecords() {
  std::lock_guard<std::mutex> lock(D().mu);
  return ReleaseHeldDeviceRecordsLocked();
}

size_t LiveNotifyCount() {
  std::lock_guard<std::mutex> lock(D().mu);
  return D().notifies.size();
}

void SetStreamWaitLimit(int milliseconds) {
  std::lock_guard<std::mutex> lock(D().mu);
  D().wait_limit_ms = milliseconds < 0 ? kDefaultWaitLimitMs : milliseconds;
}

size_t LiveEventCount() {
  std::lock_guard<std::mutex> lock(D().mu);
  return D().events.size();
}

std::vector<void*> LiveEvents() {
  std::lock_guard<std::mutex> lock(D().mu);
  std::vector<void*> found;
  for (const auto& entry : D().events) found.push_back(entry.first);
  return found;
}

void ScriptReports(const ReportScript& script) {
  if (script.count == 0) return;
  std::lock_guard<std::mutex> lock(D().mu);
  D().scripts.push_back(script);
}

void ClearReportScripts() {
  std::lock_guard<std::mutex> lock(D().mu);
  D().scripts.clear();
}

size_t ReleaseHeldReports() {
  std::vector<std::shared_ptr<LaterRun>> runs;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(D().mu);
    count = D().held.size();
    for (const HeldReport& held : D().held) {
      std::shared_ptr<Group> group = held.group.lock();
      if (group && !group->destroyed) Post(*group, held.report, Clock::now());
    }
    D().held.clear();
    runs.swap(D().later);
  }
  // In launch order, as the device would run them.
  for (const std::shared_ptr<LaterRun>& run : runs) RunLater(run);
  return count + runs.size();
}

void DeliverReportsOnLaunch(ReportSink sink) {
  std::lock_guard<std::mutex> lock(D().mu);
  D().sink = sink ? std::make_shared<const ReportSink>(std::move(sink)) : nullptr;
}

size_t HeldReportCount() {
  std::lock_guard<std::mutex> lock(D().mu);
  return D().held.size() + D().later.size();
}

bool PostReport(const tagOvraGrpRptInfo& report) {
  std::lock_guard<std::mutex> lock(D().mu);
  const Stream* stream = FindStreamByIdLocked(static_cast<int32_t>(report.devId), report.streamId);
  if (stream == nullptr || !stream->group || stream->group->destroyed) return false;
  Post(*stream->group, report, Clock::now());
  return true;
}

bool WaitReportsDelivered(int timeout_ms) {
  std::unique_lock<std::mutex> lock(D().mu);
  return WaitDelivered(lock, std::chrono::milliseconds(timeout_ms), [] {
    return std::all_of(D().groups.begin(), D().groups.end(), [](const auto& entry) {
      std::lock_guard<std::mutex> groupLock(entry.second->mu);
      return entry.second->undelivered.empty();
    });
  });
}

int ProcessReports(uint64_t thread_id, int timeout_ms) {
  // The machine's own bookkeeping; the callbacks run as the libraries' code.
  const internal::MachineScope scope;
  std::vector<std::shared_ptr<CallbackJob>> jobs;
  {
    std::unique_lock<std::mutex> lock(D().mu);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    CallbackQueue& queue = D().callbacks[thread_id];
    // Ends when a callback for the thread is queued, or at the limit.
    if (!queue.cv.wait_until(lock, deadline, [&] { return !queue.jobs.empty(); })) return 0;
    for (auto& job : queue.jobs) {
      job->started = true;
      job->cv.notify_all();
      jobs.push_back(job);
    }
    queue.jobs.clear();
  }
  for (auto& job : jobs) {
    {
      const internal::LibraryCall host;
      job->fn(job->data);
    }
    std::lock_guard<std::mutex> lock(D().mu);
    job->done = true;
    job->cv.notify_all();
  }
  return static_cast<int>(jobs.size());
}

bool WaitStreamSettled(rtStream_t stream, int timeout_ms) {
  std::unique_lock<std::mutex> lock(D().mu);
  std::shared_ptr<Stream> s = FindStreamLocked(stream);
  if (!s) return false;
  // Ends when the worker is idle or blocked in a wait, or at the limit.
  return s->idle_cv.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [&] {
    return s->stop || (s->busy ? s->waiting : s->pending.empty());
  });
}

size_t SubscriptionCount() {
  std::lock_guard<std::mutex> lock(D().mu);
  return D().subscriptions.size();
}

std::vector<StreamInfo> Streams() {
  std::lock_guard<std::mutex> lock(D().mu);
  std::vector<StreamInfo> found;
  for (const auto& entry : D().streams) {
    const Stream& s = *entry.second;
    found.push_back(StreamInfo{entry.first, s.device, s.id, s.context, s.group.get(), s.next_task_id});
  }
  std::sort(found.begin(), found.end(), [](const StreamInfo& a, const StreamInfo& b) {
    return a.device != b.device ? a.device < b.device : a.id < b.id;
  });
  return found;
}

bool SetNextTaskId(int32_t device, uint32_t streamId, uint32_t taskId) {
  std::lock_guard<std::mutex> lock(D().mu);
  Stream* stream = FindStreamByIdLocked(device, streamId);
  if (stream == nullptr) return false;
  stream->next_task_id = taskId;
  return true;
}

std::vector<ContextInfo> Contexts() {
  std::lock_guard<std::mutex> lock(D().mu);
  std::vector<ContextInfo> found;
  for (const auto& entry : D().contexts) found.push_back(ContextInfo{entry.first, entry.second->device});
  return found;
}

std::vector<void*> Groups() {
  std::lock_guard<std::mutex> lock(D().mu);
  std::vector<void*> found;
  for (const auto& entry : D().groups) found.push_back(entry.first);
  return found;
}

std::vector<Launch> Launches() {
  std::lock_guard<std::mutex> lock(D().launch_mu);
  return std::vector<Launch>(D().launches.begin(), D().launches.end());
}

void ClearLaunches() {
  std::lock_guard<std::mutex> lock(D().launch_mu);
  D().launches.clear();
}

void SetLaunchCapacity(size_t launches) {
  std::lock_guard<std::mutex> lock(D().launch_mu);
  D().launch_capacity = launches == 0 ? 1 : launches;
  while (D().launches.size() > D().launch_capacity) D().launches.pop_front();
}

void RegisterKernelHandler(const std::string& so_name, const std::string& kernel_name, KernelHandler handler) {
  std::lock_guard<std::mutex> lock(D().mu);
  if (handler) {
    D().handlers[{so_name, kernel_name}] = std::move(handler);
  } else {
    D().handlers.erase({so_name, kernel_name});
  }
}

namespace device {

void RegisterBuiltinKernelHandler(const std::string& so_name, const std::string& kernel_name, KernelHandler handler) {
  std::lock_guard<std::mutex> lock(D().mu);
  D().builtin_handlers[{so_name, kernel_name}] = std::move(handler);
}

}  // namespace device

void ClearKernelHandlers() {
  std::lock_guard<std::mutex> lock(D().mu);
  D().handlers.clear();
}

std::vector<MemoryBlock> LiveMemory() {
  std::lock_guard<std::mutex> lock(D().mem_mu);
  std::vector<MemoryBlock> found;
  for (const auto& entry : D().blocks) {
    found.push_back(MemoryBlock{reinterpret_cast<void*>(entry.first), entry.second.size, entry.second.kind,
                                entry.second.device});
  }
  return found;
}

size_t FreedMemoryNamedCount() { return FreedMemoryNamed().load(std::memory_order_relaxed); }

void ResetDeviceCaptures() {
  ClearLaunches();
  ResetDriverCaptures();
  std::lock_guard<std::mutex> lock(D().mu);
  D().scripts.clear();
  D().held.clear();
  // Entries that were to run later never run: what waits for them goes on.
  D().later.clear();
  for (auto& entry : D().events) entry.second->behind.reset();
  D().handlers.clear();
  D().hold_events = false;
  (void)ReleaseHeldEventsLocked();
  D().hold_records = false;
  (void)ReleaseHeldDeviceRecordsLocked();
  D().wait_limit_ms = kDefaultWaitLimitMs;
  ClearJpegeLengthWord();
  FreedMemoryNamed().store(0, std::memory_order_relaxed);
}

}  // namespace taven_sim
