#include "jpeg/JpegeChnlContext.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_files.h"
#include "base/ovra_report.h"
#include "engine/DeferredRelease.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegeDefaults.h"

namespace Ovra {
namespace Jpege {
namespace {

constexpr const char* kTag = "JPEGE";
constexpr const char* kOvraTag = "OVRA";

uint64_t Align64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }
uint64_t AddrOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The frame size of a pool buffer: align64(width) x align64(height) x 3 / 2.
uint64_t FrameBytes(const ko_venc_attr& attr) {
  return Align64(attr.pic_width) * Align64(attr.pic_height) * 3 / 2;
}

}  // namespace

JpegeChnlContext::JpegeChnlContext() {
  if (!pool_.Fill()) OVRA_TLOGE(kTag, "tasks_.resize or taskCache_.reserve fail\n");
}

JpegeChnlContext::~JpegeChnlContext() = default;

uint32_t JpegeChnlContext::Create(const ko_venc_chn_attr& attr) {
  const ko_venc_attr& venc = attr.venc_attr;
  const uint64_t frame = FrameBytes(venc);
  // A pool needs a frame size whose buffers a 32-bit size holds.
  if (venc.buf_size != 0 && (frame == 0 || frame + kBufferMargin > UINT32_MAX)) {
    OVRA_TREPORT_INVALID_VALUE(kTag, std::to_string(venc.buf_size), "buf_size",
                               Jpegd::JpegdPrintf("pic_width[%u] x pic_height[%u] gives no output buffer",
                                                  venc.pic_width, venc.pic_height));
    return ovra::ERR_VENC_ILLEGAL_PARAM;
  }
  if (AllocBuffer(attr) != 0) {
    OVRA_TLOGE(kTag, "malloc Buffer failed.\n");
    return ovra::ERR_VENC_NOMEM;
  }
  InitJpegeParam();
  attr_ = attr;
  return 0;
}

uint32_t JpegeChnlContext::AllocBuffer(const ko_venc_chn_attr& attr) {
  const uint32_t n = attr.venc_attr.buf_size;
  uint64_t total = kNoPoolBytes;
  uint64_t bufBytes = 0;
  uint32_t count = 0;
  if (n != 0) {
    const uint64_t frame = FrameBytes(attr.venc_attr);
    count = static_cast<uint32_t>((n + frame - 1) / frame);
    bufBytes = frame + kBufferMargin;
    // 64-bit: the product of a 32-bit count and size does not wrap.
    total = static_cast<uint64_t>(count) * bufBytes + kPoolTail;
  }
  // The host lists first: device memory that could not be listed would be
  // lost.
  try {
    buffers_.resize(count);
    freeBuffers_.reserve(count);
  } catch (const std::bad_alloc&) {
    buffers_.clear();
    OVRA_TLOGE(kOvraTag, "Make shared failed");
    return UINT32_MAX;
  }
  void* mem = nullptr;
  if (Runtime::MallocDevMem(&mem, total) != 0) {
    buffers_.clear();
    OVRA_TLOGE_REPORT(kOvraTag, "malloc device buffer failed");
    return UINT32_MAX;
  }
  devMem_ = mem;
  bufferCount_ = count;
  const uint64_t start = AddrOf(mem);
  uint64_t results = start;
  if (n != 0) {
    for (uint32_t i = 0; i < bufferCount_; ++i) {
      buffers_[i] = Buffer{start + i * bufBytes, static_cast<uint32_t>(bufBytes)};
      freeBuffers_.push_back(&buffers_[i]);
    }
    results = start + bufferCount_ * bufBytes + kResultGap;
  }
  for (uint32_t k = 0; k < kTaskPoolSize; ++k) {
    TaskInfo* task = pool_.Record(k);
    if (task == nullptr) break;
    task->resultAddr = results + static_cast<uint64_t>(kResultSize) * k;
    task->resultSize = kResultSize;
  }
  return 0;
}

void JpegeChnlContext::FreeBuffer() {
  bool keptForGood = false;
  {
    std::lock_guard<std::mutex> lock(keptMutex_);
    for (const KeptRecord& kept : kept_) keptForGood = keptForGood || kept.forGood;
  }
  if (keptForGood) {
    // A refused entry whose end nothing shows may still write its buffer
    // and result area.
    DeferredRelease::Entry entry;
    (void)entry.Add(devMem_, &Runtime::FreeDevMem);
    DeferredRelease::KeepForGood(entry, DeferredRelease::Why::kEventFailed);
    devMem_ = nullptr;
  }
  (void)Runtime::FreeDevMem(devMem_);
  for (Buffer& buffer : buffers_) buffer = Buffer{0, 0};
  buffers_.clear();
  freeBuffers_.clear();
  for (uint32_t k = 0; k < kTaskPoolSize; ++k) {
    TaskInfo* task = pool_.Record(k);
    if (task == nullptr) break;
    task->resultAddr = 0;
    task->resultSize = 0;
  }
  bufferCount_ = 0;
}

TaskInfo* JpegeChnlContext::AllocTask(int32_t timeoutMs) {
  // A pool whose records could not be made answers null at once: the slices
  // loop below would otherwise go round without a wait until the deadline.
  if (!pool_.Made()) return nullptr;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(WaitLimitOf(timeoutMs));
  const auto ready = [this] { return bufferCount_ == 0 || !freeBuffers_.empty(); };
  const auto take = [this](TaskInfo* task) {
    task->poolBuffer = nullptr;
    if (bufferCount_ == 0) return;
    task->poolBuffer = freeBuffers_.back();
    freeBuffers_.pop_back();
  };
  for (;;) {
    // Taken first: a record kept from here on ends the wait below.
    const uint64_t seen = keepGeneration_.load();
    // Records of refused entries that the device ran come back first: no
    // completion and no release ever frees them.
    (void)ReleaseRanTasks();
    const KeptCounts kept = CountKept();
    // Every record kept for good holds a buffer on a pooled channel.
    const bool noBuffer = bufferCount_ != 0 && kept.forGood >= bufferCount_;
    if (noBuffer || kept.forGood >= kTaskPoolSize) {
      OVRA_TLOGE(kTag, "every %s is kept for good (a refused entry may still write it): none can come back.",
                 noBuffer ? "output buffer" : "task record");
      return nullptr;
    }
    const Clock::time_point now = Clock::now();
    const bool last = now >= deadline;
    // While a record waits for its entry, in slices: its event's completion
    // wakes nobody.
    const Clock::time_point until = kept.waiting != 0 ? std::min(deadline, now + kKeptPollPeriod) : deadline;
    // Ended by a release or fetch that frees a record, by a record kept
    // meanwhile (the next pass then waits in slices), or by `until`.
    TaskInfo* task = pool_.AllocUntil(until, ready, take, [&] { return keepGeneration_.load() != seen; });
    if (task != nullptr || last) return task;
  }
}

void JpegeChnlContext::FreeTask(TaskInfo* task) {
  pool_.FreeWith(task, [this](TaskInfo* t) {
    if (t->poolBuffer != nullptr) freeBuffers_.push_back(t->poolBuffer);
    t->poolBuffer = nullptr;
  });
}

void JpegeChnlContext::MapTask(uint64_t uid, TaskInfo* task) {
  inFlight_.Map(uid, task);
  ++active_;
}

TaskInfo* JpegeChnlContext::TakeBackTask(uint64_t uid) {
  TaskInfo* task = inFlight_.Unmap(uid);
  if (task != nullptr) --active_;
  return task;
}

void JpegeChnlContext::CompleteTask(TaskInfo* task) {
  completed_.Push(task, HostRunMode(), [this] { (void)AddPollNotify(); });
}

TaskInfo* JpegeChnlContext::CQFetch(int32_t timeoutMs) {
  TaskInfo* task = completed_.Fetch(timeoutMs, [this] { (void)SubPollNotify(); });
  if (task != nullptr) --active_;
  return task;
}

uint32_t JpegeChnlContext::Poll() { return completed_.Ready() ? ovra::kOvraPollIn : 0; }

void JpegeChnlContext::BookLaunch(uint64_t uid, void* cmdList) { launches_.Book(uid, cmdList); }

void JpegeChnlContext::EndLaunch(uint64_t uid, uint64_t endUs) { launches_.End(uid, endUs); }

void* JpegeChnlContext::TakeLaunch(uint64_t uid, uint64_t& launchEnd) {
  void* cmdList = nullptr;
  launchEnd = 0;
  (void)launches_.Take(uid, cmdList, launchEnd);
  return cmdList;
}

void JpegeChnlContext::KeepTask(TaskInfo* task, const LaunchRefusal& refusal, void* cmdList) noexcept {
  const size_t index = pool_.IndexOf(task);
  if (index >= kTaskPoolSize) return;
  KeptRecord kept;
  kept.kept = true;
  kept.entry.event = refusal.ranEvent;
  kept.entry.engine = refusal.engine;
  (void)kept.entry.Add(cmdList, &Runtime::FreeReadOnlyMem);
  if (refusal.ranEvent == nullptr) {
    // The record stays out of the pool for good: nothing frees it.
    kept.forGood = true;
    DeferredRelease::KeepForGood(kept.entry, DeferredRelease::Why::kEventFailed);
  }
  {
    std::lock_guard<std::mutex> lock(keptMutex_);
    kept_[index] = std::move(kept);
  }
  pool_.Notify([this] { ++keepGeneration_; });
}

size_t JpegeChnlContext::ReleaseRanTasks() {
  // Taken out of the kept records: those whose entries ran, and those whose
  // query failed (forGood), which are released or kept for good outside the
  // mutex.
  std::array<KeptRecord, kTaskPoolSize> taken{};
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(keptMutex_);
    for (size_t k = 0; k < kTaskPoolSize; ++k) {
      KeptRecord& kept = kept_[k];
      if (!kept.kept || kept.forGood) continue;
      const int32_t queried = DeferredRelease::QueryRan(kept.entry);
      if (queried == 1) continue;
      if (queried == 0) {
        taken[k] = std::move(kept);
        kept = KeptRecord{};
        ++count;
        continue;
      }
      // A failed query is final, as at the destroy: asked again it would
      // fail again (a line and a report each time), and nothing else can
      // show the entry's end. The record stays out of the pool for good.
      taken[k].kept = true;
      taken[k].forGood = true;
      taken[k].entry = std::move(kept.entry);
      kept.entry = DeferredRelease::Entry{};
      kept.forGood = true;
    }
  }
  for (size_t k = 0; k < kTaskPoolSize; ++k) {
    if (!taken[k].kept) continue;
    if (taken[k].forGood) {
      DeferredRelease::KeepAfterFailedEvent(taken[k].entry);
      continue;
    }
    DeferredRelease::Release(taken[k].entry);
    FreeTask(pool_.Record(k));
  }
  return count;
}

