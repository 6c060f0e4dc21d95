/*
 * Determines which media engine the device has and builds the matching image and video processors
 * on demand. Each GetInstance call drives an attempt until one succeeds: the run mode is read
 * first because it decides how the version answer reaches the host, then the version query fills
 * the two version atomics, then the engine version selects a row of processor factories. Setting
 * the ready flag comes last and is what lets the getters hand the processors out. A query that
 * fails with work still queued leaves its device buffer in the manager, so the next attempt starts
 * from that state.
 */
#include "ovra_manager.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ImageProcessorV100.h"
#include "ImageProcessorV200.h"
#include "ImageProcessorV300.h"
#include "VideoProcessorV100.h"
#include "VideoProcessorV200.h"
#include "kernel_args.h"
#include "taven/runtime.h"
#include "taven/tavencl.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

constexpr const char* kGetVersionKernel = "OvraGetVersion";
constexpr uint32_t kResultSize = 4;
constexpr uint32_t kDeviceMemoryType = 4096;
constexpr uint16_t kModuleId = 48;
constexpr uint32_t kCopyDeviceToHost = 2;
constexpr int32_t kHostRunMode = 1;
constexpr int32_t kDeviceRunMode = 0;
// What the host takes as the answer when it does not copy one back.
constexpr uint32_t kPresetVersion = 100;
constexpr size_t kEngineOnlyDigits = 3;
constexpr size_t kEngineAndKernelDigits = 6;
// Splits a six-digit answer: 200005 gives engine version 200 (200005 / 1000) and kernel version 5
// (200005 % 1000).
constexpr uint32_t kKernelVersionFactor = 1000;

// The processor classes of each engine version.
struct ProcessorPair {
  int32_t engineVersion;
  // Plain function pointers let the table be constexpr; nothing is constructed until
  // InitOvraProcessor has picked a row.
  ImageProcessor* (*newImage)();
  VideoProcessor* (*newVideo)();
};

// Returning Base* gives every instantiation the signature ProcessorPair expects. A failed
// allocation yields null, but an exception from T's constructor still passes through.
template <typename T, typename Base>
Base* NewNoThrow() {
  return new (std::nothrow) T();
}

// Engine version 300 has its own image class but shares the video class of 200. The match is
// exact, so a version without a row here makes initialisation fail.
constexpr ProcessorPair kProcessorPairs[] = {
    {100, NewNoThrow<ImageProcessorV100, ImageProcessor>, NewNoThrow<VideoProcessorV100, VideoProcessor>},
    {200, NewNoThrow<ImageProcessorV200, ImageProcessor>, NewNoThrow<VideoProcessorV200, VideoProcessor>},
    {300, NewNoThrow<ImageProcessorV300, ImageProcessor>, NewNoThrow<VideoProcessorV200, VideoProcessor>},
};

std::atomic<OvraManager::AllocFault> g_allocFault{OvraManager::AllocFault::kNone};
// The innermost live scope, or null; outer scopes are reached through its previous_.
std::atomic<const OvraManager::ScopedProcessors*> g_scoped{nullptr};

// An allocation through the test seam: null or a throw when armed.
template <typename T>
T* Allocate(T* (*make)(), OvraManager::AllocFault nullFault, OvraManager::AllocFault throwFault) {
  // Read once, so both comparisons judge the same setting even if another thread changes it in
  // between.
  const OvraManager::AllocFault fault = g_allocFault.load();
  if (fault == nullFault) return nullptr;
  if (fault == throwFault) throw std::bad_alloc();
  return make();
}

// The private stream and result buffer of one version query, released on
// every path. A failed free or destroy is logged and reported under the
// query's call site but changes no result.
class VersionQuery {
 public:
  explicit VersionQuery(const log::CallSite& site) : site_(site) {}
  ~VersionQuery() { Release(); }
  VersionQuery(const VersionQuery&) = delete;
  VersionQuery& operator=(const VersionQuery&) = delete;

