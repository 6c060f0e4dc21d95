/* C API of the control-CPU task scheduler (libhost_tcore_scheduler).
 *
 * The scheduler starts inside the calling process (thread mode) with one
 * worker thread per control CPU; models described in tcore_model_info.h are
 * loaded, executed and destroyed through these functions. Every function
 * returns a status and lets no exception out. Thread-safe: start and stop
 * are serialised inside the library; the model functions may be called from
 * any thread beside the workers. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "tcore_model_info.h"

#ifdef __cplusplus
#include <functional>
#include <string>
#endif

/* The argument record of InitCpuScheduler (12 bytes). */
typedef struct CpuSchedInitParam {
  uint32_t deviceId;
  int32_t hostPid;
  uint32_t profilingMode; /* 1 switches profiling on */
} CpuSchedInitParam;
#ifdef __cplusplus
static_assert(sizeof(CpuSchedInitParam) == 12, "CpuSchedInitParam is 12 bytes");
#else
_Static_assert(sizeof(CpuSchedInitParam) == 12, "CpuSchedInitParam is 12 bytes");
#endif

/* The driver's event record and its acknowledgement, as the driver defines
 * them. */
struct event_info;
struct event_ack;

/* The profiling service's reporter callback. */
typedef int32_t (*TcoreTprobeReporter)(uint32_t module, uint32_t type, void* data, uint32_t length);

#define TCORE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Models: 0 success, 1 failure. A model with queues (or, for TcoreLoadModel,
 * with a configuration) starts on a worker at once; one without waits for
 * TCOREModelExecute. */
TCORE_API int32_t TCOREModelLoad(const tagTcoreModelInfo* modelInfo);
TCORE_API int32_t TCOREModelDestroy(uint32_t modelId);
/* Runs the model on the calling thread and waits there for its events; 1
 * when execution fails, else 0, 1 or 2 for a final state that is normal,
 * "ERROR" or "ABORT". */
TCORE_API int32_t TCOREModelExecute(uint32_t modelId);
/* Handles one task-scheduler event on the calling thread; 1 for a null
 * pointer or a failure. */
TCORE_API int32_t TCOREExecuteTask(const struct event_info* event, struct event_ack* ack);
TCORE_API int32_t TcoreLoadModelWithQ(const PackedModelDesc* packed);
TCORE_API int32_t TcoreLoadModel(const PackedModelDesc* packed);

/* Start and stop. */
TCORE_API int32_t InitTCOREScheduler(uint32_t deviceId, int32_t hostPid, uint32_t profilingMode);
TCORE_API int32_t InitCpuScheduler(const CpuSchedInitParam* param);
/* Removes the custom-kernel cache; workers and models are left running. */
TCORE_API int32_t StopTCOREScheduler(uint32_t deviceId, int32_t hostPid);
TCORE_API bool TcoreIsStoped(void);

/* Start and stop as a sub-module of a process manager. `event` is its start
 * or stop event, of which the u32 words at bytes 0 (device id), 12 (host pid)
 * and 16 (vf id) are read. 0 success, -1 failure. */
TCORE_API int32_t StartTcoreSchedulerModule(const void* event);
TCORE_API int32_t StopTcoreSchedulerModule(const void* event);
/* 1 once a sub-module start succeeded (never cleared), else 0. */
TCORE_API uint32_t TcoreSdSubModuleGetStartFlag(void);

/* Services. */
TCORE_API int32_t TCOREPreOpenKernels(const char* soName);
TCORE_API int32_t UpdateProfilingMode(uint32_t deviceId, int32_t hostPid, uint32_t flag);
TCORE_API int32_t LoadOpMappingInfo(const void* info, uint32_t length);
TCORE_API int32_t TcoreSetTprobeReporterCallback(TcoreTprobeReporter callback);
TCORE_API int32_t TcoreGetTaskDefaultTimeout(void);

#ifdef __cplusplus
}  // extern "C"

namespace tcore {
struct AsyncNotifyInfo;
}  // namespace tcore

/* Sends a notify report to its task scheduler at once. */
TCORE_API void TcoreReportNotifyInfo(const tcore::AsyncNotifyInfo& info);
/* Registers a callback run at the process's last word; `cancel` receives
 * the function that removes it again. */
TCORE_API void RegLastwordCallback(const std::string& name, const std::function<void()>& callback,
                                   std::function<void()>& cancel);
#endif
