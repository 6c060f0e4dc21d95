/*
 * Counts starts and exits per device and passes system calls on to a delegate picked by run mode.
 * A full start runs the delegate's start first and then SysInit, which under sysMutex_ brings up
 * the modules and the engine if the device's count is 0; an exit lowers the count, stops the
 * engine at 0 and then calls the delegate's exit. Binding and event-poll calls share Forward,
 * which adds the missing-delegate refusal and the failure line. Matrix calls are checked in a
 * fixed order before RouteCsc picks the delegate or the vision module. Memory calls use neither
 * the delegate nor the count.
 */
#include "managers/SysManager.h"

#include <cstring>
#include <utility>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "engine/Runtime.h"
#include "engine/WexaEngine.h"
#include "managers/ExportModules.h"
#include "managers/ManagerRefusal.h"
#include "proxies/sys_wrapper_dev.h"
#include "proxies/sys_wrapper_hdc.h"
#include "taven/runtime.h"

namespace ovra {

namespace {

constexpr const char* kCheckTag = "VPC";  // the missing-delegate line
constexpr const char* kMemTag = "OVRA";   // the memory refusals
// The built-in matrices are 0 to 5; the only other accepted number is kCscMatrixUser, which needs
// the caller's own coefficients.
constexpr uint32_t kCscMatrixMax = 5;
constexpr uint32_t kCscMatrixUser = 100;

// The calling thread's current device: 0 when the runtime names none (its
// status is not looked at), -1 after the out-of-range line above 1123.
int32_t CurrentDevice(const log::CallSite& site) {
  int32_t devId = 0;
  (void)rtGetDevice(&devId);
  // The unsigned cast lets one comparison catch negative ids too: -1 becomes 4294967295. Callers
  // index sysInitCount_ with the result, so they have to test for a negative answer first.
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    OVRA_TLOGE_AT(site, "WRAP", "deviceId out range :%d", devId);
    return -1;
  }
  return devId;
}

// A run mode other than these two yields null. The manager is still constructed then, and calls
// that need the delegate answer ERR_SYS_NULL_PTR.
std::shared_ptr<ISysWrapper> MakeDefaultSysWrapper() {
  switch (PlatformInfo::Instance().GetRunMode()) {
    case kRunModeHost:
      return std::make_shared<SysWrapperHdc>();
    case kRunModeDevice:
      return std::make_shared<SysWrapperDev>();
    default:
      return nullptr;
  }
}

// Op is a template argument, so the captureless lambdas of the table below need no stored state. A
// missing wrapper is reported through *present, because the 0 returned for it looks the same as a
// successful initialisation.
template <typename Wrapper, int32_t (Wrapper::*Op)(int32_t)>
int32_t RunModuleInit(Wrapper* wrapper, int32_t devId, bool* present) {
  *present = wrapper != nullptr;
  return wrapper == nullptr ? 0 : (wrapper->*Op)(devId);
}

// One module's share of a device's first start (a family that keeps the
// interface's InitVenc, InitVdec or InitVpc succeeds).
struct ModuleInitRow {
  const char* nullText;
  const char* failText;
  // Returned both for a missing wrapper and for a failed initialisation; the module's own error
  // code is not passed on.
  uint32_t code;
  int32_t (*init)(int32_t devId, bool* present);
};

// Rows are picked by ModuleIndex, so the order here and the enumerators below have to change
// together. The Export functions are called inside the lambdas, so a wrapper is looked up at each
// initialisation and not when the table is set up.
const ModuleInitRow kModuleInits[] = {
    {"venc wrapper is null", "venc init fail.", ERR_VENC_SYS_ERROR,
     [](int32_t devId, bool* present) {
       return RunModuleInit<IVencWrapper, &IVencWrapper::InitVenc>(ExportVencWrapper(), devId, present);
     }},
    {"vdec wrapper is null", "vdec init fail.\n", ERR_VDEC_SYS_ERROR,
     [](int32_t devId, bool* present) {
       return RunModuleInit<IVdecWrapper, &IVdecWrapper::InitVdec>(ExportVdecWrapper(), devId, present);
     }},
    {"vpc wrapper is null", "vpc init fail.", ERR_VPC_SYS_ERROR,
     [](int32_t devId, bool* present) {
       return RunModuleInit<IVpcWrapper, &IVpcWrapper::InitVpc>(ExportVpcWrapper(), devId, present);
     }},
};
enum ModuleIndex { kVencInit = 0, kVdecInit = 1, kVpcInit = 2 };

// 0, or the row's code after its error line.
int32_t InitModule(const ModuleInitRow& row, int32_t devId, const log::CallSite& site) {
  bool present = false;
  const int32_t ret = row.init(devId, &present);
  // Tested before ret, which is 0 for a missing wrapper and would otherwise pass as success.
  if (!present) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", row.nullText);
    return static_cast<int32_t>(row.code);
  }
  if (ret != 0) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", row.failText);
    return static_cast<int32_t>(row.code);
  }
  return 0;
}

