/*
 * Launches tasks on one device and matches each with its completion report, which may arrive
 * before the launch is filed. EnsureInited builds the context, group, receiver and stream pools on
 * first use. LaunchAndRecord queues the entries, then either claims a waiting early report or
 * files the uid under stream and short task id. HandleCallback does the reverse: it looks for a
 * filed launch and otherwise parks the report. Whichever side comes second sends the notification,
 * after releasing the book's mutex. Shutdown tears the runtime state down and hands back the
 * launches still unanswered.
 */
#include "engine/WexaDev.h"

#include <new>
#include <utility>

#include "base/ovra_report.h"
#include "engine/ChangeContext.h"
#include "engine/Runtime.h"
#include "engine/SqeTranslate.h"
#include "engine/WexaDevNotifyMgr.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";
constexpr uint32_t kCtxFlags = 0;
constexpr uint32_t kGroupFlags = 0;
constexpr uint32_t kTaskIdMask = 0xFFFF;
constexpr uint32_t kFlipShift = 16;

// Stream 3 and task 5 give 0x0000000300000005, so equal task ids on different streams stay apart.
// Launches must pass the 16-bit id here, because that is what the key of a report is built from.
uint64_t ReportKey(uint32_t streamId, uint32_t taskId) { return static_cast<uint64_t>(streamId) << 32 | taskId; }

unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

WexaDev::WexaDev(int32_t devId) : devId_(devId), gate_(std::make_shared<EngineStopGate>()) {}

WexaDev::~WexaDev() { gate_->Close([this] { DestroyRuntimeState(); }); }

