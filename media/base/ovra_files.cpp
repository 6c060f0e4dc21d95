#include "ovra_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

#include "ovra_epoll.h"
#include "ovra_log.h"

namespace ovra {

OvraFile::OvraFile(void* owner, const CloseCallback& closeCallback, OVRA_FILE_TYPE type)
    : type_(type), owner_(owner), closeCallback_(closeCallback) {
  OVRA_LOGI("OvraFile construct type: %u", static_cast<unsigned>(type));
}

OvraFile::~OvraFile() {
  OVRA_LOGI("OvraFile destruct");
  try {
    OvraEventPoll::ReleaseFile(this);
    closeCallback_();  // an empty callback throws std::bad_function_call
    owner_ = nullptr;
  } catch (...) {
    // The destructor never throws; the owner is left as it was.
  }
}

void OvraFile::AttachEpoll(OvraEventPoll* poll) {
  std::lock_guard<std::mutex> lock(attachLock_);
  attachedPolls_.push_back(poll);
}

void OvraFile::DetachEpoll(OvraEventPoll* poll) {
  std::lock_guard<std::mutex> lock(attachLock_);
  attachedPolls_.remove(poll);
}

OvraEventPoll* OvraFile::FirstAttachedEpoll() {
  std::lock_guard<std::mutex> lock(attachLock_);
  return attachedPolls_.empty() ? nullptr : attachedPolls_.front();
}

void OvraChanFile::AddWait(OvraWait* wait) {
  std::lock_guard<std::mutex> lock(waitLock_);
  waits_.push_back(wait);
}

void OvraChanFile::RmWait(OvraWait* wait) {
  std::lock_guard<std::mutex> lock(waitLock_);
  waits_.remove(wait);
}

void OvraChanFile::WakeupAll() {
  std::lock_guard<std::mutex> lock(waitLock_);
  for (OvraWait* wait : waits_) wait->WakeupProc();
}

OvraFileRepo& OvraFileRepo::Instance() {
  static OvraFileRepo repo;
  return repo;
}

namespace {

// The soft limit on open files; 0 when it cannot be read (the record is
// zero-filled before the call).
rlim_t SoftOpenFileLimit() {
  struct rlimit limit = {};
  (void)getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

}  // namespace

int OvraFileRepo::Open(void* owner, OvraFile::CloseCallback closeCallback, OVRA_FILE_TYPE type) {
  if (owner == nullptr) return -1;
  const rlim_t softLimit = SoftOpenFileLimit();
  // Descriptors are ints: no slot beyond INT_MAX is ever handed out.
  const size_t limit = static_cast<size_t>(std::min<rlim_t>(softLimit, std::numeric_limits<int>::max()));
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    // Slots at or above a lowered limit are never handed out.
    const size_t scanned = std::min(files_.size(), limit);
    size_t slot = 0;
    while (slot < scanned && files_[slot] != nullptr) ++slot;
    const bool append = slot == scanned;
    if (!append || files_.size() < limit) {
      if (append) {
        // Grow first: should this throw, no file exists yet whose destructor
        // could run the caller's callback.
        files_.emplace_back();
        slot = files_.size() - 1;
      }
      try {
        files_[slot] = std::make_shared<OvraFile>(owner, closeCallback, type);
      } catch (...) {
        if (append) files_.pop_back();
        throw;
      }
      return static_cast<int>(slot);
    }
  } catch (...) {
    // Memory exhausted: answered as a full table.
  }
  if (softLimit == RLIM_INFINITY) {
    OVRA_LOGE("open too much files, limit: %s", "unlimited");
  } else {
    OVRA_LOGE("open too much files, limit: %u", static_cast<unsigned>(softLimit));
  }
  return -1;
}

int OvraFileRepo::Open(OvraChanFile* owner, OvraFile::CloseCallback closeCallback, OVRA_FILE_TYPE type) {
  return Open(static_cast<void*>(owner), std::move(closeCallback), type);
}

bool OvraFileRepo::Close(int fd) {
  std::shared_ptr<OvraFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd < 0 || static_cast<size_t>(fd) >= files_.size() || files_[fd] == nullptr) return false;
    file = std::move(files_[fd]);
  }
  // Closed first, then detached: a registration racing with this close sees
  // the flag once it has attached, or is found here and removed.
  file->MarkClosed();
  OvraEventPoll::ReleaseFile(file.get());
  return true;  // the file's destructor runs here unless a GetFile holder keeps it
}

std::shared_ptr<OvraFile> OvraFileRepo::GetFile(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd < 0 || static_cast<size_t>(fd) >= files_.size()) return nullptr;
  return files_[fd];
}

}  // namespace ovra
