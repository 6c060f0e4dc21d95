// The scheduler's worker threads: one per control CPU that the driver
// manager reports, each pinned to its physical CPU (by itself, or through
// the process manager when PROCMGR_TCORE_CPUSET is "1"), subscribed to the
// driver's event scheduling and then looping on the event manager until the
// running flag is cleared. Creation is synchronous: the creator waits on one
// semaphore per worker until it failed or finished its set-up.
//
// Thread-safe: CreateWorker and WaitForStop run on the starting and stopping
// thread (under the facade's mutex); each worker writes only its own status
// and posts only its own semaphore, which the creator waits for before it
// reads the status. The pool's destructor clears the running flag, refuses
// further stream runs, aborts the models' collective requests until every
// worker has left its loop, joins the workers and then (aborting again) the
// memory-release threads they started, so none of them outlives it.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/tcore_stub_export.h"

namespace TcoreSchedule {

enum ThreadStatus : uint32_t {
  THREAD_STATUS_INIT = 0,
  THREAD_STATUS_OK = 1,
  THREAD_STATUS_FAILED = 2,
};

class ThreadPool {
 public:
  static ThreadPool& Instance();
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Whether the driver binds the worker threads' pid (false on the host).
  TCORE_STUB_API static bool IsHalBindPid();

  // Creates every worker and waits until each finished its set-up; 21205
  // when one failed (the others keep running until the stop).
  uint32_t CreateWorker();
  uint32_t CreateOneWorker(uint64_t index, uint32_t deviceId);
  static void Work(uint64_t index, uint32_t deviceId);
  uint32_t SetAffinity(uint64_t index, uint32_t deviceId);
  uint32_t SetAffinityBySelf(uint64_t index, uint32_t deviceId);
  uint32_t SetAffinityByPm(uint64_t index, uint32_t deviceId);
  uint32_t AddPidToTask(uint64_t index);
  uint32_t WriteTidForAffinity(uint64_t index);
  // Runs `command` through "/bin/sh -c"; the raw wait status, or -1 for an
  // empty command or a failed start or wait.
  static int32_t ExecuteCmd(const std::string& command);
  void SetThreadStatus(uint64_t index, ThreadStatus status);
  ThreadStatus GetThreadStatus(uint64_t index) const;
  void PostSem(uint64_t index);
  // Joins every joinable worker, in index order; the handles stay.
  void WaitForStop();

  size_t WorkerCount() const { return workers_.size(); }
  bool BindByLogicalIndex() const { return bindByLogicalIndex_; }

 private:
  ThreadPool();
  void DestroySems();

  std::vector<std::thread> workers_;
  std::atomic<size_t> liveWorkers_{0};  // workers that have not left Work yet
  std::unique_ptr<sem_t[]> sems_;
  size_t semCount_ = 0;
  std::vector<ThreadStatus> statuses_;
  bool bindByLogicalIndex_ = true;
};

}  // namespace TcoreSchedule
