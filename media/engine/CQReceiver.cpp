#include "engine/CQReceiver.h"

#include <system_error>

#include "base/ovra_report.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

// The receiver whose completion thread runs on this thread (null elsewhere):
// the runtime's wait takes a plain function without user data.
thread_local CQReceiver* t_receiver = nullptr;

}  // namespace

CQReceiver::CQReceiver(rtOvraGroup_t group, Callback callback)
    : running_(true), group_(group), callback_(std::move(callback)) {
  // Ended by the destructor, which clears running_ and joins.
  thread_ = std::thread(&CQReceiver::WaitProc, this);
}

CQReceiver::~CQReceiver() {
  running_.store(false);
  if (thread_.joinable()) {
    try {
      thread_.join();
    } catch (const std::system_error&) {
      OVRA_TLOGE_REPORT(kTag, "cq receiver thread join exception");
      // A thread that cannot be joined is let go, so that destroying the
      // std::thread does not end the process.
      thread_.detach();
    }
  }
}

void CQReceiver::WaitProc() {
  t_receiver = this;
  while (running_.load()) {
    (void)rtOvraWaitGroupReport(group_, &CQReceiver::GroupCallback, kWaitPeriodMs);
  }
  t_receiver = nullptr;
}

void CQReceiver::GroupCallback(tagOvraGrpRptInfo* report) {
  CQReceiver* receiver = t_receiver;
  if (receiver == nullptr) return;
  try {
    receiver->callback_(report);
  } catch (...) {
    // The report crosses the runtime's C interface: nothing may escape.
    OVRA_TLOGE_REPORT(kTag, "cq receiver callback exception");
  }
}

}  // namespace Ovra
