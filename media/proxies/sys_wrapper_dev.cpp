/*
 * Passes system calls made on the device to the adapter library, through pointers that the
 * constructor binds from one table. A call selects its row by enum value and gives the forwarding
 * helper that row, its own pointer and the caller's arguments; the row supplies the error text and
 * says whether the device-id hook runs. No start count, lock or descriptor table is kept here, so
 * repeated starts, sizes and poll descriptors are left to the adapter. The two legacy allocations
 * share a row, and the new-style pair uses none.
 */
#include "sys_wrapper_dev.h"

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of SysWrapperDev::kRows.
enum SysRow : size_t {
  kInit,
  kExit,
  kMalloc,
  kFree,
  kCreateEpoll,
  kCtlEpoll,
  kWaitEpoll,
  kCloseEpoll,
  kSetChnCscMatrix,
  kGetChnCscMatrix,
  kGetChipType,
  kBind,
  kUnBind,
  // The number of rows, 13 here, as long as it stays last.
  kSysRows
};

// The answer for a missing function comes first, then the one for a failed device-id hook. Unlike
// in the region wrapper the second can occur, since 12 of the 13 rows ask for the hook.
constexpr adapter::Answers kAnswers = {ERR_SYS_NOT_SUPPORT, ERR_SYS_SYS_ERROR, false};

}  // namespace

// The order must match SysRow, and here it affects more than the logged text: if the first two
// rows changed places, KO_MPI_SYS_Init would pick up the exit row and run the device-id hook.
const SysWrapperDev::Row SysWrapperDev::kRows[] = {
    // Start-up reaches the adapter before it is told any device.
    {"KoMpiSysInit", &Store<&SysWrapperDev::sysInitFunPtr_>, "sysInitFunPtr_ is null", false},
    {"KoMpiSysExit", &Store<&SysWrapperDev::sysExitFunPtr_>, "sysExitFunPtr_ is null", true},
    {"KoMpiOvraMalloc", &Store<&SysWrapperDev::sysOvraMallocFunPtr_>, "sysOvraMallocFunPtr_ is null", true},
    {"KoMpiOvraFree", &Store<&SysWrapperDev::sysOvraFreeFunPtr_>, "sysOvraFreeFunPtr_ is null", true},
    {"KoMpiSysCreateEpoll", &Store<&SysWrapperDev::sysCreateEpollPtr_>, "sysCreateEpollPtr_ is null", true},
    {"KoMpiSysCtlEpoll", &Store<&SysWrapperDev::sysCtlEpollPtr_>, "sysCtlEpollPtr_ is null", true},
    {"KoMpiSysWaitEpoll", &Store<&SysWrapperDev::sysWaitEpollPtr_>, "sysWaitEpollPtr_ is null", true},
    {"KoMpiSysCloseEpoll", &Store<&SysWrapperDev::sysCloseEpollPtr_>, "sysCloseEpollPtr_ is null", true},
    {"KoMpiSysSetChnCscMatrix", &Store<&SysWrapperDev::sysSetChnCscMatrixFunPtr_>, "sysSetChnCscMatrixFunPtr_ is null",
     true},
    {"KoMpiSysGetChnCscMatrix", &Store<&SysWrapperDev::sysGetChnCscMatrixFunPtr_>, "sysGetChnCscMatrixFunPtr_ is null",
     true},
    {"KoMpiSysGetChipType", &Store<&SysWrapperDev::sysGetChipTypeFunPtr_>, "ko_mpi_sys_get_chip_type is not support",
     true},
    {"KoMpiSysBind", &Store<&SysWrapperDev::sysBindFunPtr_>, "sysBindFunPtr_ is null", true},
    {"KoMpiSysUnBind", &Store<&SysWrapperDev::sysUnBindFunPtr_>, "sysUnBindFunPtr_ is null", true},
};

SysWrapperDev::SysWrapperDev() { LoadFunctions(); }

