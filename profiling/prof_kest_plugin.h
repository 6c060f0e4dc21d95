// The callback plugin: serves the profiling interface from the callbacks a
// host process registered, once that host registered its control callback,
// and serves the host's registration and query exports whatever plugin is
// active.
//
// Thread-safe. The callbacks are atomics and may be replaced at any time; each
// table has its own mutex, and walks that call outside code call it with a
// copy of the entries. Each device's last state is cached, and reaches the
// device-state callback when one is set; a newly registered callback takes
// states directly only once the cached ones were handed to it, so no cached
// state overtakes a newer one. One that lets an exception out while they are
// handed to it is not kept: the callback set before it stays.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "prof_plugin.h"
#include "prof_tables.h"
#include "singleton.h"

namespace ProfAPI {

class ProfKestPlugin : public ProfPlugin,
                       public analysis::lumo::common::singleton::Singleton<ProfKestPlugin> {
 public:
  int32_t TprobeInit(uint32_t type, void* data, uint32_t length) override;
  int32_t TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler) override;
  int32_t TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) override;
  int32_t TprobeReportApi(uint32_t value, const void* api) override;
  int32_t TprobeReportEvent(uint32_t value, const void* event) override;
  int32_t TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length) override;
  int32_t TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length) override;
  int32_t TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const std::string& name) override;
  uint64_t TprobeGetHashId(const std::string& text) override;
  int32_t TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) override;
  int32_t TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) override;
  int32_t profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream) override;
  int32_t TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen) override;
  int32_t TprobeFinalize() override;
  int32_t TprobeHostFreqIsEnable() override;

  // Host registration and queries.
  int32_t profRegReporterCallback(TprobeReporterCallback callback);
  int32_t profRegCtrlCallback(TprobeCtrlCallback callback);
  int32_t profRegDeviceStateCallback(TprobeDeviceStateCallback callback);
  int32_t TprobeRegisterProfileCallback(int32_t callbackType, void* callback);
  int32_t profGetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t* deviceId);
  int32_t profSetProfCommand(void* command);

 private:
  friend class analysis::lumo::common::singleton::Singleton<ProfKestPlugin>;
  ProfKestPlugin() = default;
  ~ProfKestPlugin() override = default;

  template <typename Fn>
  Fn Callback(int32_t callbackType) const {
    return reinterpret_cast<Fn>(callbacks_[static_cast<size_t>(callbackType)].load(std::memory_order_acquire));
  }
  template <typename Fn, typename Result, typename... Args>
  Result Forward(int32_t callbackType, Result none, Args... args) const {
    Fn fn = Callback<Fn>(callbackType);
    return fn != nullptr ? fn(args...) : none;
  }

  std::atomic<TprobeReporterCallback> reporter_{nullptr};
  // One callback per callback type (TPROBE_CALLBACK_CTRL to _HOST_FREQ).
  std::array<std::atomic<void*>, TPROBE_CALLBACK_HOST_FREQ + 1> callbacks_{};
  GxModelTable gxModels_;
  HandlerTable handlers_;
  DeviceStateTable deviceStates_;
};

}  // namespace ProfAPI
