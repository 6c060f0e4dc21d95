// Profiling client API (libtprobe_client).
//
// The build shipped here is a stub for machines without the accelerator's
// profiling client: every call that would start work writes one line to
// standard output and answers TVLPROF_STUB_LIBRARY; queries and constructors
// answer 0 or null silently. No function reads its parameters, keeps state or
// starts a thread; all may be called from any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Status of every call of the stub build that would start work.
#define TVLPROF_STUB_LIBRARY 100039

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tvlprofConfig tvlprofConfig;
typedef struct tvlprofSubscribeConfig tvlprofSubscribeConfig;
typedef struct tvlprofStepInfo tvlprofStepInfo;
typedef struct tvlprofStamp tvlprofStamp;

// Session.
int32_t tvlprofInit(const char* resultPath, size_t pathLength);
int32_t tvlprofFinalize(void);
int32_t tvlprofStart(const tvlprofConfig* config);
int32_t tvlprofStop(const tvlprofConfig* config);
tvlprofConfig* tvlprofCreateConfig(const uint32_t* deviceIds, uint32_t deviceCount, uint32_t metrics,
                                   uint64_t dataTypes);
int32_t tvlprofDestroyConfig(const tvlprofConfig* config);

// Model subscription.
int32_t tvlprofModelSubscribe(uint32_t modelId, const tvlprofSubscribeConfig* config);
int32_t tvlprofModelUnSubscribe(uint32_t modelId);
tvlprofSubscribeConfig* tvlprofCreateSubscribeConfig(int8_t timeInfo, uint32_t metrics, void* sink);
int32_t tvlprofDestroySubscribeConfig(const tvlprofSubscribeConfig* config);

// Reading the operator records of a subscription.
int32_t tvlprofGetOpDescSize(size_t* descSize);
int32_t tvlprofGetOpNum(const void* opInfo, size_t opInfoLength, uint32_t* opCount);
int32_t tvlprofGetOpTypeLen(const void* opInfo, size_t opInfoLength, uint32_t index, size_t* typeLength);
int32_t tvlprofGetOpType(const void* opInfo, size_t opInfoLength, uint32_t index, char* type, size_t typeLength);
int32_t tvlprofGetOpNameLen(const void* opInfo, size_t opInfoLength, uint32_t index, size_t* nameLength);
int32_t tvlprofGetOpName(const void* opInfo, size_t opInfoLength, uint32_t index, char* name, size_t nameLength);
uint64_t tvlprofGetOpStart(const void* opInfo, size_t opInfoLength, uint32_t index);
uint64_t tvlprofGetOpEnd(const void* opInfo, size_t opInfoLength, uint32_t index);
uint64_t tvlprofGetOpDuration(const void* opInfo, size_t opInfoLength, uint32_t index);
uint32_t tvlprofGetModelId(const void* opInfo, size_t opInfoLength, uint32_t index);
uint32_t tvlprofGetOpFlag(const void* opInfo, size_t opInfoLength, uint32_t index);
uint32_t tvlprofGetOpAttriValue(const void* opInfo, size_t opInfoLength, uint32_t index, uint32_t attribute);

// Step time stamps.
int32_t tvlprofGetStepTimestamp(tvlprofStepInfo* stepInfo, uint32_t tag, void* stream);
tvlprofStepInfo* tvlprofCreateStepInfo(void);
void tvlprofDestroyStepInfo(tvlprofStepInfo* stepInfo);

// Stamps and ranges.
tvlprofStamp* tvlprofCreateStamp(void);
void tvlprofDestroyStamp(tvlprofStamp* stamp);
int32_t tvlprofPush(tvlprofStamp* stamp);
int32_t tvlprofPop(void);
int32_t tvlprofRangeStart(tvlprofStamp* stamp, uint32_t* rangeId);
int32_t tvlprofRangeStop(uint32_t rangeId);
int32_t tvlprofSetStampTraceMessage(tvlprofStamp* stamp, const char* message, uint32_t length);
int32_t tvlprofMark(tvlprofStamp* stamp);

#ifdef __cplusplus
}  // extern "C"

// Graph-level profiling, C++ names.
namespace gx {

enum ProfilingMcoreMetrics : uint32_t;
struct ProfMcoreEvents;
struct tvlgrphProfConfig;

int32_t tvlgrphProfInit(const char* resultPath, uint32_t pathLength);
int32_t tvlgrphProfFinalize();
tvlgrphProfConfig* tvlgrphProfCreateConfig(uint32_t* deviceIds, uint32_t deviceCount, ProfilingMcoreMetrics metrics,
                                           ProfMcoreEvents* events, uint64_t dataTypes);
int32_t tvlgrphProfDestroyConfig(tvlgrphProfConfig* config);
int32_t tvlgrphProfStart(tvlgrphProfConfig* config);
int32_t tvlgrphProfStop(tvlgrphProfConfig* config);

}  // namespace gx
#endif
