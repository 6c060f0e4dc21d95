#include "proxies/sys_wrapper_hdc.h"

#include <memory>
#include <new>
#include <string>

#include "base/PlatformInfo.h"
#include "base/ovra_epoll.h"
#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "base/ovra_files.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "proxies/sys_wrapper_hdc_msg.h"
#include "taven/hal.h"
#include "taven/runtime.h"
#include "taven/tavencl.h"

namespace ovra {

const char* const kAgentKernelLib = "libmpi_ovra_kernels.so";

namespace {

constexpr int32_t kStreamPriority = 0;
constexpr uint32_t kAgentBlockDim = 1;
// Allocation slack and alignment of device media memory.
constexpr uint64_t kMemAlign = 32;
// Larger sizes wrap in the alignment.
constexpr uint64_t kMaxMallocSize = UINT64_MAX - 63;
constexpr uint64_t kPlainMemFlag = 0x2100000000700C00ull;
constexpr uint64_t kFlaggedMemFlag = 0x0600000000700C00ull;

uint64_t AllocationSize(uint64_t size) { return ((size + (kMemAlign - 1)) & ~(kMemAlign - 1)) + kMemAlign; }

// "param[%s] is nullptr" and EN0003 at `site`; the system module's code.
int32_t RefuseNullParam(const log::CallSite& site, const char* param) {
  OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr", param);
  ReportNullPointer(param);
  return static_cast<int32_t>(ERR_SYS_NULL_PTR);
}

// The current device for init and exit (0 when the runtime cannot say);
// false (logged and reported on behalf of `site`, EN9999) when it is above
// 1123.
bool CurrentSysDevice(const log::CallSite& site, int32_t* devId) {
  *devId = 0;
  (void)tvlrtGetDevice(devId);
  if (IsValidDeviceId(*devId)) return true;
  OVRA_TLOGE_REPORT_AT(site, "WRAP", "device id %d is out of range [0, %u]", *devId, kMaxDeviceId);
  return false;
}

// Launches one agent kernel on a stream of its own and waits until it has
// run: 0, or 0xA0028010 after logging and reporting the failing call on
// behalf of `site` (SysInit's or SysExit's).
uint32_t LaunchAgentKernel(const log::CallSite& site, const char* kernelName) {
  rtStream_t stream = nullptr;
  rtError_t ret = rtStreamCreate(&stream, kStreamPriority);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "rtStreamCreate failed:%d", ret);
    return ERR_SYS_SYS_NOTREADY;
  }
  const uint32_t args = 0;
  ret = rtCpuKernelLaunch(kAgentKernelLib, kernelName, kAgentBlockDim, &args, sizeof(args), nullptr, stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "rtCpuKernelLaunch failed:%d", ret);
    (void)rtStreamDestroy(stream);
    return ERR_SYS_SYS_NOTREADY;
  }
  ret = rtStreamSynchronize(stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "rtStreamSynchronize failed:%d", ret);
    (void)rtStreamDestroy(stream);
    return ERR_SYS_SYS_NOTREADY;
  }
  ret = rtStreamDestroy(stream);
  if (ret != RT_ERROR_NONE) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "rtStreamDestroy failed:%d", ret);
    return ERR_SYS_SYS_NOTREADY;
  }
  return 0;
}

enum class MallocForm { kPlain, kFlagged };

// The refusal of an allocation's arguments (0 when they pass), on behalf of
// the allocation's `site`: the plain form logs and reports, the flagged form
// only logs.
uint32_t RefuseMallocArgs(const log::CallSite& site, MallocForm form, void** devPtr, uint64_t size) {
  const bool plain = form == MallocForm::kPlain;
  if (devPtr == nullptr) {
    if (plain) {
      (void)RefuseNullParam(site, "dev_ptr");
    } else {
      OVRA_TLOGE_AT(site, "WRAP", "devPtr is nullptr");
    }
    return ERR_SYS_NULL_PTR;
  }
  if (size == 0) {
    if (plain) {
      RefuseInvalidValueAt(site, "WRAP", "0", "size", "%s", "must be positive number");
    } else {
      OVRA_TLOGE_AT(site, "WRAP", "malloc size is 0");
    }
    return ERR_SYS_ILLEGAL_PARAM;
  }
  if (size > kMaxMallocSize) {
    if (plain) {
      RefuseInvalidValueAt(site, "WRAP", std::to_string(size).c_str(), "size", "%s", "size is too large");
    } else {
      OVRA_TLOGE_AT(site, "WRAP", "malloc size is too large");
    }
    return ERR_SYS_ILLEGAL_PARAM;
  }
  return 0;
}

