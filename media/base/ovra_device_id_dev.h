// The on-device adapter's set-device entry point, bound once at load, and the
// hook that the adapter wrappers call before each adapter call to tell the
// adapter which device the calling thread works on.
//
// Thread-safe: bound during load (before any other thread can call in) and
// only read afterwards; the hook keeps no state of its own.
#pragma once

#include <cstdint>

namespace ovra {

class OvraDeviceDev {
 public:
  using SetDeviceIdFn = int (*)(uint32_t);

  // The process-wide binding, made on first use (the load-time initialiser
  // makes that first use before the wrapper manager is created).
  static OvraDeviceDev& Instance();

  OvraDeviceDev();
  ~OvraDeviceDev() = default;
  OvraDeviceDev(const OvraDeviceDev&) = delete;
  OvraDeviceDev& operator=(const OvraDeviceDev&) = delete;

  SetDeviceIdFn SysSetDeviceIdFunPtr() const { return sysSetDeviceIdFunPtr_; }

 private:
  // Opens "libmpi_ovra_adapter.so" and looks up "KoMpiSysSetDeviceId". A
  // missing library is ignored silently, a missing symbol logged as a warning
  // (its prefix names this step).
  void OvraDevLoadFunc();

  SetDeviceIdFn sysSetDeviceIdFunPtr_ = nullptr;
};

// The device the hook tells the adapter for the calling thread: 0 on chip
// types 2 and 8, otherwise the thread's current device (0 when the runtime
// cannot say).
uint32_t OvraDevDeviceId();

// Tells the adapter OvraDevDeviceId(), or `device`: 0 when the adapter took
// it, -1 when its entry point is missing or it refused the device (logged
// with its status).
int OvraDevSetDeviceId();
int OvraDevSetDeviceId(uint32_t device);

}  // namespace ovra