// The forwarded calls and their failure lines.
constexpr const char* kBindFail = "sys bind fail";
constexpr const char* kUnbindFail = "sys unbind fail";
constexpr const char* kCreateEpollFail = "KO MPI SYS CreateEpoll fail.\n";
constexpr const char* kCtlEpollFail = "KO MPI SYS CtlEpoll fail.\n";
constexpr const char* kWaitEpollFail = "KO MPI SYS WaitEpoll fail.\n";
constexpr const char* kCloseEpollFail = "KO MPI SYS CloseEpoll fail.\n";

}  // namespace

SysManager::SysManager() : SysManager(SysManagerSeams{}) {}

SysManager::SysManager(SysManagerSeams seams)
    : startEngine_(std::move(seams.startEngine)), stopEngine_(std::move(seams.stopEngine)) {
  // An empty seam is replaced here, so SysInit and KO_MPI_SYS_Exit can call both functions without
  // testing them. The engine instance is fetched at each call and not at construction.
  if (!startEngine_) startEngine_ = [](int32_t devId) { return Ovra::WexaEngine::Instance()->Start(devId); };
  if (!stopEngine_) stopEngine_ = [](int32_t devId) { Ovra::WexaEngine::Instance()->Stop(devId); };
  Init(seams.makeSysWrapper ? seams.makeSysWrapper : MakeDefaultSysWrapper);
}

// Drops the manager's share of the delegate. No delegate exit is called and no engine is stopped
// here; both happen in KO_MPI_SYS_Exit.
SysManager::~SysManager() { sysWrapper_.reset(); }

void SysManager::Init(const std::function<std::shared_ptr<ISysWrapper>()>& makeSysWrapper) {
  try {
    // A maker that returns null ends like one that throws: sysWrapper_ is empty and construction
    // still succeeds.
    sysWrapper_ = makeSysWrapper();
  } catch (...) {
    // Dropped without a line: the operations that need it refuse.
    sysWrapper_.reset();
  }
}

// func and line come from the public operation, so the refusal names that operation and not this
// helper. The pointer is borrowed: sysWrapper_ is set during construction and released in the
// destructor, so it stays valid for a call without a lock.
ISysWrapper* SysManager::Delegate(const char* func, int line) const {
  if (sysWrapper_ == nullptr) {
    (void)RefuseMissingMember(log::CallSite{__FILE__, line, func}, kCheckTag, "sysWrapper_", ERR_SYS_NULL_PTR);
  }
  return sysWrapper_.get();
}