// Device media memory of the current device, logged and reported on behalf
// of `site` (KO_MPI_OvraMalloc's or KO_MPI_OvraMalloc_With_Flag's); `devArg`
// only appears in the flagged form's failure line.
int32_t OvraMalloc(const log::CallSite& site, MallocForm form, uint32_t devArg, void** devPtr, uint64_t size,
                   uint64_t flag) {
  int32_t devId = 0;
  const tvlError_t status = tvlrtGetDevice(&devId);
  if (status != TVL_SUCCESS) return static_cast<int32_t>(status);
  const uint32_t refused = RefuseMallocArgs(site, form, devPtr, size);
  if (refused != 0) return static_cast<int32_t>(refused);
  const uint64_t device = static_cast<uint64_t>(static_cast<uint32_t>(devId));
  const uint64_t word = form == MallocForm::kPlain ? (kPlainMemFlag | device) : (kFlaggedMemFlag | device | flag);
  const drvError_t ret = halMemAlloc(devPtr, AllocationSize(size), word);
  if (ret == DRV_ERROR_NONE) return 0;
  if (form == MallocForm::kPlain) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "dev %d halMemAlloc malloc ovra mem failed ret %d", devId, ret);
  } else {
    OVRA_TLOGE_AT(site, "WRAP", "ovra malloc device %u mem failed", devArg);
  }
  *devPtr = nullptr;
  return static_cast<int32_t>(ERR_SYS_NOMEM);
}

}  // namespace

SysWrapperHdc::SysWrapperHdc() = default;

SysWrapperHdc::~SysWrapperHdc() = default;

int32_t SysWrapperHdc::ko_mpi_ovra_malloc(uint32_t, void**, uint64_t) { return 0; }

int32_t SysWrapperHdc::ko_mpi_ovra_free(void*) { return 0; }

uint32_t SysWrapperHdc::SysInit() const { return LaunchAgentKernel(OVRA_CALL_SITE, "OvraAgentInit"); }

uint32_t SysWrapperHdc::SysExit() const { return LaunchAgentKernel(OVRA_CALL_SITE, "OvraAgentExit"); }

int32_t SysWrapperHdc::KO_MPI_SYS_Init() {
  int32_t devId = 0;
  if (!CurrentSysDevice(OVRA_CALL_SITE, &devId)) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  // Held through the kernel launches and the connect.
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = devInitCount_[devId];
  if (count > 0) {
    ++count;
    OVRA_LOGI("sys already inited, devid = %d count = %d", devId, static_cast<int32_t>(count));
    return 0;
  }
  const uint32_t started = SysInit();
  if (started != 0) return static_cast<int32_t>(started);
  if (!hdcDev_->Connect(devId)) {
    OVRA_TLOGE_REPORT("WRAP", "check device hdc alive failed.");
    (void)SysExit();
    return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  }
  count = 1;
  OVRA_LOGI("sys init, devid = %d", devId);
  return 0;
}

int32_t SysWrapperHdc::KO_MPI_SYS_Exit() {
  int32_t devId = 0;
  if (!CurrentSysDevice(OVRA_CALL_SITE, &devId)) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = devInitCount_[devId];
  if (count == 0) return 0;
  if (--count > 0) return 0;
  hdcDev_->Disconnect(devId);
  (void)SysExit();
  OVRA_LOGI("sys exit, devid = %d", devId);
  return 0;
}

uint32_t SysWrapperHdc::WrapperError(koMOD_ID_E mod, int code) const {
  if (mod == KO_ID_VPC) return static_cast<uint32_t>(code) | MakeErrCode(kModVpc, kErrNone);
  if (mod == KO_ID_VDEC) return static_cast<uint32_t>(code) | MakeErrCode(kModVdec, kErrNone);
  OVRA_TREPORT_INVALID_VALUE("WRAP", std::to_string(static_cast<uint32_t>(mod)), "mode",
                             "only support KO_ID_VDEC or KO_ID_VPC");
  return ERR_SYS_ILLEGAL_PARAM;
}

int32_t SysWrapperHdc::KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) {
  return OvraMalloc(OVRA_CALL_SITE, MallocForm::kPlain, devId, devPtr, size, 0);
}

int32_t SysWrapperHdc::KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) {
  return OvraMalloc(OVRA_CALL_SITE, MallocForm::kFlagged, devId, devPtr, size, flag);
}

