// The completion thread of one device engine: it waits on the device's report
// group, 100 ms at a time, and hands every 20-byte completion report to the
// engine's matching step (the callback) on that thread.
//
// The constructor starts the thread (a failure to start it throws
// std::system_error to the caller); the destructor stops and joins it, which
// takes at most one wait period plus the handling of that wait's reports.
// The receiver owns its thread and callback, not the group, which must outlive
// it. Not to be destroyed from its own callback.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "taven/runtime.h"

namespace Ovra {

class CQReceiver {
 public:
  using Callback = std::function<void(tagOvraGrpRptInfo*)>;

  CQReceiver(rtOvraGroup_t group, Callback callback);
  ~CQReceiver();
  CQReceiver(const CQReceiver&) = delete;
  CQReceiver& operator=(const CQReceiver&) = delete;

  // The body of the completion thread.
  void WaitProc();
  // The function the runtime's wait calls once per report, on the completion
  // thread: hands the report to that thread's receiver. Lets no exception out.
  static void GroupCallback(tagOvraGrpRptInfo* report);

  static constexpr int32_t kWaitPeriodMs = 100;

 private:
  std::atomic<bool> running_;  // written by the destructor, read by the thread
  std::thread thread_;
  rtOvraGroup_t group_;
  Callback callback_;
};

}  // namespace Ovra
