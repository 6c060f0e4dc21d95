// The processor manager: the process-wide object through which every export
// reaches its processors. On first use it reads the run mode, asks the
// device for the media engine's version with the control-CPU kernel
// "OvraGetVersion" and creates the image and video processor of that
// version, handing them the run mode and the image processor the
// control-CPU kernel version. A failed attempt leaves it uninitialised (null
// processors) and the next call tries again; once ready it never asks the
// device again.
//
// Thread-safe. The mutex serialises initialisation attempts; a ready flag,
// written last with release order and read with acquire order, gates both
// getters, so that no caller sees a processor that a retry could replace.
// The ready state is checked without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ImageProcessor.h"
#include "VideoProcessor.h"

namespace tvl {
namespace ovra {

class OvraManager {
 public:
  // The manager, after an initialisation attempt when it is not ready yet.
  // Never fails: a failed initialisation shows as null processors.
  static OvraManager& GetInstance();

  // Non-owning; null while uninitialised. Callers must not delete them.
  ImageProcessor* GetImageProcessor() const;
  VideoProcessor* GetVideoProcessor() const;
  // The engine version (-1 until known) and the control-CPU kernel version
  // (0 until known, and for three-digit answers).
  int32_t GetOvraVersion() const { return ovraVersion_.load(std::memory_order_acquire); }
  uint32_t GetTcoreVersion() const { return tcoreVersion_.load(std::memory_order_acquire); }

  OvraManager(const OvraManager&) = delete;
  OvraManager& operator=(const OvraManager&) = delete;

  // --- test seams ------------------------------------------------------------
  // While it lives, the getters answer `image` and `video` (either may be
  // null) in place of the manager's own processors. Create and destroy it
  // while no export runs on another thread; scopes nest.
  class ScopedProcessors {
   public:
    ScopedProcessors(ImageProcessor* image, VideoProcessor* video);
    ~ScopedProcessors();
    ScopedProcessors(const ScopedProcessors&) = delete;
    ScopedProcessors& operator=(const ScopedProcessors&) = delete;

   private:
    friend class OvraManager;
    ImageProcessor* image_;
    VideoProcessor* video_;
    const ScopedProcessors* previous_;
  };

  // Makes the next processor allocations of InitOvraProcessor fail (null) or
  // throw, for the image or the video processor, until set back to kNone.
  enum class AllocFault { kNone, kImageNull, kVideoNull, kImageThrows, kVideoThrows };
  static void SetAllocFault(AllocFault fault);

 private:
  OvraManager() = default;
  ~OvraManager() = default;

  void CheckRunModeAndOvraVersion();
  tvlovraError GetOvraKernelVersion();
  tvlovraError InitOvraProcessor();

  // Destroyed in reverse order at exit: the video processor first.
  std::unique_ptr<ImageProcessor> imageProcessor_;
  std::unique_ptr<VideoProcessor> videoProcessor_;
  std::atomic<int32_t> ovraVersion_{-1};
  std::atomic<uint32_t> tcoreVersion_{0};
  int32_t runMode_ = 1;
  // Under mutex_: the word a host-run-mode query copies its answer into, and
  // the device buffer of a query that failed after its kernel was queued
  // (its kernel and copy may still run), which the next query takes over and
  // frees only once its own synchronisation succeeded.
  uint32_t queriedAnswer_ = 0;
  void* keptQueryBuffer_ = nullptr;
  std::mutex mutex_;  // guards initialisation; taken by the first callers only
  std::atomic<bool> ready_{false};
};

}  // namespace ovra
}  // namespace tvl
