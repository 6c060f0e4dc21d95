// Operating-system abstraction layer: the run-time loader, the monotonic tick
// and the thread id, as the profiling library uses them.
//
// Thread-safe: every function may be called from any thread.
#pragma once

#include <cstdint>

extern "C" {

// One reading of the monotonic clock.
typedef struct {
  int64_t tv_sec;
  int64_t tv_nsec;
} OsalTimespec;

// Opens a shared library by name; `mode` goes to the system loader unchanged.
// Returns the handle (owned by the caller, released with osalDlclose) or null;
// osalDlerror then tells why.
void* osalDlopen(const char* fileName, int32_t mode);
// The address of `funcName` in the library of `handle`, or null.
void* osalDlsym(void* handle, const char* funcName);
// The text of the last loader error of the calling thread, or null when there
// was none since the last call. The text belongs to the layer.
const char* osalDlerror(void);
// Closes a handle of osalDlopen; 0 on success.
int32_t osalDlclose(void* handle);
// The monotonic clock as seconds and nanoseconds ({0, 0} when it fails).
OsalTimespec osalGetTickCount(void);
// The calling thread's id.
int32_t osalGetTid(void);

}  // extern "C"
