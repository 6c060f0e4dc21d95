// Profiling API of libtprobe_core (a C++ header: the functions have C names,
// the type-info and hash-id callbacks take a std::string).
//
// The library does no profiling itself: each call is handed on, unchanged, to
// the profiling implementation library (libtprobe_impl.so, opened by name at
// run time, found through the loader's search path) or, once a host process
// registered its control callback with profRegCtrlCallback, to the callbacks
// that host registered. Registrations made before the implementation library
// is loaded are kept and replayed to it when TprobeInit loads it.
//
// Thread-safe: any thread may call any function. The library starts no thread
// and keeps no pointer to a caller's data beyond a call, except the handlers
// and callbacks it is given, which must stay callable for the life of the
// process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// A module's handler: (type, data, length). Called with type 3 and a 24-byte
// TprobeStepInfo by profSetStepInfo (module 45), with type 1, the command and
// length 5416 by profSetProfCommand.
typedef int32_t (*TprobeModuleHandler)(uint32_t type, void* data, uint32_t length);
// Callbacks of a host process.
typedef int32_t (*TprobeReporterCallback)(uint32_t moduleId, uint32_t type, void* data, uint32_t length);
typedef int32_t (*TprobeCtrlCallback)(uint32_t type, void* data, uint32_t length);
// Receives a 12-byte TprobeDeviceState and the length 12.
typedef int32_t (*TprobeDeviceStateCallback)(void* data, uint32_t length);
// The report callbacks of TprobeRegisterProfileCallback, by callback type.
typedef int32_t (*TprobeApiReportCallback)(uint32_t value, const void* record);               // 2 and 3
typedef int32_t (*TprobeInfoReportCallback)(uint32_t value, const void* data, uint32_t length);  // 4 and 5
typedef int32_t (*TprobeTypeInfoCallback)(uint16_t level, uint32_t typeId, const std::string& name);  // 6
typedef uint64_t (*TprobeHashIdCallback)(const std::string& text);                               // 7
typedef int32_t (*TprobeHostFreqCallback)(void);                                                 // 8

// Callback types of TprobeRegisterProfileCallback.
enum TprobeCallbackType : int32_t {
  TPROBE_CALLBACK_CTRL = 0,            // TprobeCtrlCallback
  TPROBE_CALLBACK_DEVICE_STATE = 1,    // TprobeDeviceStateCallback
  TPROBE_CALLBACK_REPORT_API = 2,      // TprobeApiReportCallback
  TPROBE_CALLBACK_REPORT_EVENT = 3,    // TprobeApiReportCallback
  TPROBE_CALLBACK_COMPACT_INFO = 4,    // TprobeInfoReportCallback
  TPROBE_CALLBACK_ADDITIONAL_INFO = 5, // TprobeInfoReportCallback
  TPROBE_CALLBACK_REG_TYPE_INFO = 6,   // TprobeTypeInfoCallback
  TPROBE_CALLBACK_HASH_ID = 7,         // TprobeHashIdCallback
  TPROBE_CALLBACK_HOST_FREQ = 8,       // TprobeHostFreqCallback
};

// The record profSetStepInfo hands to module 45's handler.
typedef struct {
  uint64_t indexId;
  uint16_t tagId;
  uint8_t reserved[6];
  void* stream;
} TprobeStepInfo;

// The record a device-state callback receives.
typedef struct {
  uint32_t chipId;
  uint32_t deviceId;
  uint8_t isOpen;  // 1 open, 0 closed
  uint8_t reserved[3];
} TprobeDeviceState;

// ---------------------------------------------------------------------------
// Profiling interface. Results are those of the implementation library or of
// the host's callbacks; before the implementation library is loaded, reports
// and queries answer 0 and registrations are kept for the replay.

