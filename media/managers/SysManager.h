// SysManager: the system manager of chip types 5, 7 and 8.
//
// Not built yet: until it is, it answers each required operation not
// supported (PendingSysWrapper), except the vision share of the media service
// start and stop, counted per device: the start that raises a device's count
// from 0 to 1 initialises the vision manager of that device (InitVpc; a
// failure answers 0xA0078015 and leaves the count at 0), and the stop that
// lowers it from 1 to 0 stops the device's task engine. Both answer 0
// otherwise; a stop of a device at count 0 does nothing.
//
// Thread-safe: one mutex serialises the starts and stops of all devices
// (it is held across InitVpc and the engine's Stop).
#pragma once

#include <cstdint>
#include <mutex>

#include "api/PlatformInfo.h"
#include "api/ovra_pending_wrappers.h"

namespace ovra {

class SysManager : public PendingSysWrapper {
 public:
  int32_t KO_MPI_SYS_Init() override;
  int32_t KO_MPI_SYS_Exit() override;

 private:
  // The calling thread's current device (0 when the runtime names none), or
  // -1 after "deviceId out range :%d" for an id above 1123.
  static int32_t CurrentDevice();

  std::mutex sysMutex_;
  uint32_t sysInitCount_[kMaxDeviceCount] = {};
};

}  // namespace ovra
