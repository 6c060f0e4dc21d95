// The system module interface: start and stop of the media service for the
// calling thread's device, device media memory, the user-space event poll,
// channel colour-conversion matrices, channel binding and the chip
// sub-type. The lower-case operations take the public ko_* records (chip
// types 5, 7 and 8); the upper-case ones take the older internal records
// (chip types 2 and 4, and start, stop and the event poll on every chip
// type).
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (the destructor takes
// the first two slots); add nothing in between and keep the order.
//
// An operation without a body must be provided by every implementation; a
// defaulted one logs "the interface <name> is not supported" and answers
// 0xA0028008 without reading its arguments. The interface keeps no state and
// is thread-safe; implementations do their own locking.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "base/ovra_noncopyable.h"
#include "ko_common.h"
#include "ko_mpi_sys.h"

namespace ovra {

class ISysWrapper : public Noncopyable {
 public:
  virtual ~ISysWrapper() = default;

  virtual int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) = 0;
  virtual int32_t ko_mpi_ovra_free(void* devPtr) = 0;
  virtual int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                                ko_csc_coefficient* cscCoefficient);
  virtual int32_t ko_mpi_sys_get_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix* cscMatrix,
                                                ko_csc_coefficient* cscCoefficient);
  virtual int32_t ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn);
  virtual int32_t ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn);
  virtual int32_t ko_mpi_sys_init_for_tvl();
  virtual int32_t KO_MPI_SYS_Init() = 0;
  virtual int32_t KO_MPI_SYS_Exit() = 0;
  virtual int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) = 0;
  virtual int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) = 0;
  virtual int32_t KO_MPI_OvraFree(void* devPtr) = 0;
  virtual int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) = 0;
  // op: 1 add, 2 modify, 3 delete.
  virtual int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) = 0;
  virtual int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                       int32_t timeoutMs, int32_t* eventCount) = 0;
  virtual int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) = 0;
  virtual int32_t KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E cscMatrix,
                                             koCSC_COEFFICIENT_S* cscCoefficient);
  virtual int32_t KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E* cscMatrix,
                                             koCSC_COEFFICIENT_S* cscCoefficient);
  virtual int32_t KO_MPI_SYS_GetChipType(uint32_t* chipType);
};

}  // namespace ovra
