// The plugin interface behind the profiling API's plugin exports: one
// operation per export, reached with the export's arguments unchanged. Two
// plugins implement it, ProfNuvoPlugin (the implementation library) and
// ProfKestPlugin (a host's callbacks); ProfPluginManager picks the active one.
#pragma once

#include <cstdint>
#include <string>

#include "tprobe_core.h"

namespace ProfAPI {

class ProfPlugin {
 public:
  virtual int32_t TprobeInit(uint32_t type, void* data, uint32_t length) = 0;
  virtual int32_t TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler) = 0;
  virtual int32_t TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) = 0;
  virtual int32_t TprobeReportApi(uint32_t value, const void* api) = 0;
  virtual int32_t TprobeReportEvent(uint32_t value, const void* event) = 0;
  virtual int32_t TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length) = 0;
  virtual int32_t TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length) = 0;
  virtual int32_t TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const std::string& name) = 0;
  virtual uint64_t TprobeGetHashId(const std::string& text) = 0;
  virtual int32_t TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) = 0;
  virtual int32_t TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) = 0;
  virtual int32_t profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream) = 0;
  virtual int32_t TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen) = 0;
  virtual int32_t TprobeFinalize() = 0;
  virtual int32_t TprobeHostFreqIsEnable() = 0;

 protected:
  // Plugins are process-wide singletons, never deleted through this interface.
  ~ProfPlugin() = default;
};

}  // namespace ProfAPI
