#include "prof_nuvo_plugin.h"

#include "prof_library_slots.h"
#include "prof_log.h"
#include "prof_stamp_table.h"
#include "prof_tvl_plugin.h"
#include "taven/osal.h"
#include "taven/tprobe_impl.h"

namespace ProfAPI {

namespace {

const std::string kImplLibraryName = "libtprobe_impl.so";
// The loader mode, passed to the operating-system layer unchanged.
constexpr int32_t kOpenMode = 1;

}  // namespace

const std::array<const char*, ProfNuvoPlugin::kSlotCount>& ProfNuvoPlugin::BoundNames() {
  static const std::array<const char*, kSlotCount> names = {
      "TprobeInit",
      "TprobeRegisterCallback",
      "TprobeReportData",
      "ProfImplReportApi",
      "ProfImplReportEvent",
      "ProfImplReportCompactInfo",
      "ProfImplReportAddtionalInfo",
      "ProfImplReportRegTypeInfo",
      "ProfImplReportGetHashId",
      "TprobeSetDeviceIdByGxModelIdx",
      "TprobeUnsetDeviceIdByGxModelIdx",
      "TprobeNotifySetDevice",
      "TprobeFinalize",
      "ProfImplHostFreqIsEnable",
  };
  return names;
}

ProfNuvoPlugin::ProfNuvoPlugin() { (void)ProfTvlPlugin::Instance(); }

ProfNuvoPlugin::~ProfNuvoPlugin() {
  void* handle = handle_.load(std::memory_order_acquire);
  if (handle == nullptr) return;
  // The exports no longer reach the tables (the library's objects are marked
  // gone before the first is destroyed); they forget the library all the
  // same, so that nothing they hold points into it once it is closed.
  ProfStampTable::Get().Forget();
  ProfTvlPlugin::Instance().Forget();
  ForgetLibrary(handle_, functions_);
  osalDlclose(handle);
}

void ProfNuvoPlugin::Load() {
  void* handle = handle_.load(std::memory_order_acquire);
  if (handle == nullptr) {
    std::lock_guard<std::mutex> lock(openMutex_);
    handle = handle_.load(std::memory_order_relaxed);
    if (handle == nullptr) {
      handle = osalDlopen(kImplLibraryName.c_str(), kOpenMode);
      handle_.store(handle, std::memory_order_release);
    }
  }
  if (handle != nullptr) {
    std::call_once(bindOnce_, [this, handle] { Bind(handle); });
    return;
  }
  const char* error = osalDlerror();
  PROF_LOGE("TPROBE API Open Failed, dlopen error: %s\n\n", error != nullptr ? error : "");
}

void ProfNuvoPlugin::Bind(void* handle) {
  std::array<void*, kSlotCount> found{};
  for (size_t slot = 0; slot < kSlotCount; ++slot) found[slot] = osalDlsym(handle, BoundNames()[slot]);
  // The functions that take over a cache are published under that cache's
  // mutex, together with the copy that is replayed.
  auto publish = [&](Slot slot) { functions_[slot].store(found[slot], std::memory_order_release); };
  for (size_t slot = 0; slot < kSlotCount; ++slot) {
    if (slot != kRegisterCallback && slot != kSetDeviceIdByGxModelIdx && slot != kUnsetDeviceIdByGxModelIdx &&
        slot != kNotifySetDevice) {
      publish(static_cast<Slot>(slot));
    }
  }
  // Each cache goes to its bound function before that function takes the
  // cache's callers (the replay drops results and exceptions, so that the
  // binding ends, and runs once, whatever the library does with a cached
  // entry; the caches stay as they are): a registration made meanwhile is
  // cached and replayed after the older ones, never overtaken by them.
  auto nothing = [](auto, auto) {};
  auto reg = reinterpret_cast<tprobe_impl::RegisterCallbackFn>(found[kRegisterCallback]);
  handlers_.DeliverThenPublish(
      [&](uint32_t moduleId, TprobeModuleHandler handler) { Replay(reg, moduleId, handler); },
      nothing, [&] { publish(kRegisterCallback); });
  auto set = reinterpret_cast<tprobe_impl::GxModelDeviceFn>(found[kSetDeviceIdByGxModelIdx]);
  auto unset = reinterpret_cast<tprobe_impl::GxModelDeviceFn>(found[kUnsetDeviceIdByGxModelIdx]);
  gxModels_.DeliverThenPublish(
      [&](uint32_t gxModelIdx, uint32_t deviceId) { Replay(set, gxModelIdx, deviceId); },
      // Only a pair the library was given is taken back from it.
      [&](uint32_t gxModelIdx, uint32_t deviceId) {
        if (set != nullptr) Replay(unset, gxModelIdx, deviceId);
      },
      [&] {
        publish(kSetDeviceIdByGxModelIdx);
        publish(kUnsetDeviceIdByGxModelIdx);
      });
  auto notify = reinterpret_cast<tprobe_impl::NotifySetDeviceFn>(found[kNotifySetDevice]);
  deviceStates_.DeliverThenPublish(
      [&](uint64_t key, bool isOpen) {
        Replay(notify, static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32), isOpen ? 1u : 0u);
      },
      nothing, [&] { publish(kNotifySetDevice); });
  ProfStampTable::Get().SetHandle(handle);
  ProfTvlPlugin::Instance().SetHandle(handle);
}