void JpegeChnlContext::WaitKeptTasks() {
  // One bound for every kept record: on a hung device the destroy, which
  // holds the channel mutex, waits it out once, not once per record.
  const auto deadline = DeferredRelease::EngineWaitDeadline();
  for (size_t k = 0; k < kTaskPoolSize; ++k) {
    DeferredRelease::Entry entry;
    {
      std::lock_guard<std::mutex> lock(keptMutex_);
      if (!kept_[k].kept || kept_[k].forGood) continue;
      entry = std::move(kept_[k].entry);
    }
    // Ends when the device ran the entry, or at the deadline.
    const bool ran = DeferredRelease::WaitAndReleaseOne(entry, deadline);
    {
      std::lock_guard<std::mutex> lock(keptMutex_);
      kept_[k] = KeptRecord{};
      kept_[k].kept = !ran;
      kept_[k].forGood = !ran;
    }
    if (ran) FreeTask(pool_.Record(k));
  }
}

size_t JpegeChnlContext::KeptTasks() const {
  const KeptCounts kept = CountKept();
  return kept.waiting + kept.forGood;
}

JpegeChnlContext::KeptCounts JpegeChnlContext::CountKept() const {
  std::lock_guard<std::mutex> lock(keptMutex_);
  KeptCounts counts;
  for (const KeptRecord& kept : kept_) {
    if (!kept.kept) continue;
    ++(kept.forGood ? counts.forGood : counts.waiting);
  }
  return counts;
}

