/*
 * Keeps a channel's stream, its lazily opened poll descriptor and a batch of device addresses
 * waiting to be freed. The run mode picks the path: on the host, descriptors come from the file
 * repository and a ready result wakes waiters directly; otherwise both go through the poll adapter
 * node. Opening, requests and CloseFd share one mutex, and the Locked helpers do the work beneath
 * it.
 */
#include "engine/ChnlContext.h"

#include <fcntl.h>

#include <cstdlib>

#include "base/PlatformInfo.h"
#include "base/ovra_report.h"
#include "engine/DevNodeSeam.h"
#include "engine/Runtime.h"
#include "taven/ovra_dev_nodes.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";
// Pending frees are carried out in groups of this many.
constexpr size_t kFreeBatch = 32;

}  // namespace

// runMode_ is const, so a descriptor is closed through the same branch that opened it.
ChnlContext::ChnlContext() : runMode_(ovra::PlatformInfo::Instance().GetRunMode()) {}

ChnlContext::~ChnlContext() { CloseFdLocked(); }

bool ChnlContext::HostRunMode() const { return runMode_ == ovra::kRunModeHost; }

void ChnlContext::SetStream(void* stream, bool ownsStream) {
  stream_ = stream;
  ownsStream_ = ownsStream;
}

void ChnlContext::DestoryChnl() {
  ownsStream_ = false;
  stream_ = nullptr;
}

void ChnlContext::SetChnlStatus(ChannelStatus status) {
  status_ = status;
  if (status == CHANNEL_STATUS_NOT_CREATED) DestoryChnl();
}

int ChnlContext::GetFd() {
  std::lock_guard<std::mutex> lock(fdMutex_);
  return GetFdLocked();
}

int ChnlContext::GetFdLocked() {
  // A failed open leaves fd_ negative, so the next call tries again.
  if (fd_ >= 0) return fd_;
  if (HostRunMode()) {
    // The repository logs a full table itself.
    fd_ = ovra::OvraFileRepo::Instance().Open(this, [] {}, ovra::OVRA_FILE_TYPE_CHAN);
    return fd_;
  }
  const DevNodeOps& ops = DevNodeSeam::Ops();
  char* path = ops.RealPath(OVRA_POLL_ADAPT_DEV_PATH, nullptr);
  if (path == nullptr) return fd_;
  fd_ = ops.Open(path, O_RDWR);
  if (fd_ < 0) {
    fd_ = -1;
    // GetFd's line, whichever caller holds the lock.
    const ovra::log::CallSite site{__FILE__, __LINE__, "GetFd"};
    OVRA_TLOGE_REPORT_AT(site, kTag, "open poll adapt fail.\n");
  }
  // The resolved path is heap memory owned here, so it is freed whether or not the open succeeded.
  std::free(path);
  return fd_;
}

void ChnlContext::CloseFd() {
  std::lock_guard<std::mutex> lock(fdMutex_);
  CloseFdLocked();
}

void ChnlContext::CloseFdLocked() {
  if (fd_ < 0) return;
  if (HostRunMode()) {
    ovra::OvraFileRepo::Instance().Close(fd_);
  } else {
    (void)DevNodeSeam::Ops().Close(fd_);
  }
  // Makes a second close do nothing and lets a later GetFd open a new descriptor.
  fd_ = -1;
}

int ChnlContext::AddPollNotify() {
  if (HostRunMode()) {
    WakeupAll();
    return 0;
  }
  return PollAdaptRequest(OVRA_CALL_SITE, OVRA_POLL_ADAPT_IOC_ADD, "poll add task fail.\n");
}

int ChnlContext::SubPollNotify() {
  // On the host readiness follows Poll.
  if (HostRunMode()) return 0;
  return PollAdaptRequest(OVRA_CALL_SITE, OVRA_POLL_ADAPT_IOC_SUB, "poll sub task fail.\n");
}

int ChnlContext::PollAdaptRequest(const ovra::log::CallSite& site, unsigned long request, const char* refusal) {
  // Held across the request, so that CloseFd cannot close (and the system
  // hand out again) the descriptor while the adapter is asked.
  std::lock_guard<std::mutex> lock(fdMutex_);
  // GetFd would lock fdMutex_ a second time, which a std::mutex does not allow.
  const int fd = GetFdLocked();
  if (fd < 0) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "get poll adapt fd fail.\n");
    return -1;
  }
  if (DevNodeSeam::Ops().Ioctl(fd, request, nullptr) != 0) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "%s", refusal);
    return -1;
  }
  return 0;
}

int ChnlContext::PrepareFreeDevMem(uint64_t devAddr) {
  pendingFrees_.push_back(devAddr);
  if (pendingFrees_.size() < kFreeBatch) {
    OVRA_TLOGI_T(kTag, "It's not time to free device memory");
    return 0;
  }
  // The stream is synchronised before anything is freed. On failure the list is kept, so with 32
  // pending the next call makes it 33 and tries again at once.
  if (Runtime::SynchronizeStream(stream_) != 0) {
    OVRA_TLOGE_REPORT(kTag, "synchronize stream failed");
    return -1;
  }
  for (uint64_t addr : pendingFrees_) {
    void* ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(addr));
    (void)Runtime::FreeDevMem(ptr);
  }
  pendingFrees_.clear();
  OVRA_TLOGI_T(kTag, "free device memory success");
  return 0;
}

}  // namespace Ovra