int32_t ProfNuvoPlugin::TprobeInit(uint32_t type, void* data, uint32_t length) {
  Load();
  auto init = Bound<tprobe_impl::InitFn>(kInit);
  if (init != nullptr) return init(type, data, length);
  PROF_LOGW("TPROBE API Has Not Been Load!\n");
  return 0;
}

int32_t ProfNuvoPlugin::TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler) {
  auto reg = handlers_.Locked([&](HandlerTable::Map& map) {
    auto bound = Bound<tprobe_impl::RegisterCallbackFn>(kRegisterCallback);
    if (bound == nullptr) map.emplace(moduleId, handler);  // the first registration of a module wins
    return bound;
  });
  // The library's answer is not passed on.
  if (reg != nullptr) reg(moduleId, handler);
  return 0;
}

int32_t ProfNuvoPlugin::TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) {
  return Forward<tprobe_impl::ReportDataFn>(kReportData, 0, moduleId, type, data, length);
}

int32_t ProfNuvoPlugin::TprobeReportApi(uint32_t value, const void* api) {
  return Forward<tprobe_impl::ReportRecordFn>(kReportApi, 0, value, api);
}

int32_t ProfNuvoPlugin::TprobeReportEvent(uint32_t value, const void* event) {
  return Forward<tprobe_impl::ReportRecordFn>(kReportEvent, 0, value, event);
}

int32_t ProfNuvoPlugin::TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length) {
  return Forward<tprobe_impl::ReportInfoFn>(kReportCompactInfo, 0, value, data, length);
}

int32_t ProfNuvoPlugin::TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length) {
  return Forward<tprobe_impl::ReportInfoFn>(kReportAdditionalInfo, 0, value, data, length);
}

int32_t ProfNuvoPlugin::TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const std::string& name) {
  auto fn = Bound<tprobe_impl::RegTypeInfoFn>(kRegTypeInfo);
  return fn != nullptr ? fn(level, typeId, name) : 0;
}

uint64_t ProfNuvoPlugin::TprobeGetHashId(const std::string& text) {
  auto fn = Bound<tprobe_impl::GetHashIdFn>(kGetHashId);
  return fn != nullptr ? fn(text) : 0;
}

int32_t ProfNuvoPlugin::TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  auto set = gxModels_.Locked([&](GxModelTable::Map& map) {
    auto bound = Bound<tprobe_impl::GxModelDeviceFn>(kSetDeviceIdByGxModelIdx);
    if (bound == nullptr) map.emplace(gxModelIdx, deviceId);  // the first pair of an index wins
    return bound;
  });
  return set != nullptr ? set(gxModelIdx, deviceId) : 0;
}

int32_t ProfNuvoPlugin::TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  auto unset = gxModels_.Locked([&](GxModelTable::Map& map) {
    auto bound = Bound<tprobe_impl::GxModelDeviceFn>(kUnsetDeviceIdByGxModelIdx);
    if (bound == nullptr) map.erase(gxModelIdx);  // whatever its device id
    return bound;
  });
  return unset != nullptr ? unset(gxModelIdx, deviceId) : 0;
}

int32_t ProfNuvoPlugin::profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream) {
  // Only handlers registered before the library was bound are in the table.
  return CallStepInfoHandler(handlers_, indexId, tagId, stream);
}

int32_t ProfNuvoPlugin::TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen) {
  auto notify = deviceStates_.Locked([&](DeviceStateTable::Map& map) {
    auto bound = Bound<tprobe_impl::NotifySetDeviceFn>(kNotifySetDevice);
    if (bound == nullptr) map[DeviceStateKey(chipId, deviceId)] = isOpen;  // the last state wins
    return bound;
  });
  return notify != nullptr ? notify(chipId, deviceId, isOpen ? 1u : 0u) : 0;
}

int32_t ProfNuvoPlugin::TprobeFinalize() { return Forward<tprobe_impl::NoArgFn>(kFinalize, 0); }

int32_t ProfNuvoPlugin::TprobeHostFreqIsEnable() { return Forward<tprobe_impl::NoArgFn>(kHostFreqIsEnable, 0); }

}  // namespace ProfAPI