void JpegeChnlContext::DecRef() {
  int32_t refs = refs_.load();
  if (refs <= 0) {
    OVRA_TLOGE(kOvraTag, "refs_:%d less than or equal to 0.", refs);
    return;
  }
  --refs_;
}

void JpegeChnlContext::InitJpegeParam() {
  InitJpegeQuantParam();
  InitJpegeHuffmanParam();
}

void JpegeChnlContext::InitJpegeQuantParam() {
  param_.qtMode = kTableModeShared;
  param_.quant.quality = kDefaultQuality;
  std::memcpy(param_.quant.yQt, DefaultLumaQuant(), kQuantTableSize);
  std::memcpy(param_.quant.cbQt, DefaultChromaQuant(), kQuantTableSize);
  std::memcpy(param_.quant.crQt, DefaultChromaQuant(), kQuantTableSize);
}

void JpegeChnlContext::InitJpegeHuffmanParam() {
  param_.htMode = kTableModeShared;
  param_.huffman = DefaultHuffman();
}

void JpegeChnlContext::SetJpegeQuantParam(const QuantParam& quant) {
  if (param_.quant.quality == kQualityUnscaled && quant.quality != kQualityUnscaled) {
    // Leaving unscaled tables: the scaling starts again from the defaults.
    param_.quant.quality = quant.quality;
    std::memcpy(param_.quant.yQt, DefaultLumaQuant(), kQuantTableSize);
    std::memcpy(param_.quant.cbQt, DefaultChromaQuant(), kQuantTableSize);
    std::memcpy(param_.quant.crQt, DefaultChromaQuant(), kQuantTableSize);
  } else {
    param_.quant = quant;
  }
  SetJpegeCompactParam(compactValue_, compactEnabled_);
}

