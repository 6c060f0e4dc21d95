// The binding to the media adapter library of the devices 32 to 63: loaded
// once per process from its fixed path, then told which device each worker
// serves through its "KoMpiSysSetDeviceId" entry point.
//
// Thread-safe: the first load runs once under the manager's mutex; later
// calls share the handle (the library is never unloaded while mapped).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace TcoreSchedule {

class TcoreSoManager {
 public:
  static TcoreSoManager& GetInstance();
  ~TcoreSoManager();
  TcoreSoManager(const TcoreSoManager&) = delete;
  TcoreSoManager& operator=(const TcoreSoManager&) = delete;

  // Resolves `path` and loads it (lazy, global, no-delete); true when a
  // handle is held afterwards. Logs and answers false on failure.
  bool OpenSo(const std::string& path);
  // Releases the handle if one is held.
  void CloseSo();
  // Loads the adapter when needed and calls its entry point with `deviceId`;
  // every failure is only logged.
  void SetDeviceIdToOvra(uint32_t deviceId);

 private:
  TcoreSoManager() = default;
  std::mutex mutex_;           // guards soHandle_ while it is loaded or closed
  void* soHandle_ = nullptr;   // guarded by mutex_
};

}  // namespace TcoreSchedule