  // The runtime writes its handle through this pointer. After a failed create or allocation the
  // caller resets it to null, otherwise Release would act on whatever value the call left there.
  rtStream_t* stream() { return &stream_; }
  void** buffer() { return &buffer_; }
  // Hands the result buffer over unreleased (null from then on).
  void* TakeBuffer() {
    void* const buffer = buffer_;
    buffer_ = nullptr;
    return buffer;
  }

  // Each handle is nulled whether or not its release succeeded, so a repeated call, such as the
  // destructor's after an explicit Release, does nothing.
  void Release() {
    if (buffer_ != nullptr) {
      const rtError_t ret = rtFree(buffer_);
      buffer_ = nullptr;
      if (ret != RT_ERROR_NONE)
        TVL_LOGE_CALL_AT(site_, "%s[Free][Mem]free device memory failed, runtime errorCode = %d", ret);
    }
    if (stream_ != nullptr) {
      const rtError_t ret = rtStreamDestroy(stream_);
      stream_ = nullptr;
      if (ret != RT_ERROR_NONE)
        TVL_LOGE_CALL_AT(site_, "%s[Destroy][Stream]destory stream failed, runtime errorCode = %d", ret);
    }
  }

 private:
  log::CallSite site_;
  rtStream_t stream_ = nullptr;
  void* buffer_ = nullptr;
};

}  // namespace

OvraManager& OvraManager::GetInstance() {
  static OvraManager instance;
  // Kept apart from the construction of the static, which happens once: this runs on each call and
  // so can retry after a failure. Once ready it costs one atomic load.
  instance.CheckRunModeAndOvraVersion();
  return instance;
}

ImageProcessor* OvraManager::GetImageProcessor() const {
  // A live scope wins even when the manager is not ready, and its null is returned as it stands,
  // without falling back to the manager's own processor.
  if (const ScopedProcessors* scoped = g_scoped.load(std::memory_order_acquire)) return scoped->image_;
  return ready_.load(std::memory_order_acquire) ? imageProcessor_.get() : nullptr;
}

VideoProcessor* OvraManager::GetVideoProcessor() const {
  if (const ScopedProcessors* scoped = g_scoped.load(std::memory_order_acquire)) return scoped->video_;
  return ready_.load(std::memory_order_acquire) ? videoProcessor_.get() : nullptr;
}

void OvraManager::CheckRunModeAndOvraVersion() {
  if (ready_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A thread that waited for the lock may find the work done by the one before it. Relaxed order
  // is enough because the mutex already orders the two.
  if (ready_.load(std::memory_order_relaxed)) {
    TVL_LOGI("current ovra version is %d.", ovraVersion_.load(std::memory_order_relaxed));
    return;
  }
  tvlrtRunMode runMode = TVL_HOST;
  tvlError_t ret = tvlrtGetRunMode(&runMode);
  if (ret != TVL_SUCCESS) {
    TVL_LOGE_INNER("%s[Get][RunMode]get run mode failed, errorCode = %d.", ret);
    return;
  }
  // Must be stored before the query, which reads it to choose between a queued copy and a direct
  // read.
  runMode_ = static_cast<int32_t>(runMode);
  tvlovraError status = GetOvraKernelVersion();
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Get][Version]get ovra kernel version failed, errorCode = %d", status);
    return;
  }
  status = InitOvraProcessor();
  if (status != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Init][Processor]init ovra processor failed, errorCode = %d.", status);
    // The query has already published the version; without this reset GetOvraVersion would report
    // an engine that has no processors.
    ovraVersion_.store(-1, std::memory_order_release);
    return;
  }
  ready_.store(true, std::memory_order_release);
}

