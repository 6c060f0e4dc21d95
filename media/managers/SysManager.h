// SysManager: the system module of chip types 5, 7 and 8 (both run modes).
//
// It starts and stops the media service per device, counted: the first
// successful start of a device initialises the encode, decode and vision
// modules of that device, in that order, and starts the device's task
// engine; the exit that brings the count back to 0 stops the engine. It owns
// the system proxy (host run mode) or the on-device adapter wrapper (device
// run mode) and lets it run its own counted start and stop inside
// KO_MPI_SYS_Init and KO_MPI_SYS_Exit; event-poll and binding calls go to
// that delegate unchanged. It also allocates and frees device media memory
// through the runtime and checks and routes channel colour-conversion
// matrices (decode channels to the delegate, vision channels to the vision
// manager). The module interfaces are those the exports use
// (ExportModules.h).
//
// A start that fails after the delegate's start succeeded undoes that start
// (one delegate exit, outside the manager's mutex), so that the agent and
// the channel of a device never stay up for a start the caller saw fail.
//
// Thread-safe: sysMutex_ serialises every start and exit of all devices; it
// is taken before the module initialisations' locks, the engine's device
// lock and, at exit, the delegate's mutex. The delegate's own start runs
// before sysMutex_ is taken. Memory, matrix, binding and event-poll calls
// take no lock of the manager's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/PlatformInfo.h"
#include "interfaces/ovra_sys_wrapper.h"

namespace ovra {

// What the manager is built over. Every member left empty takes the default
// in its comment; tests replace them with recording fakes, makers that
// answer nothing, or makers that throw.
struct SysManagerSeams {
  // The delegate: the system proxy in run mode 1, the adapter wrapper in run
  // mode 0, none otherwise. A throw leaves the manager without a delegate.
  std::function<std::shared_ptr<ISysWrapper>()> makeSysWrapper;
  // The device's task engine: WexaEngine's Start and Stop.
  std::function<bool(int32_t)> startEngine;
  std::function<void(int32_t)> stopEngine;
};

class SysManager : public ISysWrapper {
 public:
  SysManager();
  explicit SysManager(SysManagerSeams seams);
  ~SysManager() override;

  // Device memory through the runtime, on the calling thread's current
  // device (devId only names it in the failure line). The caller owns the
  // block until ko_mpi_ovra_free.
  int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t ko_mpi_ovra_free(void* devPtr) override;
  int32_t ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                        ko_csc_coefficient* cscCoefficient) override;
  int32_t ko_mpi_sys_get_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix* cscMatrix,
                                        ko_csc_coefficient* cscCoefficient) override;
  int32_t ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  int32_t ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) override;
  // The manager's counted start alone: neither the agent nor the channel.
  int32_t ko_mpi_sys_init_for_tvl() override;
  // The delegate's start, then the manager's counted start.
  int32_t KO_MPI_SYS_Init() override;
  // The manager's count down (the engine stops at 0), then on every call the
  // delegate's exit, whose result is the answer.
  int32_t KO_MPI_SYS_Exit() override;
  // No work on these chip types: 0, arguments untouched.
  int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) override;
  int32_t KO_MPI_OvraFree(void* devPtr) override;
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) override;
  int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) override;
  int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents, int32_t timeoutMs,
                               int32_t* eventCount) override;
  int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) override;

  // The counted start of the current device shared by the two starts.
  int32_t SysInit();
  // One module's initialisation of `devId` through its interface.
  int32_t SysInitForVenc(int32_t devId);
  int32_t SysInitForVdec(int32_t devId);
  int32_t SysInitForVpc(int32_t devId);
  // 0, or 0xA0028003 for a channel outside the module's range.
  int32_t CheckValidChnId(ko_mod_id modId, int32_t chn) const;

 private:
  void Init(const std::function<std::shared_ptr<ISysWrapper>()>& makeSysWrapper);
  // The delegate, or null after the missing-delegate refusal.
  ISysWrapper* Delegate(const char* func, int line) const;
  // A forwarded call: the delegate's result, logged as `failText` when it
  // is not 0.
  template <typename Call>
  int32_t Forward(const char* failText, const char* func, int line, Call&& call);
  // A checked matrix call: decode channels to the delegate, vision channels
  // to the vision manager.
  template <typename Decode, typename Vision>
  int32_t RouteCsc(uint32_t mod, const char* func, int line, Decode&& decode, Vision&& vision);

  std::shared_ptr<ISysWrapper> sysWrapper_;
  std::mutex sysMutex_;
  uint32_t sysInitCount_[kMaxDeviceCount] = {};
  std::function<bool(int32_t)> startEngine_;
  std::function<void(int32_t)> stopEngine_;
};

}  // namespace ovra
