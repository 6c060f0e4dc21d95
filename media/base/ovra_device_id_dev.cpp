#include "ovra_device_id_dev.h"

#include <dlfcn.h>

#include "PlatformInfo.h"
#include "ovra_log.h"
#include "taven/tavencl.h"

namespace ovra {
namespace {

constexpr const char* kAdapterLibrary = "libmpi_ovra_adapter.so";
constexpr const char* kSetDeviceIdSymbol = "KoMpiSysSetDeviceId";

}  // namespace

OvraDeviceDev& OvraDeviceDev::Instance() {
  static OvraDeviceDev instance;
  return instance;
}

OvraDeviceDev::OvraDeviceDev() { OvraDevLoadFunc(); }

void OvraDeviceDev::OvraDevLoadFunc() {
  sysSetDeviceIdFunPtr_ = nullptr;
  // The handle stays open for the whole process.
  void* handle = dlopen(kAdapterLibrary, RTLD_NOW);
  if (handle == nullptr) return;
  void* symbol = dlsym(handle, kSetDeviceIdSymbol);
  if (symbol == nullptr) {
    OVRA_LOGW("ovra dev function %s not load", kSetDeviceIdSymbol);
    return;
  }
  sysSetDeviceIdFunPtr_ = reinterpret_cast<SetDeviceIdFn>(symbol);
}

int OvraDevSetDeviceId() {
  OvraDeviceDev::SetDeviceIdFn fn = OvraDeviceDev::Instance().SysSetDeviceIdFunPtr();
  if (fn == nullptr) {
    OVRA_LOGE("SysSetDeviceIdFunPtr_ is nullptr");
    return -1;
  }
  int32_t dev = 0;
  uint32_t chip = PlatformInfo::Instance().GetChipType();
  if (chip != kChipPellV1A && chip != kChipPellV2B) {
    int32_t current = 0;
    if (tvlrtGetDevice(&current) == TVL_SUCCESS) dev = current;
  }
  (void)fn(static_cast<uint32_t>(dev));  // the adapter's answer is not used
  return 0;
}

}  // namespace ovra