template <typename Call>
int32_t SysManager::Forward(const char* failText, const char* func, int line, Call&& call) {
  // The callable runs before Forward returns, so the lambdas passed in can capture their arguments
  // by reference. Without a delegate the callable is not run and failText is not logged.
  ISysWrapper* delegate = Delegate(func, line);
  if (delegate == nullptr) return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  const int32_t ret = call(*delegate);
  // Any non-zero result counts as a failure, positive ones included, and is returned unchanged.
  // The extra parentheses keep the commas in the braced CallSite from splitting the macro's
  // arguments.
  if (ret != 0) OVRA_TLOGE_AT((log::CallSite{__FILE__, line, func}), "WRAP", "%s", failText);
  return ret;
}

// This and the two methods below share one signature so that SysInit can hold them in its step
// table. They take no lock themselves; SysInit calls them with sysMutex_ held.
int32_t SysManager::SysInitForVenc(int32_t devId) {
  return InitModule(kModuleInits[kVencInit], devId, OVRA_CALL_SITE);
}

int32_t SysManager::SysInitForVdec(int32_t devId) {
  return InitModule(kModuleInits[kVdecInit], devId, OVRA_CALL_SITE);
}

int32_t SysManager::SysInitForVpc(int32_t devId) { return InitModule(kModuleInits[kVpcInit], devId, OVRA_CALL_SITE); }

int32_t SysManager::SysInit() {
  const int32_t devId = CurrentDevice(OVRA_CALL_SITE);
  // Has to come before the count is touched, since -1 would index outside sysInitCount_.
  if (devId < 0) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  // Held until the return, so a second thread starting the same device waits until the modules and
  // the engine are up, or until the attempt has failed and it can try for itself.
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = sysInitCount_[devId];
  if (count != 0) {
    // A repeated start only counts: three starts give 1, 2, 3, and it takes three exits before the
    // engine stops.
    ++count;
    OVRA_LOGI("sys already inited, devid = %d count = %u", devId, count);
    return 0;
  }
  // Modules initialised before a failing step stay initialised: each
  // initialisation accepts a device it has seen before.
  using Step = int32_t (SysManager::*)(int32_t);
  struct InitStep {
    Step step;
    const char* module;  // as the failure line names it
  };
  // Steps run in this order and the first failure ends the start, so the vision module is not
  // initialised when the decoder fails.
  static constexpr InitStep kSteps[] = {
      {&SysManager::SysInitForVenc, "venc"},
      {&SysManager::SysInitForVdec, "vdec"},
      {&SysManager::SysInitForVpc, "vpc"},
  };
  for (const InitStep& step : kSteps) {
    const int32_t ret = (this->*step.step)(devId);
    // Returning here leaves the count at 0, so the next start runs the steps again from the first
    // one.
    if (ret != 0) {
      OVRA_LOGE("device %d sys init for %s fail.", devId, step.module);
      return ret;
    }
  }
  if (!startEngine_(devId)) {
    OVRA_LOGE("WexaEngine start device[%d] failed.", devId);
    return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  }
  // Set only after the modules and the engine have succeeded. A non-zero count therefore means
  // that the device is fully started, which the early return above relies on.
  count = 1;
  OVRA_LOGI("sys init, devid = %d.", devId);
  return 0;
}

int32_t SysManager::KO_MPI_SYS_Init() {
  ISysWrapper* delegate = Delegate(__func__, __LINE__);
  if (delegate == nullptr) return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  // The delegate's own counted start runs outside sysMutex_.
  int32_t ret = delegate->KO_MPI_SYS_Init();
  // Nothing needs undoing here: the delegate refused its own start and the manager's count has not
  // been touched.
  if (ret != 0) {
    OVRA_LOGE("KO MPI SYS Init fail.");
    return ret;
  }
  ret = SysInit();
  if (ret != 0) {
    OVRA_LOGE("sys init fail.");
    // The caller sees a failed start: the delegate's start is undone, so
    // its count matches the manager's and the agent does not stay up.
    (void)delegate->KO_MPI_SYS_Exit();
    // The code from SysInit is the one returned. The result of the undoing exit is dropped, so it
    // cannot hide the cause.
    return ret;
  }
  OVRA_LOGI("sys init success.");
  return 0;
}

