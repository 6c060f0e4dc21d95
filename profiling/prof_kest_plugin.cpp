#include "prof_kest_plugin.h"

namespace ProfAPI {

namespace {

// What TprobeFinalize hands the control callback.
constexpr uint32_t kFinalizeType = 3;
// Type and length with which every handler receives a profiling command.
constexpr uint32_t kCommandType = 1;
constexpr uint32_t kCommandLength = 5416;

int32_t CallDeviceState(TprobeDeviceStateCallback callback, const TprobeDeviceState& state) {
  TprobeDeviceState record = state;
  return callback(&record, sizeof(record));
}

}  // namespace

int32_t ProfKestPlugin::TprobeInit(uint32_t type, void* data, uint32_t length) {
  return Forward<TprobeCtrlCallback>(TPROBE_CALLBACK_CTRL, -1, type, data, length);
}

int32_t ProfKestPlugin::TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler) {
  if (handler == nullptr) return -1;
  handlers_.Set(moduleId, handler);  // a later registration replaces the earlier one
  return 0;
}

int32_t ProfKestPlugin::TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) {
  TprobeReporterCallback reporter = reporter_.load(std::memory_order_acquire);
  return reporter != nullptr ? reporter(moduleId, type, data, length) : -1;
}

int32_t ProfKestPlugin::TprobeReportApi(uint32_t value, const void* api) {
  return Forward<TprobeApiReportCallback>(TPROBE_CALLBACK_REPORT_API, 0, value, api);
}

int32_t ProfKestPlugin::TprobeReportEvent(uint32_t value, const void* event) {
  return Forward<TprobeApiReportCallback>(TPROBE_CALLBACK_REPORT_EVENT, 0, value, event);
}

int32_t ProfKestPlugin::TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length) {
  return Forward<TprobeInfoReportCallback>(TPROBE_CALLBACK_COMPACT_INFO, 0, value, data, length);
}

int32_t ProfKestPlugin::TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length) {
  return Forward<TprobeInfoReportCallback>(TPROBE_CALLBACK_ADDITIONAL_INFO, 0, value, data, length);
}

int32_t ProfKestPlugin::TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const std::string& name) {
  auto fn = Callback<TprobeTypeInfoCallback>(TPROBE_CALLBACK_REG_TYPE_INFO);
  return fn != nullptr ? fn(level, typeId, name) : 0;
}

uint64_t ProfKestPlugin::TprobeGetHashId(const std::string& text) {
  auto fn = Callback<TprobeHashIdCallback>(TPROBE_CALLBACK_HASH_ID);
  if (fn == nullptr) return 0;
  const std::string untilNul(text.c_str());  // the callback sees the text up to its first NUL
  return fn(untilNul);
}

int32_t ProfKestPlugin::TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  gxModels_.InsertFirst(gxModelIdx, deviceId);
  return 0;
}

int32_t ProfKestPlugin::TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t /*deviceId*/) {
  gxModels_.Erase(gxModelIdx);
  return 0;
}

int32_t ProfKestPlugin::profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream) {
  return CallStepInfoHandler(handlers_, indexId, tagId, stream);
}

int32_t ProfKestPlugin::TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen) {
  auto callback = deviceStates_.Locked([&](DeviceStateTable::Map& map) {
    // The last state wins. It is kept also when a callback takes it, so that
    // a callback registered later is handed each device's current state.
    map[DeviceStateKey(chipId, deviceId)] = isOpen;
    return Callback<TprobeDeviceStateCallback>(TPROBE_CALLBACK_DEVICE_STATE);
  });
  return callback != nullptr ? CallDeviceState(callback, DeviceStateRecord(chipId, deviceId, isOpen)) : 0;
}

int32_t ProfKestPlugin::TprobeFinalize() {
  return Forward<TprobeCtrlCallback>(TPROBE_CALLBACK_CTRL, -1, kFinalizeType, static_cast<void*>(nullptr), 0u);
}

int32_t ProfKestPlugin::TprobeHostFreqIsEnable() {
  return Forward<TprobeHostFreqCallback>(TPROBE_CALLBACK_HOST_FREQ, 0);
}

