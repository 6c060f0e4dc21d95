// The two process-wide facts that steer the media library: the accelerator
// edition (chip type) and whether the library runs on the host or on the
// device (run mode), read once from the driver.
//
// Thread-safe: InitPara runs under the wrapper manager's mutex; the getters
// may be called from any thread at any time (the fields are relaxed atomics,
// so that a retry of InitPara never races with readers).
#pragma once

#include <atomic>
#include <cstdint>

namespace ovra {

// Every per-device table has one slot per device id 0 to 1123.
constexpr uint32_t kMaxDeviceCount = 1124;
constexpr uint32_t kMaxDeviceId = kMaxDeviceCount - 1;

// Whether `devId` names a slot of the per-device tables (0 to 1123).
constexpr bool IsValidDeviceId(int32_t devId) {
  return devId >= 0 && static_cast<uint32_t>(devId) < kMaxDeviceCount;
}

enum ChipType : uint32_t {
  kChipPellV1A = 2,
  kChipPellV1B = 4,
  kChipTarnV2 = 5,
  kChipPellV2A = 7,
  kChipPellV2B = 8,
  kChipUnknown = 9,
};

enum RunMode : uint32_t {
  kRunModeDevice = 0,
  kRunModeHost = 1,
  kRunModeUnknown = 2,
};

class PlatformInfo {
 public:
  static PlatformInfo& Instance();

  // Reads the chip type and the run mode from the driver. 0 on success, -1
  // when either query fails (the fields then keep what they held, except the
  // chip type, which is stored as soon as it was read).
  int InitPara();

  uint32_t GetChipType() const { return chipType_.load(std::memory_order_relaxed); }
  uint32_t GetRunMode() const { return runMode_.load(std::memory_order_relaxed); }

  constexpr PlatformInfo() = default;
  PlatformInfo(const PlatformInfo&) = delete;
  PlatformInfo& operator=(const PlatformInfo&) = delete;

 private:
  std::atomic<uint32_t> chipType_{kChipUnknown};
  std::atomic<uint32_t> runMode_{kRunModeUnknown};
};

}  // namespace ovra
