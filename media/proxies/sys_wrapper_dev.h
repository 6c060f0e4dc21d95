// SysWrapperDev: the system interface on the device itself (run mode 0), over
// the on-device adapter library (adapter_wrapper_dev.h): start and stop,
// device media memory, the event poll, channel colour matrices, channel
// binding and the chip sub-type. Each operation goes, unchecked, to one
// adapter function (both legacy allocations to "KoMpiOvraMalloc", the flag
// dropped): a missing function answers 0xA0028008 after its error line, a
// failed device-id hook 0xA0028015 after "Ovra Set DeviceId fail";
// KO_MPI_SYS_Init runs no hook. The new-style allocation pair answers 0
// without work; the other new-style operations keep the interface default.
//
// Thread-safe: the function pointers are bound by the constructor and only
// read afterwards; no lock, no other state. The destructor releases nothing.
#pragma once

#include <cstdint>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_sys_wrapper.h"

namespace ovra {

class SysWrapperDev : public ISysWrapper {
 public:
  SysWrapperDev();
  ~SysWrapperDev() override = default;

  int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t ko_mpi_ovra_free(void* devPtr) override;
  int32_t ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  int32_t ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  int32_t KO_MPI_SYS_Init() override;
  int32_t KO_MPI_SYS_Exit() override;
  int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) override;
  int32_t KO_MPI_OvraFree(void* devPtr) override;
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) override;
  int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) override;
  int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents, int32_t timeoutMs,
                               int32_t* eventCount) override;
  int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) override;
  int32_t KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E cscMatrix,
                                     koCSC_COEFFICIENT_S* cscCoefficient) override;
  int32_t KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E* cscMatrix,
                                     koCSC_COEFFICIENT_S* cscCoefficient) override;
  int32_t KO_MPI_SYS_GetChipType(uint32_t* chipType) override;

 private:
  using Row = adapter::Row<SysWrapperDev>;
  // The adapter functions in binding order (sys_wrapper_dev.cpp).
  static const Row kRows[];

  void LoadFunctions();

  // In binding order.
  int32_t (*sysInitFunPtr_)() = nullptr;
  int32_t (*sysExitFunPtr_)() = nullptr;
  int32_t (*sysOvraMallocFunPtr_)(uint32_t, void**, uint64_t) = nullptr;
  int32_t (*sysOvraFreeFunPtr_)(void*) = nullptr;
  int32_t (*sysCreateEpollPtr_)(int32_t, int32_t*) = nullptr;
  int32_t (*sysCtlEpollPtr_)(int32_t, int32_t, int32_t, koOVRA_EPOLL_EVENT_S*) = nullptr;
  int32_t (*sysWaitEpollPtr_)(int32_t, koOVRA_EPOLL_EVENT_S*, int32_t, int32_t, int32_t*) = nullptr;
  int32_t (*sysCloseEpollPtr_)(int32_t) = nullptr;
  int32_t (*sysSetChnCscMatrixFunPtr_)(koMOD_ID_E, int32_t, koCSC_MATRIX_E, koCSC_COEFFICIENT_S*) = nullptr;
  int32_t (*sysGetChnCscMatrixFunPtr_)(koMOD_ID_E, int32_t, koCSC_MATRIX_E*, koCSC_COEFFICIENT_S*) = nullptr;
  int32_t (*sysGetChipTypeFunPtr_)(uint32_t*) = nullptr;
  int32_t (*sysBindFunPtr_)(const ko_mpp_chn*, const ko_mpp_chn*) = nullptr;
  int32_t (*sysUnBindFunPtr_)(const ko_mpp_chn*, const ko_mpp_chn*) = nullptr;
};

}  // namespace ovra
