// Runs a stored callable when it leaves scope: the scheduler binds clean-up on
// every path out of a block (closing a file, freeing a buffer) to one of these.
// The destructor lets nothing escape: an exception thrown by the callable is
// logged as "ScopeGuard Destruct Failed, %s".
//
// Not thread-safe: one guard belongs to one scope.
#pragma once

#include <functional>
#include <utility>

namespace TcoreSchedule {

class ScopeGuard {
 public:
  explicit ScopeGuard(std::function<void()> exitFn) : exitFn_(std::move(exitFn)) {}
  ~ScopeGuard();
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

 private:
  std::function<void()> exitFn_;
};

}  // namespace TcoreSchedule