void JpegeChnlContext::SetJpegeHuffmanParam(const HuffmanParam& huffman) {
  param_.huffman = huffman;
  SetJpegeCompactParam(compactValue_, compactEnabled_);
}

bool JpegeChnlContext::CheckQtStatus() const {
  return std::memcmp(param_.quant.yQt, param_.quant.cbQt, kQuantTableSize) == 0;
}

bool JpegeChnlContext::CheckHtStatus() const {
  const HuffmanParam& h = param_.huffman;
  return std::memcmp(h.dc[0].bits, h.dc[1].bits, kHuffmanBitsSize) == 0 &&
         std::memcmp(h.dc[0].val, h.dc[1].val, kHuffmanDcValSize) == 0 &&
         std::memcmp(h.ac[0].bits, h.ac[1].bits, kHuffmanBitsSize) == 0 &&
         std::memcmp(h.ac[0].val, h.ac[1].val, kHuffmanAcValSize) == 0;
}

void JpegeChnlContext::SetJpegeCompactParam(uint32_t value, bool enable) {
  if (!enable) {
    // The stored setting stays: a later table set compacts again.
    param_.qtMode = kTableModeSplit;
    param_.htMode = kTableModeSplit;
    return;
  }
  param_.qtMode = CheckQtStatus() ? kTableModeShared : kTableModeSplit;
  param_.htMode = CheckHtStatus() ? kTableModeShared : kTableModeSplit;
  compactValue_ = value;
  compactEnabled_ = true;
}

void JpegeChnlContext::SetPerfInterval(uint32_t interval) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  interval_ = interval;
}

void JpegeChnlContext::GetPerfData(int32_t chn, const JpegeTimestamp& times) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  if (interval_ == 0) {
    OVRA_TLOGW(kTag, "interval_ is zero.");
    return;
  }
  uint64_t launchAvg = 0;
  uint64_t fetchAvg = 0;
  if (perf_.Add(times.launchEnd - times.launchStart, times.fetchEnd - times.fetchStart, interval_, launchAvg,
                fetchAvg)) {
    OVRA_TLOGI(kTag, "chn %d launchWexa average cost %llu us.", chn, static_cast<unsigned long long>(launchAvg));
    OVRA_TLOGI(kTag, "chn %d getResult average cost %llu us.", chn, static_cast<unsigned long long>(fetchAvg));
  }
}

}  // namespace Jpege
}  // namespace Ovra