// Raises the same per-device count as KO_MPI_SYS_Init, so either kind of start keeps the engine
// running. It works without a delegate, because SysInit does not use one.
int32_t SysManager::ko_mpi_sys_init_for_tvl() {
  const int32_t ret = SysInit();
  if (ret != 0) {
    OVRA_LOGE("ko mpi sys init for tvl fail.");
    return ret;
  }
  OVRA_LOGI("sys init for tvl success.");
  return 0;
}

int32_t SysManager::KO_MPI_SYS_Exit() {
  const int32_t devId = CurrentDevice(OVRA_CALL_SITE);
  // With an unusable device id neither the count nor the delegate is touched.
  if (devId < 0) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = sysInitCount_[devId];
  // The test for 0 keeps an extra exit from wrapping the unsigned count to 4294967295. From 2 the
  // count drops to 1 and the engine runs on; from 1 it drops to 0 and the engine stops; at 0 it
  // stays and only the delegate's exit below runs.
  if (count != 0 && --count == 0) {
    stopEngine_(devId);
    OVRA_LOGI("sys exit, devid = %d", devId);
  }
  // On every exit, under sysMutex_: the engine stops before the channel goes.
  ISysWrapper* delegate = Delegate(__func__, __LINE__);
  // By now the count has been lowered and the engine possibly stopped, so this refusal does not
  // mean that nothing happened.
  if (delegate == nullptr) return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  return delegate->KO_MPI_SYS_Exit();
}

int32_t SysManager::ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) {
  if (devPtr == nullptr) {
    return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kMemTag, "devPtr", ERR_SYS_NULL_PTR));
  }
  // Refused before the runtime is asked, so an empty request has its own error and is not reported
  // as lack of memory.
  if (size == 0) {
    return static_cast<int32_t>(RefuseValue(OVRA_CALL_SITE, kMemTag, "0", "size", ERR_SYS_ILLEGAL_PARAM, "%s",
                                            "size must be greater than 0"));
  }
  // The runtime allocates on the calling thread's current device.
  if (Ovra::Runtime::MallocDevMem(devPtr, size) != 0) {
    OVRA_LOGE("malloc ovra device %u mem failed.", devId);
    // Every runtime failure becomes this one code; the runtime's own status is not passed on.
    return static_cast<int32_t>(ERR_SYS_NOMEM);
  }
  return 0;
}

int32_t SysManager::ko_mpi_ovra_free(void* devPtr) {
  if (devPtr == nullptr) {
    return static_cast<int32_t>(RefuseNull(OVRA_CALL_SITE, kMemTag, "devPtr", ERR_SYS_NULL_PTR));
  }
  void* local = devPtr;  // the caller's pointer is left as it is
  if (Ovra::Runtime::FreeDevMem(local) != 0) {
    OVRA_LOGE("ovra free failed.");
    // The runtime's status is replaced here as well: a pointer it refuses to free is reported as
    // an illegal parameter.
    return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
  }
  return 0;
}

int32_t SysManager::CheckValidChnId(ko_mod_id modId, int32_t chn) const {
  const uint32_t chip = PlatformInfo::Instance().GetChipType();
  const bool pellV2 = chip == kChipPellV2A || chip == kChipPellV2B;
  // Only the vision module on chips other than the two Pell V2 types gets channels 0 to 255; every
  // other combination gets 0 to 127. Channel 200 passes for KO_ID_VPC on such a chip, but fails
  // for KO_ID_VDEC there and for both modules on Pell V2.
  const uint32_t upper = (!pellV2 && static_cast<uint32_t>(modId) == KO_ID_VPC) ? 255u : 127u;
  // The cast makes a negative channel a huge number, so it fails the same comparison.
  if (static_cast<uint32_t>(chn) > upper) {
    OVRA_LOGE("chn[%d] is invalid, it shoule be in [0, %d]!", chn, static_cast<int32_t>(upper));
    return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
  }
  return 0;
}

