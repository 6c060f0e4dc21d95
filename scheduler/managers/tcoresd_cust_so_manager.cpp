/*
 * Stores kernel libraries handed over as memory buffers as files in a directory named after
 * device, vf id and host process, and deletes them again. InitTcoreCustSoManager has to run first:
 * it sets the run mode and the directory name that the requests read. A create request checks its
 * arguments and the name, makes the directory if needed and writes the file; in offline mode the
 * library is then loaded too, and closed again on deletion. dirMutex_ guards the directory name
 * alone, while mutex_ keeps file writes, file deletes and the removal of an empty directory apart.
 */
#include "managers/tcoresd_cust_so_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_device_path.h"
#include "base/tcoresd_env.h"
#include "base/tcoresd_scope_guard.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_drv_manager.h"
#include "taven/hal_esched.h"
#include "taven/secstr.h"

namespace TcoreSchedule {

namespace {

constexpr const char* kOnlineBase = "/home/CustTCoreUser";
constexpr const char* kCacheEnv = "TAVEN_CUST_TCORE_KERNEL_CACHE_PATH";
constexpr const char* kHomeEnv = "HOME";
// The set has no slash, so an accepted name is a single path component and cannot lead out of the
// directory it is appended to.
constexpr const char* kNameChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890-_.";
constexpr size_t kMaxDirLen = 4095;
constexpr uint32_t kMaxNameLen = 128;
constexpr size_t kPathMax = 4096;
constexpr mode_t kDirMode = 0750;
constexpr mode_t kFileMode = 0640;
constexpr uint32_t kCustKernelType = 4;
constexpr uint32_t kVfPairFirst = 32;
constexpr uint32_t kVfPairLast = 63;

// Follows links, so a dangling link counts as absent. A false result leaves access's errno set,
// which callers log straight afterwards.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Letters, digits, minus, underscore and point only; "." and ".." name the
// cache directory itself and its parent, no library file.
bool ValidName(const std::string& name) {
  // An empty name would pass this test; CheckAndCreateSoFile and CheckAndDeleteSoFile refuse a
  // zero length beforehand.
  return name.find_first_not_of(kNameChars) == std::string::npos && name != "." && name != "..";
}

// The base directory of run mode 0 for a unique vf id.
std::string OnlineBase(uint32_t uniqueVfId) {
  if (uniqueVfId == 0) return DevicePath(std::string(kOnlineBase) + "/");
  // Ids 32 to 63 share a base in pairs: 32 and 33 give 1, 34 and 35 give 2, 63 gives 31 / 2 + 1 =
  // 16. Other non-zero ids are used as they are, so 5 gives 5. The two ids of a pair still get
  // separate directories, because the vf id is part of the directory name.
  const uint32_t number =
      uniqueVfId >= kVfPairFirst && uniqueVfId <= kVfPairLast ? (uniqueVfId - kVfPairFirst) / 2 + 1 : uniqueVfId;
  return DevicePath(std::string(kOnlineBase) + std::to_string(number) + "/");
}

// remove deletes files and empty directories alike. Its non-zero result on failure makes nftw stop
// the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

TcoreCustSoManager& TcoreCustSoManager::GetInstance() {
  static TcoreCustSoManager instance;
  return instance;
}

uint32_t TcoreCustSoManager::InitTcoreCustSoManager(tcore::TcoreRunMode mode) {
  // Set before the path is built, because GetPathForCustTcoreSo chooses the base directory by run
  // mode.
  runMode_ = mode;
  std::string path;
  // A directory that cannot be built stays empty: every request then gets
  // 21008 instead of touching a half-built path.
  if (GetPathForCustTcoreSo(path) != TCORE_OK) path.clear();
  {
    std::lock_guard<std::mutex> lock(dirMutex_);
    custSoDirName_ = path;
  }
  TCORE_EVENT("cust so dir name is %s.", path.c_str());
  // The result is TCORE_OK even when no directory could be built; that failure shows later, when
  // CheckCustSoPath finds the name empty.
  return TCORE_OK;
}

// Returns a copy, so a caller can go on using the name after the lock is released.
std::string TcoreCustSoManager::CustSoDirName() const {
  std::lock_guard<std::mutex> lock(dirMutex_);
  return custSoDirName_;
}

// Online mode takes a fixed base and reads no environment. Offline mode tries the cache variable
// and then HOME; other modes use HOME only. `path` is written only on success.
uint32_t TcoreCustSoManager::GetPathForCustTcoreSo(std::string& path) const {
  const uint32_t uniqueVfId = TcoreDrvManager::GetInstance().uniqueVfId;
  std::string base;
  if (runMode_ == tcore::TCORE_RUN_MODE_ONLINE) {
    base = OnlineBase(uniqueVfId);
  } else {
    const char* value = runMode_ == tcore::TCORE_RUN_MODE_OFFLINE ? BoundedEnv(kCacheEnv) : nullptr;
    if (value == nullptr) value = BoundedEnv(kHomeEnv);
    if (value == nullptr) {
      TCORE_LOGI("Get current home directory not success.");
      return TCORE_INNER_ERROR;
    }
    base = value;
    // A value that is present but empty is refused here, not replaced by HOME. The check also
    // makes the back() call below valid.
    if (base.empty() || base.size() > kMaxDirLen) {
      TCORE_LOGE("The length of custDirName is %zu which is invalid.", base.size());
      return TCORE_INNER_ERROR;
    }
    if (base.back() != '/') base += "/";
  }
  // The base has to exist already: CheckOrMakeDirectory later creates just the last level beneath
  // it.
  if (!Exists(base)) {
    TCORE_LOGE("Check directory:%s failed, error is %s.", base.c_str(), strerror(errno));
    return TCORE_INNER_ERROR;
  }
  tcore::tcoreContext_t ctx{};
  const uint32_t deviceId = tcore::tcoreGetContext(&ctx) == 0 ? ctx.deviceId : 0;
  // With base "/data/", device 0, vf id 0 and host pid 1234 this gives
  // "/data/cust_tcore_0_0_1234/". The closing slash is required, since callers append the file
  // name directly.
  path = base + "cust_tcore_" + std::to_string(deviceId) + "_" + std::to_string(uniqueVfId) + "_" +
         std::to_string(TcoreDrvManager::GetInstance().HostPid()) + "/";
  return TCORE_OK;
}

bool TcoreCustSoManager::CheckCustSoPath(std::string& dir) const {
  dir = CustSoDirName();
  if (dir.empty()) {
    TCORE_LOGE("custSoDirName_ is empty. Please check log of init method.");
    return false;
  }
  return true;
}

// Accepts a path only if its directory part is already in canonical form, with no links, ".." or
// doubled slashes. For "/a/b/lib.so" the directory is "/a/b/"; realpath yields "/a/b", which
// matches once the slash is added. Were /a/b a link to /c, "/c/" would differ and the path be
// refused. The directory must exist, the file need not.
uint32_t TcoreCustSoManager::CheckSoFullPathValid(const std::string& path) const {
  if (path.size() > kPathMax - 1) {
    TCORE_LOGE("soFullPath file length[%zu] must less than PATH_MAX[%u]", path.size(), static_cast<uint32_t>(kPathMax));
    return TCORE_INNER_ERROR;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    TCORE_LOGE("The path of current so file %s dose not contain /.", path.c_str());
    return TCORE_INNER_ERROR;
  }
  const std::string dir = path.substr(0, slash + 1);
  std::unique_ptr<char[]> resolved(new (std::nothrow) char[kPathMax]);
  if (!resolved) {
    TCORE_EVENT("Alloc memory for path failed.");
    return TCORE_PARAM_INVALID;
  }
  // The failure branch of realpath logs this buffer, so it has to hold a terminated string even if
  // nothing was written to it.
  const int ret = memset_s(resolved.get(), kPathMax, 0, kPathMax);
  if (ret != 0) {
    TCORE_EVENT("Mem set error, ret=%d", ret);
    return TCORE_PARAM_INVALID;
  }
  static_assert(kPathMax >= PATH_MAX, "realpath writes up to PATH_MAX bytes");
  if (realpath(dir.c_str(), resolved.get()) == nullptr) {
    TCORE_LOGE("Format to realpath failed:%s, path:%s", dir.c_str(), resolved.get());
    return TCORE_PARAM_INVALID;
  }
  std::string canonical(resolved.get());
  // realpath leaves off the closing slash except for the root, while `dir` always ends in one.
  if (canonical.empty() || canonical.back() != '/') canonical += "/";
  if (canonical != dir) {
    TCORE_LOGE("Invalid so file:%s, should be %s", dir.c_str(), canonical.c_str());
    return TCORE_PARAM_INVALID;
  }
  TCORE_LOGI("check so file %s success.", path.c_str());
  return TCORE_OK;
}

uint32_t TcoreCustSoManager::CheckOrMakeDirectory(const std::string& dir) const {
  // An existing directory is accepted as it is, and its mode is not changed.
  if (Exists(dir)) return TCORE_OK;
  if (mkdir(dir.c_str(), kDirMode) != 0) {
    const std::string text = "Create directory:" + dir + " failed, error:" + strerror(errno);
    TCORE_LOGE("%s", text.c_str());
    return TCORE_INNER_ERROR;
  }
  // mkdir's mode is reduced by the process umask: with 077 the directory would get 0700. The chmod
  // sets the full 0750.
  if (chmod(dir.c_str(), kDirMode) != 0) {
    TCORE_LOGE("Change directory:%s mode failed, errno:%s.", dir.c_str(), strerror(errno));
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

uint32_t TcoreCustSoManager::WriteBufToSoFile(const char* buf, uint64_t len, const std::string& dir,
                                              const std::string& path) {
  // Held from making the directory to the last chmod, so CheckAndDeleteCustSoDir cannot remove the
  // directory in between, and another thread of this manager finds either no file or a finished
  // one.
  std::lock_guard<std::mutex> lock(mutex_);
  if (CheckOrMakeDirectory(dir) != TCORE_OK) {
    TCORE_LOGE("Check or create directory:%s failed.", dir.c_str());
    return TCORE_INNER_ERROR;
  }
  // Has to follow the creation of the directory, because realpath fails on a missing one.
  const uint32_t checked = CheckSoFullPathValid(path);
  if (checked != TCORE_OK) return checked;
  // The first file under a name wins: its contents are not compared with `buf`, so new contents
  // need a delete first or another name.
  if (Exists(path)) {
    TCORE_LOGI("%s already exists in the current directory, no need to write again.", path.c_str());
    return TCORE_OK;
  }
  // Truncates a file another writer made meanwhile; a planted link fails.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) {
    TCORE_LOGE("Fail to open file:%s.", path.c_str());
    return TCORE_INNER_ERROR;
  }
  bool written = true;
  {
    // The inner block closes the descriptor before the file is unlinked or its mode changed below.
    ScopeGuard closer([fd]() { (void)close(fd); });
    uint64_t done = 0;
    // write may take fewer bytes than asked: with len 10 and a first result of 6, the next round
    // writes the remaining 4 from buf + 6. An interrupted call is retried; a result of 0 counts as
    // failure, so the loop cannot spin without progress.
    while (done < len) {
      const ssize_t n = write(fd, buf + done, static_cast<size_t>(len - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        written = false;
        break;
      }
      done += static_cast<uint64_t>(n);
    }
  }
  if (!written) {
    TCORE_LOGE("Fail to write file:%s.", path.c_str());
    (void)unlink(path.c_str());  // a partial file would later count as written
    return TCORE_INNER_ERROR;
  }
  // The umask also reduces the mode given to open, so 0640 is set explicitly.
  if (chmod(path.c_str(), kFileMode) != 0) {
    TCORE_LOGE("Change file:%s mode failed.", path.c_str());
    (void)unlink(path.c_str());
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

uint32_t TcoreCustSoManager::CreateSoFile(const char* buf, uint64_t len, const std::string& soName,
                                          const std::string& dir) {
  TCORE_LOGI("begin to create so file. soName is %s.", soName.c_str());
  // Every byte of the name is checked: a NUL would cut the path short.
  if (!ValidName(soName)) {
    TCORE_LOGE("Cust so name %s is not invalid. Please check!", soName.c_str());
    return TCORE_PARAM_INVALID;
  }
  const std::string path = dir + soName;
  const uint32_t ret = WriteBufToSoFile(buf, len, dir, path);
  if (ret != TCORE_OK) return ret;
  // Also reached when the file already existed, so a repeated request loads again. The file is
  // complete and mutex_ released by now. The load's result does not affect the return code.
  if (runMode_ == tcore::TCORE_RUN_MODE_OFFLINE) {
    const char* names[] = {soName.c_str()};
    (void)aeBatchLoadKernelSo(kCustKernelType, 1, names);
  }
  TCORE_LOGI("Create so file %s success.", path.c_str());
  return TCORE_OK;
}

// The arguments carry addresses as integers, so 0 stands for null. `soName` is set only when the
// file is in place; on failure it keeps its old value.
uint32_t TcoreCustSoManager::CheckAndCreateSoFile(const LoadOpFromBufArgs* args, std::string& soName) {
  std::string dir;
  if (!CheckCustSoPath(dir)) return TCORE_INNER_ERROR;
  if (args == nullptr) {
    TCORE_LOGE("cust so ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  if (args->soBuf == 0) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel so buf ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  if (args->soBufLen == 0) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel input param soBufLen must > 0");
    return TCORE_PARAM_INVALID;
  }
  if (args->soName == 0) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel so name ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  // Read once into a local, so the length that passes the check is the length used to build the
  // name.
  const uint32_t nameLen = args->soNameLen;
  if (nameLen == 0 || nameLen > kMaxNameLen) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel input param soNameLen=%u not in (0, %u].", nameLen, kMaxNameLen);
    return TCORE_PARAM_INVALID;
  }
  // Built from pointer and length, so the name needs no terminator. A NUL inside the length stays
  // in the string and is refused by ValidName.
  const std::string name(reinterpret_cast<const char*>(static_cast<uintptr_t>(args->soName)), nameLen);
  const uint32_t ret =
      CreateSoFile(reinterpret_cast<const char*>(static_cast<uintptr_t>(args->soBuf)), args->soBufLen, name, dir);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Process BatchLoadOpFromBuf failed as parse so file failed, so name[%s].", name.c_str());
    return ret;
  }
  soName = name;
  return TCORE_OK;
}

// A file that is already gone counts as deleted. DeleteSoFile calls this with mutex_ held.
uint32_t TcoreCustSoManager::RemoveSoFile(const std::string& dir, const std::string& path) const {
  if (!Exists(path)) {
    TCORE_LOGI("%s not exists in the current directory, error:%s.", path.c_str(), strerror(errno));
    return TCORE_OK;
  }
  // Removing an entry needs write permission on the directory rather than on the file, so the
  // owner's rights are restored first.
  if (chmod(dir.c_str(), kDirMode) != 0) {
    TCORE_LOGE("Change deleteCustOp's directory:%s mode failed, error:%s.", dir.c_str(), strerror(errno));
    return TCORE_INNER_ERROR;
  }
  if (remove(path.c_str()) != 0) {
    TCORE_LOGE("Delete so of custom op:%s failed, error:%s.", path.c_str(), strerror(errno));
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

uint32_t TcoreCustSoManager::DeleteSoFile(const std::string& dir, const std::string& path,
                                          const std::string& soName) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t ret = RemoveSoFile(dir, path);
  if (ret != TCORE_OK) return ret;
  if (runMode_ == tcore::TCORE_RUN_MODE_OFFLINE) {
    // The library is closed after its file is removed. A failed close is only logged, as the
    // deletion itself has succeeded.
    const int32_t closed = aeCloseSo(kCustKernelType, soName.c_str());
    if (closed != 0) {
      TCORE_EVENT("Failed to close tcore so %s, ret is %d. Please check.", soName.c_str(), closed);
    } else {
      TCORE_EVENT("Success to close tcore so %s.", soName.c_str());
    }
  }
  return TCORE_OK;
}

uint32_t TcoreCustSoManager::CheckAndDeleteSoFile(const LoadOpFromBufArgs* args) {
  std::string dir;
  if (!CheckCustSoPath(dir)) return TCORE_INNER_ERROR;
  if (args == nullptr) {
    TCORE_LOGE("cust so ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t nameLen = args->soNameLen;
  if (nameLen == 0 || nameLen > kMaxNameLen) {
    TCORE_LOGE("LoadOpFromBuf kernel input param soNameLen=%u not in (0, %u].", nameLen, kMaxNameLen);
    return TCORE_PARAM_INVALID;
  }
  if (args->soName == 0) {
    TCORE_LOGE("so name ptr is null.");
    return TCORE_PARAM_INVALID;
  }
  const std::string name(reinterpret_cast<const char*>(static_cast<uintptr_t>(args->soName)), nameLen);
  if (!ValidName(name)) {
    TCORE_LOGE("Cust so name %s is not invalid. Please check!", name.c_str());
    return TCORE_PARAM_INVALID;
  }
  const std::string path = dir + name;
  // Checked before CheckSoFullPathValid, whose realpath would fail if the directory had never been
  // made; deleting a missing library then still returns TCORE_OK. RemoveSoFile looks again under
  // the lock, as another thread may have deleted the file by then.
  if (!Exists(path)) {
    TCORE_EVENT("Check deleteCustOp's so full path:%s failed, error:%s", path.c_str(), strerror(errno));
    return TCORE_OK;
  }
  const uint32_t checked = CheckSoFullPathValid(path);
  if (checked != TCORE_OK) return checked;
  return DeleteSoFile(dir, path, name);
}

// Looks for visible regular files and subdirectories only. A directory that cannot be opened
// counts as not empty, so it is kept.
bool TcoreCustSoManager::CheckDirEmpty(const std::string& dir) const {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    TCORE_LOGE("Open dir:%s failed, error:%s.", dir.c_str(), strerror(errno));
    return false;
  }
  ScopeGuard closer([handle]() { (void)closedir(handle); });
  for (const dirent* entry = readdir(handle); entry != nullptr; entry = readdir(handle)) {
    const std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Links, sockets and entries of unreported type are passed over. "Empty" can therefore be
    // reported while such entries or hidden files remain; rmdir then refuses and the directory
    // stays.
    if (entry->d_type != DT_DIR && entry->d_type != DT_REG) continue;
    if (name[0] == '.') {
      TCORE_EVENT("Exist hidden file %s in dir:%s.", name.c_str(), dir.c_str());
      continue;
    }
    TCORE_LOGI("Dir:%s is not empty, file name is %s.", dir.c_str(), name.c_str());
    return false;
  }
  TCORE_LOGI("Dir:%s is empty.", dir.c_str());
  return true;
}

// Cleanup whose outcome is not reported: each path returns TCORE_OK, whether the directory was
// removed, still in use or never set.
uint32_t TcoreCustSoManager::CheckAndDeleteCustSoDir() {
  std::string dir;
  if (!CheckCustSoPath(dir)) return TCORE_OK;
  // Covers both the check and the rmdir, so no library can be written between them by
  // WriteBufToSoFile.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!CheckDirEmpty(dir)) return TCORE_OK;
  if (rmdir(dir.c_str()) != 0) {
    TCORE_EVENT("Delete dir:%s failed, error is %s.", dir.c_str(), strerror(errno));
  } else {
    TCORE_LOGI("Delete dir:%s success.", dir.c_str());
  }
  return TCORE_OK;
}

// Removes the directory with all its contents, unlike CheckAndDeleteCustSoDir. It does not take
// mutex_, so it must not overlap with requests that write or delete libraries. An unset or missing
// directory counts as success.
uint32_t TcoreCustSoManager::DeleteCustSoDir() const {
  const std::string dir = CustSoDirName();
  if (dir.empty()) return TCORE_OK;
  if (!Exists(dir)) {
    TCORE_EVENT("Access cust so dir %s failed, error is %s.", dir.c_str(), strerror(errno));
    return TCORE_OK;
  }
  // Depth first, links removed as links: nothing outside the tree is reached.
  constexpr int kOpenFds = 16;
  // The contents have to go before their directory, since remove works only on empty ones; `dir`
  // itself comes last. The first entry that cannot be removed ends the walk and leaves the rest in
  // place. At most 16 descriptors are used for the walk at a time.
  if (nftw(dir.c_str(), &RemoveEntry, kOpenFds, FTW_DEPTH | FTW_PHYS) != 0) {
    TCORE_LOGE("Delete cust so dir %s failed, error is %s.", dir.c_str(), strerror(errno));
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

}  // namespace TcoreSchedule
