// SysWrapperHdc: the system proxy over the host-device channel (chip types 2
// and 4 in host run mode, and the delegate of the system manager in host run
// mode). It owns the life of the media agent of each device: the first
// KO_MPI_SYS_Init of a device launches the agent's start kernel and then
// connects the device's channel; the last KO_MPI_SYS_Exit disconnects it and
// launches the exit kernel. It also takes device media memory straight from
// the driver.
//
// The colour-conversion matrix of a decode or vision channel lives on the
// device: the matrix operations carry it there and back (messages 5001 and
// 5002, waited on without limit). The event-poll operations check their
// arguments and drive the library's event poll and descriptor table
// (base/ovra_epoll.h, base/ovra_files.h); nothing of them goes to the device.
//
// Thread-safe: inits and exits of all devices are serialised by one mutex
// (lock order: this mutex, then the transport's device mutex); the memory,
// matrix and event-poll operations take no lock of the proxy.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_wrapper_hdc_base.h"
#include "interfaces/ovra_sys_wrapper.h"

namespace ovra {

// The device kernel library that holds the agent's start and exit kernels.
extern const char* const kAgentKernelLib;

class SysWrapperHdc : public ISysWrapper, public OvraWrapperHdcBase {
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

  // A new event poll: its descriptor (the lowest free one) is written to
  // *epollFd, also when the table refused it (then negative, 0xA002800C).
  // The size must be at least 1 and is not used otherwise.
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) override;
  // op 1 adds the channel descriptor `fd` with the event's mask and user
  // value, 2 modifies, 3 removes (the event may then be null); the poll's
  // result is returned unchanged.
  int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) override;
  // Up to `maxEvents` ready channels into `events`, their number into
  // *eventCount; time-out -1 waits without limit, 0 not at all. 0 also when
  // the time passed with nothing ready.
  int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents, int32_t timeoutMs,
                               int32_t* eventCount) override;
  // Closes a poll's descriptor; the poll goes when the last wait on it ends.
  // A channel's descriptor is refused (0xA0028003) and stays open.
  int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) override;

  // The channel matrix of (module, channel) on the current device. The
  // coefficients are required for matrix 100 (user coefficients) only.
  int32_t KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E cscMatrix,
                                     koCSC_COEFFICIENT_S* cscCoefficient) override;
  // Both outputs are required. A reply of 4 to 195 bytes leaves the matrix
  // written and the coefficients untouched (errno 17).
  int32_t KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E* cscMatrix,
                                     koCSC_COEFFICIENT_S* cscCoefficient) override;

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