bool WexaDev::EnsureInited() {
  // Acquire pairs with the release store at the end, so a caller that reads true also sees the
  // finished context_, group_ and allocator_ without the lock. The second test catches a thread
  // that waited while another did the setup. A failure leaves inited_ false, and the next call
  // tries again.
  if (inited_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(initMutex_);
  if (inited_.load(std::memory_order_relaxed)) return true;
  // Creating the context makes it current; the guard gives the caller its own back.
  ChangeContext guard(nullptr);
  rtError_t ret = rtCtxCreate(&context_, kCtxFlags, devId_);
  if (ret != RT_ERROR_NONE) {
    context_ = nullptr;
    OVRA_TLOGE_REPORT(kTag, "Call rtCtxCreate failed, result = %d.", ret);
    return false;
  }
  ret = rtOvraGroupCreate(&group_, kGroupFlags);
  if (ret != RT_ERROR_NONE) {
    group_ = nullptr;
    DestroyRuntimeState();
    OVRA_TLOGE_REPORT(kTag, "Call rtOvraGroupCreate failed, result = %d.", ret);
    return false;
  }
  try {
    // Before the receiver: a report may come as soon as it runs.
    for (uint32_t type = 0; type < kPooledStreamTypes; ++type) books_[type].early.Reserve(kEarlyReportLimit);
    receiver_ = std::make_unique<CQReceiver>(group_, [this](tagOvraGrpRptInfo* report) { HandleCallback(report); });
    allocator_ = std::make_unique<StreamAllocator>(group_, context_);
  } catch (...) {
    OVRA_TLOGE_REPORT(kTag, "Catch oom exception.");
    DestroyRuntimeState();
    return false;
  }
  inited_.store(true, std::memory_order_release);
  return true;
}

// The receiver goes first, because its callback captures this and works on the books. The streams
// follow, since they were created in the group and context released below them. The null checks
// let a half-finished EnsureInited end here too, and clearing the handles leaves a second run
// nothing to destroy.
void WexaDev::DestroyRuntimeState() {
  receiver_.reset();
  allocator_.reset();
  if (group_ != nullptr) (void)rtOvraGroupDestory(group_);
  if (context_ != nullptr) (void)rtCtxDestroy(context_);
  group_ = nullptr;
  context_ = nullptr;
  inited_.store(false, std::memory_order_release);
}

// The result holds, per stream type, the uids of launches whose report never came, under their
// stream and task keys. The books are emptied after the runtime state is gone, when no receiver is
// left to file reports.
WexaDev::InFlightTasks WexaDev::Shutdown() {
  // Waits for the uses of the engine's events under way; the streams' ends
  // are then the entries' proof (EngineStopGate.h).
  gate_->Close([this] { DestroyRuntimeState(); });
  // Swapped out, not copied: the stop must not fail for memory.
  InFlightTasks tasks;
  for (uint32_t type = 0; type < kStreamTypeCount; ++type) {
    CompletionBook& book = books_[type];
    std::lock_guard<std::mutex> lock(book.mutex);
    tasks[type].swap(book.launched);
    book.early.Clear();
    book.lastTaskId.clear();
  }
  return tasks;
}

rtStream_t WexaDev::AllocStream(StreamType type) {
  if (!EnsureInited()) return nullptr;
  return allocator_->Alloc(type);
}

void WexaDev::FreeStream(StreamType type, rtStream_t stream) {
  if (!EnsureInited()) return;
  allocator_->Free(type, stream);
}

// Only grows, so a repeated EnsureInited keeps the slots it has.
void WexaDev::EarlyRing::Reserve(size_t capacity) {
  if (slots_.size() < capacity) slots_.resize(capacity);
}

// The caller checks for room first: without slots the modulo would divide by zero, and on a full
// ring the oldest report would be overwritten. With 4 slots, head_ 3 and size_ 2, the report goes
// to slot (3 + 2) % 4 = 1.
void WexaDev::EarlyRing::PushBack(const EarlyReport& report) {
  slots_[(head_ + size_) % slots_.size()] = report;
  ++size_;
}

void WexaDev::EarlyRing::PopFront() {
  head_ = (head_ + 1) % slots_.size();
  --size_;
}

// Compacts in place and keeps the order: kept never passes i, so a move lands on a position
// already visited. The drop call sees each report once, oldest first, and may edit it. If the
// second of three reports is dropped, the third moves to position 1 and size_ becomes 2.
template <typename Drop>
void WexaDev::EarlyRing::RemoveIf(Drop drop) {
  size_t kept = 0;
  for (size_t i = 0; i < size_; ++i) {
    EarlyReport& report = At(i);
    if (drop(report)) continue;
    if (kept != i) At(kept) = report;
    ++kept;
  }
  size_ = kept;
}

// Rebuilds a full task id from its low 16 bits by choosing the candidate closest to latest. With a
// period of 65536, latest 0x1FFFE and short id 1 first give 0x10001, which is 65533 behind, so one
// period is added: 0x20001. The signed difference keeps this working when the 32-bit id itself
// wraps.
uint32_t WexaDev::NearestTaskId(uint32_t latest, uint32_t shortId) {
  constexpr int32_t kHalfPeriod = static_cast<int32_t>(kTaskIdPeriod / 2);
  uint32_t id = (latest & ~kTaskIdMask) | (shortId & kTaskIdMask);
  const int32_t ahead = static_cast<int32_t>(id - latest);
  if (ahead > kHalfPeriod) {
    id -= kTaskIdPeriod;
  } else if (ahead <= -kHalfPeriod) {
    id += kTaskIdPeriod;
  }
  return id;
}

// The caller holds book.mutex. True means the report had already arrived and was moved to
// *claimed, so the launch must not be filed as well. A bad_alloc can come only from try_emplace,
// before the early list is touched.
template <typename OnStale>
bool WexaDev::NoteLaunchLocked(CompletionBook& book, uint32_t streamId, uint32_t taskId, OnStale onStale,
                               tagOvraGrpRptInfo* claimed) {
  // Only a stream not noted yet makes a node.
  auto last = book.lastTaskId.try_emplace(streamId, taskId);
  // Launches of one stream may be filed out of order; keep the newest id.
  if (!last.second && static_cast<int32_t>(taskId - last.first->second) > 0) last.first->second = taskId;
  const uint32_t latest = last.first->second;
  const uint32_t shortId = taskId & kTaskIdMask;
  bool found = false;
  // One walk from the oldest: a stale report is dropped before it could be claimed.
  book.early.RemoveIf([&](EarlyReport& early) {
    if (early.report.streamId != streamId) return false;
    // A report parked before its stream was first noted has no full id yet; it is worked out once,
    // against the newest launch.
    if (!early.idKnown) {
      early.id = NearestTaskId(latest, early.report.taskId);
      early.idKnown = true;
    }
    // A report a whole period or more behind carries a short id that has come round again, so it
    // must not answer this launch. With a period of 65536, launch 0x20005 and report 0x10005
    // differ by exactly that and the report is dropped. Other reports that do not match stay for
    // their own launches.
    const int32_t behind = static_cast<int32_t>(taskId - early.id);
    if (behind >= static_cast<int32_t>(kTaskIdPeriod)) {
      onStale(early.report);
      return true;
    }
    if (found || behind != 0 || early.report.taskId != shortId) return false;
    *claimed = early.report;
    found = true;
    return true;
  });
  return found;
}

// The entries are queued but can no longer be matched with a report, so the caller needs another
// sign that the device has finished with their memory. An event recorded behind them on the same
// stream gives it. ranEvent and engine are set only when both event calls succeed.
void WexaDev::RefusedAfterQueue(rtStream_t launchStream, LaunchRefusal* refusal) {
  if (refusal == nullptr) return;
  refusal->queued = true;
  // The runtime wrapper logs a failure; the caller then keeps what the
  // entries name for good.
  void* event = nullptr;
  if (Runtime::CreateEvent(&event) != 0) return;
  if (Runtime::RecordEvent(event, launchStream) != 0) {
    (void)Runtime::DestroyEvent(event);
    return;
  }
  refusal->ranEvent = event;
  refusal->engine = gate_;
}

// Returns -1 when nothing was handed to the launch call, and -2 when that call failed or the
// queued task cannot be tracked; refusal->queued tells the last two apart.
template <typename Entries>
int32_t WexaDev::LaunchAndRecord(const ovra::log::CallSite& site, const Entries& entries, StreamType type,
                                 uint64_t uid, LaunchRefusal* refusal) {
  if (refusal != nullptr) *refusal = LaunchRefusal{};
  if (type >= kStreamTypeCount || !EnsureInited()) return -1;
  rtStream_t launchStream = allocator_->Get(type);
  if (launchStream == nullptr) return -1;
  // The launch, the task-id query and an early completion run in the device context.
  ChangeContext guard(context_);
  int32_t ret = Runtime::LaunchWexa(entries, launchStream);
  if (ret != 0) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "Call LaunchWexa failed, result = %d.", ret);
    return -2;
  }
  uint32_t taskId = 0;
  uint32_t streamId = 0;
  // The query names no stream, so it must follow the launch directly, with no other launch of this
  // thread in between.
  rtError_t rtRet = rtGetTaskIdAndStreamID(&taskId, &streamId);
  if (rtRet != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "Call rtGetTaskIdAndStreamID failed, runtime result = %d.", rtRet);
    RefusedAfterQueue(launchStream, refusal);
    return -2;
  }
  const uint32_t shortId = taskId & kTaskIdMask;
  const uint32_t flipNum = taskId >> kFlipShift;

  CompletionBook& book = books_[type];
  bool early = false;
  bool filed = true;
  tagOvraGrpRptInfo claimed{};
  {
    // Looking for an early report and filing the launch share one lock. Otherwise a report landing
    // between the two would be parked while its launch waited in the book.
    std::lock_guard<std::mutex> lock(book.mutex);
    // Logged under the book's mutex (a leaf; the line takes no lock of the
    // library), so that dropping a report needs no room of its own.
    const auto onStale = [&](const tagOvraGrpRptInfo& report) {
      OVRA_TLOGW_AT(site, kTag, "drop stale early report, streamId:%u, taskId:%u, type:%u.", report.streamId,
                    report.taskId, static_cast<unsigned>(type));
    };
    try {
      early = NoteLaunchLocked(book, streamId, taskId, onStale, &claimed);
      if (!early) book.launched[ReportKey(streamId, shortId)] = uid;
    } catch (const std::bad_alloc&) {
      // The entries are on the device; its report will find no launch and
      // wait in the early list until it goes stale.
      filed = false;
    }
  }
  if (!filed) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "Catch oom exception.");
    RefusedAfterQueue(launchStream, refusal);
    return -2;
  }
  if (!early) {
    OVRA_TLOGI_AT_T(site, kTag, "insert task info, uid:%llu, streamId:%u, taskId:%u, flipNum:%u.", Ull(uid), streamId,
                    shortId, flipNum);
    return 0;
  }
  OVRA_TLOGD_AT_T(site, kTag, "task result is returned early, uid:%llu, streamId:%u, taskId:%u, flipNum:%u.",
                  Ull(uid), streamId, shortId, flipNum);
  CQ_RESULT result{claimed.errCode, claimed.devId};
  (void)WexaDevNotifyMgr::Instance().Notify(type, uid, &result);
  return 0;
}