// Expects mutex_ held and runMode_ set. The version atomics are written only after a successful
// synchronise and a recognised digit count, so other outcomes leave them as they were.
tvlovraError OvraManager::GetOvraKernelVersion() {
  VersionQuery query(TVL_CALL_SITE);
  rtError_t ret = rtStreamCreate(query.stream(), 0);
  if (ret != RT_ERROR_NONE) {
    *query.stream() = nullptr;
    TVL_LOGE_CALL("%s[Create][Stream]create stream failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  // An earlier query's buffer, kept for the work it left queued, which may
  // still write it.
  const bool earlierWorkQueued = keptQueryBuffer_ != nullptr;
  if (earlierWorkQueued) {
    *query.buffer() = keptQueryBuffer_;
    // Ownership moves into the query; releaseFailed hands the buffer back if this attempt fails
    // too.
    keptQueryBuffer_ = nullptr;
  } else {
    ret = rtMalloc(query.buffer(), kResultSize, kDeviceMemoryType, kModuleId);
    if (ret != RT_ERROR_NONE) {
      *query.buffer() = nullptr;
      // The buffer pointer was just nulled, so this destroys the stream alone.
      query.Release();
      TVL_LOGE_CALL("%s[Malloc][Mem]alloc device memory failed, runtime errorCode = %d", ret);
      return log::RuntimeStatus(ret);
    }
  }
  void* const buffer = *query.buffer();
  // A failed query releases its stream; its buffer goes with it only when no
  // queued work may still write it (this query's kernel once launched, or the
  // earlier query's work): else the manager keeps it for the next query.
  const auto releaseFailed = [&](bool kernelQueued) {
    // Must precede Release, which would otherwise free the buffer. keptQueryBuffer_ is null at
    // this point, so the assignment loses no earlier buffer.
    if (kernelQueued || earlierWorkQueued) keptQueryBuffer_ = query.TakeBuffer();
    query.Release();
  };
  std::vector<uint8_t> args;
  // The kernel's one argument is the device address of the result buffer.
  if (!TryMakeKernelArgs({static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer))}, 0, &args, TVL_CALL_SITE)) {
    releaseFailed(false);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ret = LaunchKernel(kGetVersionKernel, args, *query.stream());
  if (ret != RT_ERROR_NONE) {
    releaseFailed(false);
    TVL_LOGE_CALL("%s[Get][Version]ovra get version call rtCpuKernelLaunch failed, runtime errorCode = %d.", ret);
    return log::RuntimeStatus(ret);
  }
  // The copy back goes to the manager's own word, not this frame's: a failed
  // synchronisation may leave it queued.
  queriedAnswer_ = kPresetVersion;
  // The copy is queued on the kernel's own stream, and its target is not read until the
  // synchronise below has succeeded.
  if (runMode_ == kHostRunMode) {
    ret = rtMemcpyAsync(&queriedAnswer_, sizeof(queriedAnswer_), buffer, kResultSize, kCopyDeviceToHost,
                        *query.stream());
    if (ret != RT_ERROR_NONE) {
      releaseFailed(true);
      TVL_LOGE_CALL("%s[Copy][Mem]memcpy to host memory failed, size = %u, runtime errorCode = %d.", kResultSize, ret);
      return log::RuntimeStatus(ret);
    }
  }
  ret = rtStreamSynchronize(*query.stream());
  if (ret != RT_ERROR_NONE) {
    // The kernel and the copy may still run: their buffer is kept (the next
    // query uses it), not freed under them.
    releaseFailed(true);
    TVL_LOGE_CALL("%s[Sync][Stream]synchronize stream failed, runtime errorCode = %d", ret);
    return log::RuntimeStatus(ret);
  }
  uint32_t answer = queriedAnswer_;
  // In device run mode the buffer is read directly. In a mode that is neither host nor device the
  // preset 100 stands and decodes as engine version 100, kernel version 0.
  if (runMode_ == kDeviceRunMode) std::memcpy(&answer, buffer, sizeof(answer));

  // The longest uint32_t has ten digits, so 16 bytes suffice. The decimal length selects the
  // format: 100 has three digits, 200005 has six, and 20005 with five is refused.
  char digits[16] = {};
  const int length = std::snprintf(digits, sizeof(digits), "%u", answer);
  const size_t digitCount = length < 0 ? 0 : static_cast<size_t>(length);
  if (digitCount == kEngineOnlyDigits) {
    ovraVersion_.store(static_cast<int32_t>(answer), std::memory_order_release);
    // Written explicitly to clear a kernel version left by an earlier attempt.
    tcoreVersion_.store(0, std::memory_order_release);
  } else if (digitCount == kEngineAndKernelDigits) {
    ovraVersion_.store(static_cast<int32_t>(answer / kKernelVersionFactor), std::memory_order_release);
    tcoreVersion_.store(answer % kKernelVersionFactor, std::memory_order_release);
  } else {
    query.Release();
    TVL_LOGE_INNER("%s[Unknown][Version]unknown ovra version length = %zu, ovra version length must be 3 or 6",
                   digitCount);
    return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
  }
  TVL_LOGI("get version success, ovra version = %d, tcore version = %u", ovraVersion_.load(), tcoreVersion_.load());
  query.Release();
  return TVL_OVRA_SUCCESS;
}

// A failure on the video side leaves the new image processor in place, but the ready flag stays
// false, so the getters hide it and the next successful allocation replaces it.
tvlovraError OvraManager::InitOvraProcessor() {
  const int32_t version = ovraVersion_.load(std::memory_order_relaxed);
  const ProcessorPair* pair = nullptr;
  for (const auto& candidate : kProcessorPairs) {
    if (candidate.engineVersion == version) pair = &candidate;
  }
  if (pair == nullptr) {
    TVL_LOGE_INNER("%s[Unknown][Kernel]ovra kernel is unknown version %d.", version);
    return TVL_OVRA_ERROR_FEATURE_UNSUPPORTED;
  }
  try {
    imageProcessor_.reset(Allocate(pair->newImage, AllocFault::kImageNull, AllocFault::kImageThrows));
    if (imageProcessor_ == nullptr) {
      TVL_LOGE_INNER("%s[Check][Malloc]Allocate memory for [%s] failed.", "imageProcessor_");
      return TVL_OVRA_ERROR_BAD_ALLOC;
    }
    imageProcessor_->SetRunMode(static_cast<uint32_t>(runMode_));
    imageProcessor_->SetTcoreVersion(tcoreVersion_.load(std::memory_order_relaxed));
    videoProcessor_.reset(Allocate(pair->newVideo, AllocFault::kVideoNull, AllocFault::kVideoThrows));
    if (videoProcessor_ == nullptr) {
      TVL_LOGE_INNER("%s[Check][Malloc]Allocate memory for [%s] failed.", "videoProcessor_");
      return TVL_OVRA_ERROR_BAD_ALLOC;
    }
    // Called on the class, not on the new object: the video run mode is not set per instance as
    // the image one is.
    VideoProcessor::SetRunMode(static_cast<uint32_t>(runMode_));
  } catch (...) {
    // Reached by a thrown bad_alloc and by anything a processor's constructor throws, so both end
    // as a status like a null allocation.
    TVL_LOGE_INNER("%s[Define][Object]define object image processor with unique_ptr failed.");
    return TVL_OVRA_ERROR_BAD_ALLOC;
  }
  return TVL_OVRA_SUCCESS;
}

// Scopes form a stack linked through previous_ and must end in reverse order of creation; ending
// an outer one first would make the inner one restore a pointer to a dead scope.
OvraManager::ScopedProcessors::ScopedProcessors(ImageProcessor* image, VideoProcessor* video)
    : image_(image), video_(video), previous_(g_scoped.load()) {
  g_scoped.store(this, std::memory_order_release);
}

OvraManager::ScopedProcessors::~ScopedProcessors() { g_scoped.store(previous_, std::memory_order_release); }

void OvraManager::SetAllocFault(AllocFault fault) { g_allocFault.store(fault); }

}  // namespace ovra
}  // namespace tvl
