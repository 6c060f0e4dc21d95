/*
 * Reads the calling thread's kernel id by system call once, caches it in thread-local storage and
 * tallies these reads across threads.
 */
#include "ovra_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace ovra {
namespace log {
namespace {

std::atomic<uint64_t> g_tid_fetches{0};

struct CachedTid {
  bool fetched = false;
  int value = 0;
};

thread_local CachedTid t_tid;

}  // namespace

int CurrentTid() {
  if (!t_tid.fetched) {
    t_tid.value = static_cast<int>(syscall(SYS_gettid));
    t_tid.fetched = true;
    // Relaxed order suffices: the tally publishes no other data.
    g_tid_fetches.fetch_add(1, std::memory_order_relaxed);
  }
  return t_tid.value;
}

uint64_t TidFetchCount() { return g_tid_fetches.load(std::memory_order_relaxed); }

}  // namespace log
}  // namespace ovra