int32_t SysWrapperHdc::KO_MPI_OvraFree(void* devPtr) {
  if (devPtr == nullptr) {
    OVRA_TLOGE("WRAP", "param[%s] is nullptr", "dev_ptr");
    ReportNullPointer("dev_ptr");
    return static_cast<int32_t>(ERR_SYS_NULL_PTR);
  }
  const drvError_t ret = halMemFree(devPtr);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT("WRAP", "[ko_mpi_ovra_free] param[dev_ptr] is invalid, free fail ret(%d).", ret);
    return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Channel colour matrices.

namespace {

constexpr int32_t kNoTimeout = -1;

// The end of a matrix request: a transport or small device code mapped by
// the caller's module (logged on behalf of the request's `site`), then
// reported unless the buffer was empty.
int32_t FinishCsc(const log::CallSite& site, const SysWrapperHdc& proxy, koMOD_ID_E modId, int32_t chn, uint32_t raw,
                  const char* failedLine, const char* reportName) {
  uint32_t code = raw;
  if (raw >= 1 && raw <= 62) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", failedLine);
    code = proxy.WrapperError(modId, static_cast<int>(raw));
  }
  if (code != 0 && ErrNoOf(code) != kErrBufEmpty) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(code), chn, reportName);
  }
  return static_cast<int32_t>(code);
}

}  // namespace

int32_t SysWrapperHdc::KO_MPI_SYS_SetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E cscMatrix,
                                                  koCSC_COEFFICIENT_S* cscCoefficient) {
  if (static_cast<uint32_t>(cscMatrix) == CSC_MATRIX_USER && cscCoefficient == nullptr) {
    return RefuseNullParam(OVRA_CALL_SITE, "csc_coefficient");
  }
  const int32_t devId = CurrentDevice();
  const uint32_t raw =
      PostMessage(OVRA_MODE_SYS, devId, chn, kSysSetCscMatrixType, CscSetWriter(modId, chn, cscMatrix, cscCoefficient),
                  [](const uint8_t*, uint32_t size) { return static_cast<int32_t>(size); }, kNoTimeout);
  return FinishCsc(OVRA_CALL_SITE, *this, modId, chn, raw, "set csc post message failed!",
                   "ko_mpi_sys_set_chn_csc_matrix");
}

int32_t SysWrapperHdc::KO_MPI_SYS_GetChnCscMatrix(koMOD_ID_E modId, int32_t chn, koCSC_MATRIX_E* cscMatrix,
                                                  koCSC_COEFFICIENT_S* cscCoefficient) {
  if (cscMatrix == nullptr) return RefuseNullParam(OVRA_CALL_SITE, "csc_matrix");
  if (cscCoefficient == nullptr) return RefuseNullParam(OVRA_CALL_SITE, "csc_coefficient");
  const int32_t devId = CurrentDevice();
  const uint32_t raw = PostMessage(OVRA_MODE_SYS, devId, chn, kSysGetCscMatrixType, CscGetWriter(modId, chn),
                                   CscGetParser(cscMatrix, cscCoefficient), kNoTimeout);
  return FinishCsc(OVRA_CALL_SITE, *this, modId, chn, raw, "get csc post message failed!",
                   "ko_mpi_sys_get_chn_csc_matrix");
}

// ---------------------------------------------------------------------------
// Event polls.

namespace {

constexpr int32_t kMaxPollEvents = 0x7FFFFFF;

// "value [<value>] for [<param>] is invalid. <reason>" and EN0001 at `site`.
int32_t RefuseValue(const log::CallSite& site, int32_t value, const char* param, const char* reason) {
  RefuseInvalidValueAt(site, "WRAP", std::to_string(value).c_str(), param, "%s", reason);
  return static_cast<int32_t>(ERR_SYS_ILLEGAL_PARAM);
}

// The poll behind `epollFd` and the file that keeps it alive while held;
// null poll with *code set (logged and reported) when the descriptor is no
// open poll. `notPollReason` is the caller's text for another kind of file.
struct HeldPoll {
  std::shared_ptr<OvraFile> file;
  OvraEventPoll* poll = nullptr;
};

HeldPoll HoldPoll(const log::CallSite& site, int32_t epollFd, const char* notPollReason, int32_t* code) {
  HeldPoll held;
  held.file = OvraFileRepo::Instance().GetFile(epollFd);
  // Read once: a descriptor closed since the lookup has no owner any more,
  // also between two reads.
  void* owner = held.file == nullptr ? nullptr : held.file->Owner();
  if (held.file == nullptr || (held.file->Type() == OVRA_FILE_TYPE_EPOLL && owner == nullptr)) {
    *code = RefuseValue(site, epollFd, "epoll_fd", "epoll fd is invalid or closed");
    return HeldPoll{};
  }
  if (held.file->Type() != OVRA_FILE_TYPE_EPOLL) {
    *code = RefuseValue(site, epollFd, "epoll_fd", notPollReason);
    return HeldPoll{};
  }
  held.poll = static_cast<OvraEventPoll*>(owner);
  return held;
}

}  // namespace

