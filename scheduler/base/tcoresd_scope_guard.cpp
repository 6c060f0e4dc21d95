#include "base/tcoresd_scope_guard.h"

#include <exception>

#include "base/tcore_log.h"

namespace TcoreSchedule {

ScopeGuard::~ScopeGuard() {
  if (!exitFn_) return;
  try {
    exitFn_();
  } catch (const std::exception& e) {
    TCORE_LOGE("ScopeGuard Destruct Failed, %s", e.what());
  } catch (...) {
    // Not only standard exceptions: nothing may leave a destructor.
    TCORE_LOGE("ScopeGuard Destruct Failed, %s", "unknown exception");
  }
}

}  // namespace TcoreSchedule
