/*
 * Hands a submission entry to the command-list device node with one ioctl, keeping the node's
 * descriptor in fd_ between calls. KernelGenCmdlist first gets the node open through CmdlistOpen,
 * then turns the device index into a physical id, and a failure of either ends the call before the
 * ioctl. Path lookup, open, ioctl and close all go through the DevNodeSeam operations.
 */
#include "engine/CmdlistGenerator.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ovra_report.h"
#include "engine/DevNodeSeam.h"
#include "taven/hal.h"
#include "taven/ovra_dev_nodes.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

// Built while the library loads, destroyed at unload.
const std::string g_cmdlistDevPath(OVRA_CMDLIST_DEV_PATH);

}  // namespace

CmdlistGenerator::~CmdlistGenerator() { (void)CmdlistClose(); }

int CmdlistGenerator::CmdlistOpen() {
  if (fd_.load(std::memory_order_acquire) >= 0) return 0;
  std::lock_guard<std::mutex> lock(openMutex_);
  // Another thread may have opened the node while this one waited for the mutex; a second open
  // would overwrite its descriptor and leak it.
  if (fd_.load(std::memory_order_relaxed) >= 0) return 0;
  const DevNodeOps& ops = DevNodeSeam::Ops();
  char* path = ops.RealPath(g_cmdlistDevPath.c_str(), nullptr);
  if (path == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "get real path for ovra_cmdlist fail!");
    return -1;
  }
  const int fd = ops.Open(path, O_RDWR);
  if (fd >= 0) {
    fd_.store(fd, std::memory_order_release);
    std::free(path);
    return 0;
  }
  // Saved at once, since the logging below may change errno.
  const int err = errno;
  // The failed result stays, so the next call tries again.
  fd_.store(fd, std::memory_order_relaxed);
  OVRA_TLOGE_REPORT(kTag, "open %s fail! error:%s", path, std::strerror(err));
  std::free(path);
  return -1;
}

int CmdlistGenerator::CmdlistClose() {
  const int fd = fd_.load(std::memory_order_acquire);
  if (fd < 0) return fd;
  const int ret = DevNodeSeam::Ops().Close(fd);
  // Cleared even when close failed, so a second CmdlistClose returns -1 without closing a reused
  // descriptor number.
  fd_.store(-1, std::memory_order_release);
  return ret;
}

int CmdlistGenerator::KernelGenCmdlist(Sqe* sqe, int devId) {
  if (CmdlistOpen() != 0) {
    OVRA_TLOGE_REPORT(kTag, "open ovra cmdlist fd fail.\n");
    return -1;
  }
  uint32_t phyId = 0;
  const drvError_t ret = drvDeviceGetPhyIdByIndex(static_cast<uint32_t>(devId), &phyId);
  if (ret != DRV_ERROR_NONE) {
    OVRA_TLOGE_REPORT(kTag, "Device Get PhyId By Index fail ret=%d, devId=%d\n", ret, devId);
    return -1;
  }
  OvraCmdlistGenArgs args{};
  args.devId = static_cast<uint32_t>(devId);
  args.phyId = phyId;
  args.sqeSize = static_cast<uint32_t>(sizeof(Sqe));
  args.reserved = 0;
  // Only the address is passed, so the entry must stay valid until the ioctl returns.
  args.sqeAddr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sqe));
  return DevNodeSeam::Ops().Ioctl(fd_.load(std::memory_order_acquire), OVRA_CMDLIST_IOC_GEN, &args) == 0 ? 0 : -1;
}

}  // namespace Ovra
