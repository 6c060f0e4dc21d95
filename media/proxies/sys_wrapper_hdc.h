// SysWrapperHdc: the system proxy over the host-device channel (chip types 2
// and 4 in host run mode, and the delegate of the system manager in host run
// mode). It owns the life of the media agent of each device: the first
// KO_MPI_SYS_Init of a device launches the agent's start kernel and then
// connects the device's channel; the last KO_MPI_SYS_Exit disconnects it and
// launches the exit kernel. It also takes device media memory straight from
// the driver.
//
// The event-poll operations keep the pending answers until they are built;
// the matrix operations keep their interface defaults.
//
// Thread-safe: inits and exits of all devices are serialised by one mutex
// (lock order: this mutex, then the transport's device mutex); the memory
// operations keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "api/ovra_legacy_types.h"
#include "api/ovra_pending_wrappers.h"
#include "hdc/ovra_wrapper_hdc_base.h"

namespace ovra {

// The device kernel library that holds the agent's start and exit kernels.
extern const char* const kAgentKernelLib;

class SysWrapperHdc : public PendingSysWrapper, public OvraWrapperHdcBase {
 public:
  SysWrapperHdc();
  ~SysWrapperHdc() override;

  // Used on chip types 5, 7 and 8 only, where they do no work: 0.
  int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t ko_mpi_ovra_free(void* devPtr) override;

  // For the calling thread's current device (0 when the runtime cannot say):
  // 0, also when the device was initialised already; 0xA0028010 for a
  // device above 1123, a failed start kernel or a failed connect.
  int32_t KO_MPI_SYS_Init() override;
  // Drops one initialisation; the last disconnects and stops the agent.
  // 0 once the device id is valid (also without an init).
  int32_t KO_MPI_SYS_Exit() override;

  // Device media memory of the current device, ((size + 31) & ~31) + 32
  // bytes; the caller owns the block until KO_MPI_OvraFree. A failing
  // runtime query answers its own status; a refused argument leaves *devPtr
  // alone; a driver refusal nulls it (0xA002800C).
  int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) override;
  int32_t KO_MPI_OvraFree(void* devPtr) override;

  // Agent kernel launches on a stream of their own: 0 or 0xA0028010.
  uint32_t SysInit() const;
  uint32_t SysExit() const;

  // A transport or device code of a request made for module `mod`: vision
  // and video decode get their module's code with that errno; any other
  // module is refused with 0xA0028003 (logged, EN0001).
  uint32_t WrapperError(koMOD_ID_E mod, int code) const;

 private:
  std::mutex sysMutex_;
  std::array<uint32_t, 1124> devInitCount_{};
};

}  // namespace ovra