// The stream argument has no effect: LaunchAndRecord takes the next stream of the pool for each
// launch.
int32_t WexaDev::LaunchTask(const Sqe& sqe, StreamType type, rtStream_t stream, uint64_t uid,
                            LaunchRefusal* refusal) {
  (void)stream;
  return LaunchAndRecord(OVRA_CALL_SITE, sqe, type, uid, refusal);
}

int32_t WexaDev::LaunchTask(const std::vector<Sqe>& sqes, StreamType type, rtStream_t stream, uint64_t uid,
                            LaunchRefusal* refusal) {
  (void)stream;
  return LaunchAndRecord(OVRA_CALL_SITE, sqes, type, uid, refusal);
}

void WexaDev::HandleCallback(tagOvraGrpRptInfo* report) {
  if (report == nullptr) return;
  OVRA_TLOGD_T(kTag, "SQE_TYPE %u", static_cast<unsigned>(report->sqeType));
  const StreamType type = SqeTranslate(static_cast<SQE_TYPE>(report->sqeType));
  const uint64_t key = ReportKey(report->streamId, report->taskId);
  if (type == STREAM_OTHER) {
    // No launch is ever filed under this type: keeping the report would only pile it up.
    OVRA_TLOGD_T(kTag, "cq report is dropped, no task of its type, streamId:%u, taskId:%u, sqeType:%u.",
                 report->streamId, report->taskId, static_cast<unsigned>(report->sqeType));
    return;
  }
  CompletionBook& book = books_[type];
  bool found = false;
  uint64_t uid = 0;
  bool overflow = false;
  tagOvraGrpRptInfo dropped{};
  {
    std::lock_guard<std::mutex> lock(book.mutex);
    auto it = book.launched.find(key);
    if (it != book.launched.end()) {
      uid = it->second;
      // Erasing frees the key for the time when the stream's 16-bit task ids come round again.
      book.launched.erase(it);
      found = true;
    } else {
      // The size test keeps PopFront off an empty ring, and the second Full test below skips the
      // push if there is still no room.
      if (book.early.Full() && book.early.Size() != 0) {
        dropped = book.early.At(0).report;
        book.early.PopFront();
        overflow = true;
      }
      auto last = book.lastTaskId.find(report->streamId);
      const bool known = last != book.lastTaskId.end();
      // The full id is fixed now, while the stream's newest launch is still close; worked out much
      // later, the same short id could fall into the wrong period. For an unknown stream the 0 is
      // a filler that NoteLaunchLocked replaces.
      const uint32_t id = known ? NearestTaskId(last->second, report->taskId) : 0;
      // Room was made with the runtime state: nothing is allocated here.
      if (!book.early.Full()) book.early.PushBack(EarlyReport{*report, known, id});
    }
  }
  if (!found) {
    if (overflow) {
      OVRA_TLOGW(kTag, "early report list is full, drop the oldest, streamId:%u, taskId:%u, type:%u.",
                 dropped.streamId, dropped.taskId, static_cast<unsigned>(type));
    }
    OVRA_TLOGD_T(kTag, "cq callback is returned early, key:%llu, streamId:%u, taskId:%u, type:%u.", Ull(key),
                 report->streamId, report->taskId, static_cast<unsigned>(type));
    return;
  }
  // A failed task is still notified: its error code travels to the waiting side in the result.
  if (report->errCode != 0) {
    OVRA_TLOGE_REPORT(kTag, "cq callback is returned abnormal, errcode: %d, uid: %lu, streamId: %u, taskId: %u, type: %u.",
                      static_cast<int>(report->errCode), static_cast<unsigned long>(uid), report->streamId,
                      report->taskId, static_cast<unsigned>(type));
  } else {
    OVRA_TLOGD_T(kTag, "cq callback is returned normal, uid:%llu, streamId:%u, taskId:%u, type:%u.", Ull(uid),
                 report->streamId, report->taskId, static_cast<unsigned>(type));
  }
  CQ_RESULT result{report->errCode, report->devId};
  (void)WexaDevNotifyMgr::Instance().Notify(type, uid, &result);
}

}  // namespace Ovra