namespace {

// Step 1 of both matrix calls: 0, or 0xA0028003 for a module that has no
// channel matrices.
int32_t CheckCscModule(uint32_t modId, const log::CallSite& site) {
  // Has to run before RouteCsc, which treats everything that is not KO_ID_VDEC as the vision
  // module.
  if (modId == KO_ID_VDEC || modId == KO_ID_VPC) return 0;
  OVRA_TLOGE_AT(site, "WRAP", "set mode = %d failed, it should be %d or %d.", static_cast<int32_t>(modId),
                static_cast<int32_t>(KO_ID_VPC), static_cast<int32_t>(KO_ID_VDEC));
  return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
}

}  // namespace

template <typename Decode, typename Vision>
int32_t SysManager::RouteCsc(uint32_t mod, const char* func, int line, Decode&& decode, Vision&& vision) {
  if (mod == KO_ID_VDEC) {
    // Only the decode route needs the delegate; vision matrices still work when sysWrapper_ is
    // empty.
    ISysWrapper* delegate = Delegate(func, line);
    return delegate == nullptr ? static_cast<int32_t>(ERR_SYS_NULL_PTR) : decode(*delegate);
  }
  IVpcWrapper* vpc = ExportVpcWrapper();
  if (vpc == nullptr) {
    OVRA_TLOGE_AT((log::CallSite{__FILE__, line, func}), "WRAP", "vpc wrapper is null");
    return static_cast<int32_t>(ERR_VPC_NULL_PTR);
  }
  return vision(*vpc);
}

int32_t SysManager::ko_mpi_sys_set_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix cscMatrix,
                                                  ko_csc_coefficient* cscCoefficient) {
  const uint32_t mod = static_cast<uint32_t>(modId);
  int32_t ret = CheckCscModule(mod, OVRA_CALL_SITE);
  if (ret != 0) return ret;
  const uint32_t matrix = static_cast<uint32_t>(cscMatrix);
  // Accepts 0 to 5 and 100; 6, 99 and 101 are refused. A negative enumeration value has become a
  // large unsigned number and is refused too.
  if (matrix > kCscMatrixMax && matrix != kCscMatrixUser) {
    OVRA_LOGE("csc matrix only support [%d, %d] and %d, now csc matrix is %d", 0, static_cast<int32_t>(kCscMatrixMax),
              static_cast<int32_t>(kCscMatrixUser), static_cast<int32_t>(matrix));
    return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
  }
  // Coefficients are required for the user matrix only. With matrices 0 to 5 a null pointer is
  // accepted and passed on as it is.
  if (matrix == kCscMatrixUser && cscCoefficient == nullptr) {
    OVRA_LOGE("when use user csc matrix, user_csc_coefficient should not be null!");
    return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  }
  ret = CheckValidChnId(modId, chn);
  if (ret != 0) return ret;
  return RouteCsc(
      mod, __func__, __LINE__,
      [&](ISysWrapper& d) {
        return d.KO_MPI_SYS_SetChnCscMatrix(static_cast<koMOD_ID_E>(mod), chn, static_cast<koCSC_MATRIX_E>(matrix),
                                            reinterpret_cast<koCSC_COEFFICIENT_S*>(cscCoefficient));
      },
      [&](IVpcWrapper& vpc) { return vpc.vpc_set_chn_csc_matrix(chn, cscMatrix, cscCoefficient); });
}

