/*
 * Builds the fixed-layout records that outside code reads, and delivers step information to the
 * handler registered for it. The layout checks stop the build if a field moves.
 */
#include "prof_tables.h"

#include <cstddef>

namespace ProfAPI {

// The records are read by outside code at fixed offsets.
static_assert(sizeof(TprobeStepInfo) == 24 && offsetof(TprobeStepInfo, indexId) == 0 &&
                  offsetof(TprobeStepInfo, tagId) == 8 && offsetof(TprobeStepInfo, stream) == 16,
              "step-info record layout");
static_assert(sizeof(TprobeDeviceState) == 12 && offsetof(TprobeDeviceState, chipId) == 0 &&
                  offsetof(TprobeDeviceState, deviceId) == 4 && offsetof(TprobeDeviceState, isOpen) == 8,
              "device-state record layout");

TprobeDeviceState DeviceStateRecord(uint32_t chipId, uint32_t deviceId, bool isOpen) {
  TprobeDeviceState record{};
  record.chipId = chipId;
  record.deviceId = deviceId;
  record.isOpen = isOpen ? 1 : 0;
  return record;
}

// Undoes DeviceStateKey: key 0x0000000200000005 gives chip 5 and device 2.
TprobeDeviceState DeviceStateRecord(uint64_t key, bool isOpen) {
  return DeviceStateRecord(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32), isOpen);
}

// Find copies the handler out and releases the table's mutex before the call, so a slow handler
// does not block registrations.
int32_t CallStepInfoHandler(HandlerTable& handlers, uint64_t indexId, uint16_t tagId, void* stream) {
  TprobeModuleHandler handler = nullptr;
  // A null handler (the implementation-library plugin keeps those) counts as none.
  if (!handlers.Find(kStepInfoModule, &handler) || handler == nullptr) return -1;
  // Lives on this stack frame, so the pointer handed over is valid only during the call.
  TprobeStepInfo record{};
  record.indexId = indexId;
  record.tagId = tagId;
  record.stream = stream;
  return handler(kStepInfoType, &record, sizeof(record));
}

}  // namespace ProfAPI
