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

uint32_t OvraDevDeviceId() {
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  if (chip == kChipPellV1A || chip == kChipPellV2B) return 0;
  int32_t current = 0;
  return tvlrtGetDevice(&current) == TVL_SUCCESS ? static_cast<uint32_t>(current) : 0;
}

namespace {

// The hook, its lines written at `site`; `device` null: the calling
// thread's (OvraDevDeviceId), asked only once the entry point is there.
int TellDevice(const log::CallSite& site, const uint32_t* device) {
  OvraDeviceDev::SetDeviceIdFn fn = OvraDeviceDev::Instance().SysSetDeviceIdFunPtr();
  if (fn == nullptr) {
    OVRA_TLOGE_AT(site, "WRAP", "SysSetDeviceIdFunPtr_ is nullptr");
    return -1;
  }
  // A refused device would leave the adapter on whichever device it had:
  // the call that follows must not run.
  const int status = fn(device != nullptr ? *device : OvraDevDeviceId());
  if (status != 0) {
    OVRA_TLOGE_AT(site, "WRAP", "%s fail, ret = %d", kSetDeviceIdSymbol, status);
    return -1;
  }
  return 0;
}

}  // namespace

int OvraDevSetDeviceId() { return TellDevice(OVRA_CALL_SITE, nullptr); }

int OvraDevSetDeviceId(uint32_t device) { return TellDevice(OVRA_CALL_SITE, &device); }

}  // namespace ovra
