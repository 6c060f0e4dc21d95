/*
 * Loads the media adapter library on first use and passes device ids to its entry point.
 * SetDeviceIdToOvra takes the handle held by the singleton, or has OpenSo resolve and load the
 * fixed path, then looks the symbol up and calls it. The handle is shared under mutex_, while a
 * second mutex lets one caller at a time check and load. Failures end in a log line and the
 * process goes on without the adapter.
 */
#include "managers/tcoresd_so_manager.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>
#include <new>

#include "base/tcore_log.h"
#include "base/tcoresd_device_path.h"
#include "taven/secstr.h"

namespace TcoreSchedule {

namespace {

constexpr const char* kAdapterPath = "/lib64/libmpi_ovra_adapter.so";
constexpr const char* kSetDeviceIdSymbol = "KoMpiSysSetDeviceId";
constexpr size_t kPathBufferBytes = 4096;
using SetDeviceIdFn = int (*)(uint32_t);

}  // namespace

TcoreSoManager& TcoreSoManager::GetInstance() {
  static TcoreSoManager instance;
  return instance;
}

TcoreSoManager::~TcoreSoManager() { CloseSo(); }

bool TcoreSoManager::OpenSo(const std::string& path) {
  std::unique_ptr<char[]> resolved(new (std::nothrow) char[kPathBufferBytes]);
  if (!resolved) {
    TCORE_LOGE("Alloc memory for path failed.");
    return false;
  }
  const int ret = memset_s(resolved.get(), kPathBufferBytes, 0, kPathBufferBytes);
  if (ret != 0) {
    TCORE_LOGE("Mem set error, ret=%d", ret);
    return false;
  }
  static_assert(kPathBufferBytes >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
  if (realpath(path.c_str(), resolved.get()) == nullptr) {
    TCORE_LOGE("Format to realpath failed:%s", path.c_str());
    return false;
  }
  TCORE_LOGI("Open so %s begin.", resolved.get());
  void* handle = dlopen(resolved.get(), RTLD_LAZY | RTLD_GLOBAL | RTLD_NODELETE);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed load stores null here, so the next SetDeviceIdToOvra tries again.
    soHandle_ = handle;
  }
  if (handle == nullptr) {
    TCORE_LOGE("Open so %s failed", resolved.get());
    return false;
  }
  TCORE_LOGI("Open so %s success.", path.c_str());
  return true;
}

void TcoreSoManager::CloseSo() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (soHandle_ != nullptr) {
    (void)dlclose(soHandle_);
    soHandle_ = nullptr;
  }
  TCORE_LOGI("dlclose soHandle_ success");
}

void TcoreSoManager::SetDeviceIdToOvra(uint32_t deviceId) {
  void* handle = nullptr;
  {
    // The first load is made once: concurrent first callers wait for it.
    static std::mutex loadMutex;
    // Lock order is loadMutex, then mutex_. mutex_ must be free again before OpenSo runs, since
    // OpenSo locks it itself and would deadlock.
    std::lock_guard<std::mutex> load(loadMutex);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle = soHandle_;
    }
    if (handle != nullptr) {
      TCORE_LOGI("Already load libmpi_ovra_adapter.so");
    } else {
      if (!OpenSo(DevicePath(kAdapterPath))) {
        TCORE_LOGW("cannot open libmpi_ovra_adapter.so");
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      handle = soHandle_;
    }
  }
  // OpenSo may have succeeded and still leave null here, when a CloseSo ran before the handle was
  // read back.
  if (handle == nullptr) {
    TCORE_LOGW("cannot open libmpi_ovra_adapter.so");
    return;
  }
  // The symbol is looked up on each call, so no function pointer outlives a CloseSo in this
  // object.
  const SetDeviceIdFn fn = reinterpret_cast<SetDeviceIdFn>(dlsym(handle, kSetDeviceIdSymbol));
  if (fn == nullptr) {
    TCORE_LOGE("cannot find KoMpiSysSetDeviceId");
    return;
  }
  if (fn(deviceId) != 0) TCORE_LOGE("KoMpiSysSetDeviceId fail");
}

}  // namespace TcoreSchedule