int32_t SysWrapperHdc::KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) {
  if (size < 1) return RefuseValue(OVRA_CALL_SITE, size, "size", "must be positive");
  if (epollFd == nullptr) return RefuseNullParam(OVRA_CALL_SITE, "epoll_fd");
  OvraEventPoll* poll = new (std::nothrow) OvraEventPoll();
  if (poll == nullptr) {
    OVRA_TLOGE_REPORT("WRAP", "memory not enough, alloc OvraEventPoll failed");
    return static_cast<int32_t>(ERR_SYS_NOMEM);
  }
  int32_t fd = -1;
  try {
    // From here on the table owns the poll: the last reference to its file
    // deletes it.
    fd = OvraFileRepo::Instance().Open(poll, [poll] { delete poll; }, OVRA_FILE_TYPE_EPOLL);
  } catch (...) {
    fd = -1;
  }
  *epollFd = fd;
  if (fd < 0) {
    delete poll;  // Open has not taken it
    OVRA_TLOGE_REPORT("WRAP", "open epoll failed, memory not enough");
    return static_cast<int32_t>(ERR_SYS_NOMEM);
  }
  return 0;
}

int32_t SysWrapperHdc::KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) {
  const log::CallSite site = OVRA_CALL_SITE;
  if (epollFd < 0) return RefuseValue(site, epollFd, "epoll_fd", "epoll_fd must be 0 or positive number");
  if (op < OVRA_EPOLL_CTL_ADD || op > OVRA_EPOLL_CTL_DEL) return RefuseValue(site, op, "operation", "must be [1, 3]");
  if (fd < 0) return RefuseValue(site, fd, "fd", "fd must be 0 or positive number");
  if (event == nullptr && op != OVRA_EPOLL_CTL_DEL) return RefuseNullParam(site, "event");
  int32_t code = 0;
  const HeldPoll held = HoldPoll(site, epollFd, "in ctrl epoll, epoll fd not reffering epoll file", &code);
  if (held.poll == nullptr) return code;
  const std::shared_ptr<OvraFile> target = OvraFileRepo::Instance().GetFile(fd);
  if (target == nullptr) return RefuseValue(site, fd, "fd", "fd is invalid or closed");
  if (target->Type() != OVRA_FILE_TYPE_CHAN) return RefuseValue(site, fd, "fd", "fd not reffering to regular file");
  return static_cast<int32_t>(held.poll->Control(op, fd, event));
}

int32_t SysWrapperHdc::KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents,
                                            int32_t timeoutMs, int32_t* eventCount) {
  const log::CallSite site = OVRA_CALL_SITE;
  if (epollFd < 0) return RefuseValue(site, epollFd, "epoll_fd", "epoll_fd can not be negtive");
  if (events == nullptr) return RefuseNullParam(site, "events");
  if (maxEvents < 1 || maxEvents > kMaxPollEvents) {
    return RefuseValue(site, maxEvents, "max_events",
                       "max_events must be positive and lower than the num of events array elements");
  }
  if (eventCount == nullptr) return RefuseNullParam(site, "event_num");
  if (timeoutMs < -1) return RefuseValue(site, timeoutMs, "timeout", "must greater than or equal to -1");
  int32_t code = 0;
  // Held for the whole wait: a close on another thread does not destroy the
  // poll under it.
  const HeldPoll held = HoldPoll(site, epollFd, "epoll fd not reffering epoll file", &code);
  if (held.poll == nullptr) return code;
  *eventCount = held.poll->Wait(events, maxEvents, timeoutMs);
  return 0;
}

int32_t SysWrapperHdc::KO_MPI_SYS_CloseEpoll(int32_t epollFd) {
  int32_t code = 0;
  const HeldPoll held = HoldPoll(OVRA_CALL_SITE, epollFd, "epoll fd not reffering epoll file", &code);
  if (held.poll == nullptr) return code;
  (void)OvraFileRepo::Instance().Close(epollFd);
  return 0;
}

}  // namespace ovra
