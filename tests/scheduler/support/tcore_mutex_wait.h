// Whether a thread waits for a mutex, for tests that must know an operation
// has reached a lock it blocks on before they let its holder go on.
#pragma once

#include <mutex>

namespace tcore_test {

// True once a thread blocks in `mutex.lock()` while another holds it: the
// C library's lock word of a held mutex becomes 2 as soon as a waiter
// arrives, and stays so until the holder unlocks.
inline bool SomeoneWaitsOn(std::mutex& mutex) {
  return __atomic_load_n(&mutex.native_handle()->__data.__lock, __ATOMIC_ACQUIRE) > 1;
}

}  // namespace tcore_test
