/*
 * Gets the calling thread's kernel id through a raw system call and caches it thread-locally.
 */
#include "base/tcore_log.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace TcoreSchedule {
namespace log {

unsigned long long CurrentTid() {
  thread_local const unsigned long long tid = static_cast<unsigned long long>(syscall(SYS_gettid));
  return tid;
}

}  // namespace log
}  // namespace TcoreSchedule
