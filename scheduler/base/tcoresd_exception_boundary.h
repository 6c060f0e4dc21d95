// The scheduler's exception boundary. Code that must not let an exception
// out logs what escaped in the one form the library uses and hands back the
// caller's failure value instead: every exported function through a function
// try block whose handler calls LogCaught, the handling of one event on a
// worker and the part of an event that its answer depends on through
// CatchAtBoundary. Both write the line with their caller's call site.
//
// Thread-safe.
#pragma once

#include <exception>

#include "base/tcore_log.h"

namespace TcoreSchedule {

// Logs the exception being handled as "<name> failed with exception <text>."
// (or "<name> failed with an unknown exception.") with `site` in the line's
// prefix, and returns `failure`. Called from a catch handler only, for
// instance the handler of an exported function's function try block:
//   } catch (...) { return LogCaught(TCORE_LOG_SITE, failure); }
template <typename Result>
Result LogCaught(const log::LogSite& site, const char* name, Result failure) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    TCORE_LOGE_AT(site, "%s failed with exception %s.", name, e.what());
  } catch (...) {
    TCORE_LOGE_AT(site, "%s failed with an unknown exception.", name);
  }
  return failure;
}

// The same, naming the function of `site`.
template <typename Result>
Result LogCaught(const log::LogSite& site, Result failure) noexcept {
  return LogCaught(site, site.func, failure);
}

// Runs `body` and returns its result. An exception that escapes it is logged
// by LogCaught, with `site` (the caller's, TCORE_LOG_SITE) in the prefix and
// `name` in the text, and `failure` is returned in its place.
template <typename Result, typename Body>
Result CatchAtBoundary(const log::LogSite& site, const char* name, Result failure, const Body& body) {
  try {
    return body();
  } catch (...) {
    return LogCaught(site, name, failure);
  }
}

}  // namespace TcoreSchedule