int32_t SysManager::ko_mpi_sys_get_chn_csc_matrix(ko_mod_id modId, int32_t chn, ko_csc_matrix* cscMatrix,
                                                  ko_csc_coefficient* cscCoefficient) {
  const uint32_t mod = static_cast<uint32_t>(modId);
  int32_t ret = CheckCscModule(mod, OVRA_CALL_SITE);
  if (ret != 0) return ret;
  // Both outputs are required whichever module is asked, since the vision route below dereferences
  // both pointers.
  if (cscMatrix == nullptr) {
    OVRA_LOGE("csc matrix should not be null!");
    return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  }
  if (cscCoefficient == nullptr) {
    OVRA_LOGE("csc coefficient should not be null!");
    return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  }
  ret = CheckValidChnId(modId, chn);
  if (ret != 0) return ret;
  return RouteCsc(
      mod, __func__, __LINE__,
      [&](ISysWrapper& d) {
        // The two matrix enumerations are distinct types of one size: the
        // delegate writes one of its own type, copied to the caller's bit
        // for bit. The coefficient records share one layout and pass as
        // they are.
        koCSC_MATRIX_E matrix{};
        // Loading the caller's value first means that a delegate which fails without writing
        // leaves *cscMatrix as it was, because the copy back below runs for every result.
        std::memcpy(&matrix, cscMatrix, sizeof(matrix));
        const int32_t got = d.KO_MPI_SYS_GetChnCscMatrix(static_cast<koMOD_ID_E>(mod), chn, &matrix,
                                                         reinterpret_cast<koCSC_COEFFICIENT_S*>(cscCoefficient));
        std::memcpy(cscMatrix, &matrix, sizeof(matrix));
        return got;
      },
      [&](IVpcWrapper& vpc) { return vpc.vpc_get_chn_csc_matrix(chn, *cscMatrix, *cscCoefficient); });
}

int32_t SysManager::ko_mpi_sys_bind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  // Both pointers reach the delegate as given, null included; any check of them is the delegate's.
  return Forward(kBindFail, __func__, __LINE__, [&](ISysWrapper& d) { return d.ko_mpi_sys_bind(srcChn, destChn); });
}

int32_t SysManager::ko_mpi_sys_unbind(const ko_mpp_chn* srcChn, const ko_mpp_chn* destChn) {
  return Forward(kUnbindFail, __func__, __LINE__,
                 [&](ISysWrapper& d) { return d.ko_mpi_sys_unbind(srcChn, destChn); });
}

int32_t SysManager::KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) {
  return Forward(kCreateEpollFail, __func__, __LINE__,
                 [&](ISysWrapper& d) { return d.KO_MPI_SYS_CreateEpoll(size, epollFd); });
}

int32_t SysManager::KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) {
  return Forward(kCtlEpollFail, __func__, __LINE__,
                 [&](ISysWrapper& d) { return d.KO_MPI_SYS_CtlEpoll(epollFd, op, fd, event); });
}

int32_t SysManager::KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                         int32_t timeoutMs, int32_t* eventCount) {
  // Forward logs every non-zero return as a failure, so the number of events has to travel through
  // eventCount and not through the return value.
  return Forward(kWaitEpollFail, __func__, __LINE__, [&](ISysWrapper& d) {
    return d.KO_MPI_SYS_WaitEpoll(epollFd, events, maxEvents, timeoutMs, eventCount);
  });
}

int32_t SysManager::KO_MPI_SYS_CloseEpoll(int32_t epollFd) {
  return Forward(kCloseEpollFail, __func__, __LINE__, [&](ISysWrapper& d) { return d.KO_MPI_SYS_CloseEpoll(epollFd); });
}

// A 0 from these calls does not mean that a block exists: *devPtr is not written.
// ko_mpi_ovra_malloc is the call that allocates.
int32_t SysManager::KO_MPI_OvraMalloc(uint32_t, void**, uint64_t) { return 0; }
int32_t SysManager::KO_MPI_OvraMalloc_With_Flag(uint32_t, void**, uint64_t, uint64_t) { return 0; }
int32_t SysManager::KO_MPI_OvraFree(void*) { return 0; }

}  // namespace ovra