void SysWrapperDev::LoadFunctions() {
  // Catches a row or enum name added without its counterpart, but not a wrong order.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kSysRows, "one row per symbol");
  adapter::BindAdapter(*this, kRows, {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "SysLoadFunc"}, "sys", false});
}

// The C API reaches device memory through the legacy pair on the chip types
// that use this wrapper; the new-style pair does nothing.
int32_t SysWrapperDev::ko_mpi_ovra_malloc(uint32_t, void**, uint64_t) { return 0; }

// Nothing is released, whatever the pointer: ko_mpi_ovra_malloc hands out no memory and leaves
// *devPtr as it was. Memory from KO_MPI_OvraMalloc has to go to KO_MPI_OvraFree; given to this
// method it stays allocated although the answer is 0.
int32_t SysWrapperDev::ko_mpi_ovra_free(void*) { return 0; }

int32_t SysWrapperDev::ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kBind], sysBindFunPtr_, srcChn, destChn);
}

// Bind and unbind pointers have the same type, so exchanging them would compile and reverse the
// operation.
int32_t SysWrapperDev::ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kUnBind], sysUnBindFunPtr_, srcChn, destChn);
}

// Each call is forwarded. SysWrapperHdc instead counts starts per device and does the work only
// for the first.
int32_t SysWrapperDev::KO_MPI_SYS_Init() {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kInit], sysInitFunPtr_);
}

int32_t SysWrapperDev::KO_MPI_SYS_Exit() {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kExit], sysExitFunPtr_);
}

// devId is passed on as given, whereas SysWrapperHdc allocates on the thread's current device. A
// null devPtr or a size of 0 is not refused here either, but forwarded.
int32_t SysWrapperDev::KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kMalloc], sysOvraMallocFunPtr_, devId, devPtr, size);
}

int32_t SysWrapperDev::KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t) {
  // The adapter has one allocation; the flag is not passed on.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kMalloc], sysOvraMallocFunPtr_, devId, devPtr, size);
}

int32_t SysWrapperDev::KO_MPI_OvraFree(void* devPtr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kFree], sysOvraFreeFunPtr_, devPtr);
}

// The descriptor is the adapter's own and is not entered in OvraFileRepo, which SysWrapperHdc uses
// for its polls.
int32_t SysWrapperDev::KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCreateEpoll], sysCreateEpollPtr_, size, epollFd);
}

int32_t SysWrapperDev::KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCtlEpoll], sysCtlEpollPtr_, epollFd, op, fd, event);
}

int32_t SysWrapperDev::KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                            int32_t timeoutMs, int32_t* eventCount) {
  // The return value is only the result code; the number of events has its own output, eventCount.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kWaitEpoll], sysWaitEpollPtr_, epollFd, events, maxEvents,
                          timeoutMs, eventCount);
}

int32_t SysWrapperDev::KO_MPI_SYS_CloseEpoll(int32_t epollFd) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCloseEpoll], sysCloseEpollPtr_, epollFd);
}

int32_t SysWrapperDev::KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E cscMatrix,
                                                  koCSC_COEFFICIENT_S* cscCoefficient) {
  // A null cscCoefficient is forwarded for any matrix, including CSC_MATRIX_USER, which
  // SysWrapperHdc refuses without coefficients.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetChnCscMatrix], sysSetChnCscMatrixFunPtr_, modId, chn,
                          cscMatrix, cscCoefficient);
}

int32_t SysWrapperDev::KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E* cscMatrix,
                                                  koCSC_COEFFICIENT_S* cscCoefficient) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChnCscMatrix], sysGetChnCscMatrixFunPtr_, modId, chn,
                          cscMatrix, cscCoefficient);
}

int32_t SysWrapperDev::KO_MPI_SYS_GetChipType(uint32_t* chipType) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetChipType], sysGetChipTypeFunPtr_, chipType);
}

}  // namespace ovra