// Loads the implementation library (while no host registered its control
// callback) and initialises it.
int32_t TprobeInit(uint32_t type, void* data, uint32_t length);
int32_t TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler);
int32_t TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length);
// -1 when the record is null.
int32_t TprobeReportApi(uint32_t value, const void* api);
int32_t TprobeReportEvent(uint32_t value, const void* event);
int32_t TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length);
int32_t TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length);
// -1 when the name is null.
int32_t TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const char* name);
// The hash id of `length` bytes of `text`; all bits set (and a warning) when
// the text is null or the length 0.
uint64_t TprobeGetHashId(const char* text, size_t length);
int32_t TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId);
int32_t TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId);
// Hands a TprobeStepInfo to module 45's handler; -1 when it has none.
int32_t profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream);
int32_t TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen);
int32_t TprobeFinalize(void);
int32_t TprobeHostFreqIsEnable(void);

// ---------------------------------------------------------------------------
// Host registration and queries, always served by the host-callback side.

int32_t profRegReporterCallback(TprobeReporterCallback callback);
// From this call on every profiling-interface call goes to the host's
// callbacks, for good; null is stored like any other callback.
int32_t profRegCtrlCallback(TprobeCtrlCallback callback);
// -1 for null; otherwise stores it and delivers the device states kept so far.
int32_t profRegDeviceStateCallback(TprobeDeviceStateCallback callback);
// 0 and *deviceId for a graph-model index set while host callbacks were in
// use; -1 (and *deviceId untouched) otherwise.
int32_t profGetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t* deviceId);
// Hands `command` to every module handler; `length` is not read.
int32_t profSetProfCommand(void* command, uint32_t length);
// Stores `callback` for a TprobeCallbackType; -1 for null or another type.
int32_t TprobeRegisterProfileCallback(int32_t callbackType, void* callback, uint32_t reserved);

// ---------------------------------------------------------------------------
// Application level, answered by the implementation library. ProfTvlInit,
// ProfTvlSubscribe and ProfTvlDrvGetDevNum load it first. Each answers 0 while
// its function is not bound (ProfTvlDrvGetDevNum -1); a function first called
// before the library was loaded stays unbound.

int32_t ProfTvlInit(uint32_t type, void* data, uint32_t length);
int32_t ProfTvlStart(uint32_t type, void* data);
int32_t ProfTvlStop(uint32_t type, void* data);
int32_t ProfTvlFinalize(uint32_t type);
int32_t ProfTvlSubscribe(uint32_t type, uint32_t modelId, void* config);
int32_t ProfTvlUnSubscribe(uint32_t type, uint32_t modelId);
int32_t ProfTvlDrvGetDevNum(void);
int32_t ProfTvlGetOpTime(uint32_t type, void* data, void* result, uint32_t length);
int32_t ProfTvlGetId(uint32_t type, void* data, void* result, uint32_t length);
int32_t ProfTvlGetOpVal(uint32_t type, void* data, void* result, uint32_t length, uint64_t index, uint64_t attribute);
int32_t ProfGetOpExecutionTime(void* data, uint32_t length, uint32_t index);
int32_t ProfTvlGetOpAttriVal(uint32_t type, void* data, void* result, uint32_t length, uint32_t attribute);

// Stamps: each answers -1 (null, nothing) until the implementation library
// is loaded and has the function.
void* ProfTvlCreateStamp(void);
void ProfTvlDestroyStamp(void* stamp);
int32_t ProfTvlPush(void* stamp);
int32_t ProfTvlPop(void);
int32_t ProfTvlRangeStart(void* stamp, void* rangeId);
int32_t ProfTvlRangeStop(uint32_t rangeId);
int32_t ProfTvlSetStampTraceMessage(void* stamp, const char* message, uint32_t length);
int32_t ProfTvlSetStampCallStack(void* stamp, const char* callStack, uint32_t length);
int32_t ProfTvlMark(void* stamp);
int32_t ProfTvlSetCategoryName(uint32_t category, const char* name);
int32_t ProfTvlSetStampCategory(void* stamp, uint32_t category);
int32_t ProfTvlSetStampPayload(void* stamp, int32_t type, void* value);
int32_t ProfTvlSetStampTagName(void* stamp, const char* tagName, uint16_t length);

// The processor's time-stamp counter when the implementation library (or the
// host) enables the host frequency at the first call, else the monotonic clock
// in nanoseconds; the choice is made once.
uint64_t TprobeSysCycleTime(void);

}  // extern "C"
