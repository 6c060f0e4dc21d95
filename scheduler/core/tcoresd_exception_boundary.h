// The scheduler's exception boundary. Code that must not let an exception
// out (every exported function, the handling of one event on a worker, the
// part of an event that its answer depends on) runs its body through
// CatchAtBoundary, which logs what escaped in the one form the library uses
// and hands back the caller's failure value instead.
//
// Thread-safe.
#pragma once

#include <exception>

#include "core/tcore_log.h"

namespace TcoreSchedule {

// Runs `body` and returns its result. An exception that escapes it is logged
// as "<name> failed with exception <text>." (or "<name> failed with an
// unknown exception.") and `failure` is returned in its place.
template <typename Result, typename Body>
Result CatchAtBoundary(const char* name, Result failure, const Body& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    TCORE_LOGE("%s failed with exception %s.", name, e.what());
  } catch (...) {
    TCORE_LOGE("%s failed with an unknown exception.", name);
  }
  return failure;
}

}  // namespace TcoreSchedule