int32_t ProfKestPlugin::profRegReporterCallback(TprobeReporterCallback callback) {
  reporter_.store(callback, std::memory_order_release);
  return 0;
}

int32_t ProfKestPlugin::profRegCtrlCallback(TprobeCtrlCallback callback) {
  callbacks_[TPROBE_CALLBACK_CTRL].store(reinterpret_cast<void*>(callback), std::memory_order_release);
  return 0;
}

int32_t ProfKestPlugin::profRegDeviceStateCallback(TprobeDeviceStateCallback callback) {
  if (callback == nullptr) return -1;
  // While the cached states go to the new callback, states that arrive are
  // cached too (not handed to an earlier callback) and follow in order; the
  // callback takes them directly only once nothing cached is left behind.
  // Kept until the replay ends: the earlier callback, and the states it holds.
  DeviceStateTable::Map heldByEarlier;
  auto earlier = deviceStates_.Locked([&](DeviceStateTable::Map& map) {
    void* set = callbacks_[TPROBE_CALLBACK_DEVICE_STATE].exchange(nullptr, std::memory_order_acq_rel);
    if (set != nullptr) heldByEarlier = map;
    return reinterpret_cast<TprobeDeviceStateCallback>(set);
  });
  try {
    // Delivered once, in key order; the cache stays and the results are not used.
    deviceStates_.DeliverThenPublish(
        [&](uint64_t key, bool isOpen) { CallDeviceState(callback, DeviceStateRecord(key, isOpen)); },
        [](uint64_t, bool) {},
        [&] {
          callbacks_[TPROBE_CALLBACK_DEVICE_STATE].store(reinterpret_cast<void*>(callback),
                                                         std::memory_order_release);
        });
  } catch (...) {
    // A callback that lets an exception out of its replay is not kept: the
    // earlier one takes the states again, first those that arrived since the
    // registration began (it drops their results and exceptions, as a replay
    // does), unless a registration made meanwhile set another callback. The
    // exception goes on to the export, which answers -1.
    if (earlier != nullptr && Callback<TprobeDeviceStateCallback>(TPROBE_CALLBACK_DEVICE_STATE) == nullptr) {
      deviceStates_.DeliverThenPublish(
          [&](uint64_t key, bool isOpen) { Replay(&CallDeviceState, earlier, DeviceStateRecord(key, isOpen)); },
          [](uint64_t, bool) {},
          [&] {
            void* none = nullptr;
            callbacks_[TPROBE_CALLBACK_DEVICE_STATE].compare_exchange_strong(
                none, reinterpret_cast<void*>(earlier), std::memory_order_acq_rel);
          },
          std::move(heldByEarlier));
    }
    throw;
  }
  return 0;
}

int32_t ProfKestPlugin::TprobeRegisterProfileCallback(int32_t callbackType, void* callback) {
  if (callback == nullptr || callbackType < TPROBE_CALLBACK_CTRL || callbackType > TPROBE_CALLBACK_HOST_FREQ) {
    return -1;
  }
  if (callbackType == TPROBE_CALLBACK_DEVICE_STATE) {
    // Under the device-state mutex, like the registration that replays.
    deviceStates_.Locked([&](DeviceStateTable::Map&) {
      callbacks_[TPROBE_CALLBACK_DEVICE_STATE].store(callback, std::memory_order_release);
    });
    return 0;
  }
  callbacks_[static_cast<size_t>(callbackType)].store(callback, std::memory_order_release);
  return 0;
}

int32_t ProfKestPlugin::profGetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t* deviceId) {
  uint32_t found = 0;
  if (deviceId == nullptr || !gxModels_.Find(gxModelIdx, &found)) return -1;
  *deviceId = found;
  return 0;
}

int32_t ProfKestPlugin::profSetProfCommand(void* command) {
  for (const auto& [moduleId, handler] : handlers_.Snapshot()) handler(kCommandType, command, kCommandLength);
  return 0;
}

}  // namespace ProfAPI
