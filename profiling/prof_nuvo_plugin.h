// The default plugin: forwards every profiling-interface operation to the
// profiling implementation library, opened by name on the first load, and
// keeps the registrations (handlers, graph-model pairs, device states) that
// arrive before the library is bound, to replay them once when it is.
//
// Thread-safe. The library handle and the bound functions are atomics; the
// binding runs once in the life of the process. A registration either reaches
// the bound function or is cached: the check and the insert happen under the
// cache's mutex. A cache's functions are published only once the replay has
// handed on everything cached, so no cached entry overtakes a newer one.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "prof_plugin.h"
#include "prof_tables.h"
#include "singleton.h"

namespace ProfAPI {

class ProfNuvoPlugin : public ProfPlugin,
                       public analysis::lumo::common::singleton::Singleton<ProfNuvoPlugin> {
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

  // Opens the implementation library unless it is open, and binds it (once)
  // when it is; logs the loader's error otherwise. A failure is not
  // remembered: the next load tries again.
  void Load();

  // The functions bound in the implementation library, in binding order.
  enum Slot : size_t {
    kInit,
    kRegisterCallback,
    kReportData,
    kReportApi,
    kReportEvent,
    kReportCompactInfo,
    kReportAdditionalInfo,
    kRegTypeInfo,
    kGetHashId,
    kSetDeviceIdByGxModelIdx,
    kUnsetDeviceIdByGxModelIdx,
    kNotifySetDevice,
    kFinalize,
    kHostFreqIsEnable,
    kSlotCount
  };
  // The name bound for each slot.
  static const std::array<const char*, kSlotCount>& BoundNames();

 private:
  friend class analysis::lumo::common::singleton::Singleton<ProfNuvoPlugin>;
  // Makes sure the TVL table exists first, so that it outlives the plugin
  // (the singletons go in reverse order of creation).
  ProfNuvoPlugin();
  // Closes the implementation library when it was opened, after the plugin
  // and both forwarding tables have forgotten it.
  ~ProfNuvoPlugin() override;

  void Bind(void* handle);
  template <typename Fn>
  Fn Bound(Slot slot) const {
    return reinterpret_cast<Fn>(functions_[slot].load(std::memory_order_acquire));
  }
  // Calls the slot's function with `args` when it is bound, else answers
  // `unbound`.
  template <typename Fn, typename Result, typename... Args>
  Result Forward(Slot slot, Result unbound, Args... args) const {
    Fn fn = Bound<Fn>(slot);
    return fn != nullptr ? fn(args...) : unbound;
  }

  std::atomic<void*> handle_{nullptr};
  // Serialises the opening of the library, so that two first loads open it
  // once. Leaf lock; held while osalDlopen runs.
  std::mutex openMutex_;
  GxModelTable gxModels_;
  HandlerTable handlers_;
  DeviceStateTable deviceStates_;
  std::once_flag bindOnce_;
  std::array<std::atomic<void*>, kSlotCount> functions_{};
};

}  // namespace ProfAPI
