// Operating-system abstraction layer stand-in: the system's own loader, clock
// and thread id behind the layer's names. Every call is counted, the loader
// calls are recorded with their names, and each function can be made to fail
// through a fault of its own name (a failing osalDlopen or osalDlsym answers
// null, and osalDlerror then names the fault).
#include "taven/osal.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "taven_sim/internal.h"

namespace {

// The text osalDlerror gives after a simulated loader failure.
constexpr const char* kFaultText = "simulated loader fault";
thread_local bool t_faulted = false;

void RecordName(const char* function, const char* name, int64_t arg) {
  taven_sim::Call call;
  call.function = function;
  call.args = {arg};
  call.strings = {name == nullptr ? std::string() : std::string(name)};
  taven_sim::RecordCall(call);
}

}  // namespace

extern "C" {

void* osalDlopen(const char* fileName, int32_t mode) {
  RecordName("osalDlopen", fileName, mode);
  int status = 0;
  if (TAVEN_SIM_ENTER("osalDlopen", &status) || fileName == nullptr) {
    t_faulted = true;
    return nullptr;
  }
  return dlopen(fileName, mode);
}

void* osalDlsym(void* handle, const char* funcName) {
  RecordName("osalDlsym", funcName, static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle)));
  int status = 0;
  if (TAVEN_SIM_ENTER("osalDlsym", &status) || handle == nullptr || funcName == nullptr) {
    t_faulted = true;
    return nullptr;
  }
  return dlsym(handle, funcName);
}

const char* osalDlerror(void) {
  TAVEN_SIM_ENTER("osalDlerror", nullptr);
  if (t_faulted) {
    t_faulted = false;
    return kFaultText;
  }
  return dlerror();
}

int32_t osalDlclose(void* handle) {
  taven_sim::internal::RecordArgs("osalDlclose", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(handle))});
  TAVEN_SIM_RETURN_IF_FAULTED("osalDlclose");
  if (handle == nullptr) return -1;
  return dlclose(handle);
}

OsalTimespec osalGetTickCount(void) {
  OsalTimespec tick = {0, 0};
  int status = 0;
  if (TAVEN_SIM_ENTER("osalGetTickCount", &status)) return tick;
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) == 0) {
    tick.tv_sec = now.tv_sec;
    tick.tv_nsec = now.tv_nsec;
  }
  return tick;
}

int32_t osalGetTid(void) {
  TAVEN_SIM_RETURN_IF_FAULTED("osalGetTid");
  return static_cast<int32_t>(syscall(SYS_gettid));
}

}  // extern "C"
