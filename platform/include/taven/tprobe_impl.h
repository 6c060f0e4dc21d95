// The functions of the profiling implementation library (libtprobe_impl.so)
// that the profiling API binds at run time, as function types: the library is
// opened by name and each function is looked up by the name in its comment,
// so the types are the whole contract (several names are also names of the
// profiling API itself, with other types, and cannot be declared here).
#pragma once

#include <cstdint>
#include <string>

namespace tprobe_impl {

// Module handler of the profiling API: (type, data, length).
using ModuleHandler = int32_t (*)(uint32_t type, void* data, uint32_t length);

// Plugin functions.
using InitFn = int32_t (*)(uint32_t type, void* data, uint32_t length);          // "TprobeInit"
using RegisterCallbackFn = int32_t (*)(uint32_t moduleId, ModuleHandler handler);  // "TprobeRegisterCallback"
using ReportDataFn = int32_t (*)(uint32_t moduleId, uint32_t type, void* data, uint32_t length);  // "TprobeReportData"
using ReportRecordFn = int32_t (*)(uint32_t value, const void* record);  // "ProfImplReportApi", "ProfImplReportEvent"
// "ProfImplReportCompactInfo", "ProfImplReportAddtionalInfo"
using ReportInfoFn = int32_t (*)(uint32_t value, const void* data, uint32_t length);
using RegTypeInfoFn = int32_t (*)(uint16_t level, uint32_t typeId, const std::string& name);  // "ProfImplReportRegTypeInfo"
using GetHashIdFn = uint64_t (*)(const std::string& text);                                  // "ProfImplReportGetHashId"
// "TprobeSetDeviceIdByGxModelIdx", "TprobeUnsetDeviceIdByGxModelIdx"
using GxModelDeviceFn = int32_t (*)(uint32_t gxModelIdx, uint32_t deviceId);
using NotifySetDeviceFn = int32_t (*)(uint32_t chipId, uint32_t deviceId, uint32_t isOpen);  // "TprobeNotifySetDevice"
using NoArgFn = int32_t (*)();  // "TprobeFinalize", "ProfImplHostFreqIsEnable"

// Application-level functions, looked up under the profiling API's own names.
using TvlInitFn = int32_t (*)(uint32_t, void*, uint32_t);                                    // "ProfTvlInit"
using TvlStartStopFn = int32_t (*)(uint32_t, void*);                                         // "ProfTvlStart", "ProfTvlStop"
using TvlFinalizeFn = int32_t (*)(uint32_t);                                                 // "ProfTvlFinalize"
using TvlSubscribeFn = int32_t (*)(uint32_t, uint32_t, void*);                               // "ProfTvlSubscribe"
using TvlUnSubscribeFn = int32_t (*)(uint32_t, uint32_t);                                    // "ProfTvlUnSubscribe"
using TvlDrvGetDevNumFn = int32_t (*)();                                                     // "ProfTvlDrvGetDevNum"
using TvlGetOpFn = int32_t (*)(uint32_t, void*, void*, uint32_t);                            // "ProfTvlGetOpTime", "ProfTvlGetId"
using TvlGetOpValFn = int32_t (*)(uint32_t, void*, void*, uint32_t, uint64_t, uint64_t);     // "ProfTvlGetOpVal"
using GetOpExecutionTimeFn = int32_t (*)(void*, uint32_t, uint32_t);                         // "ProfGetOpExecutionTime"
using TvlGetOpAttriValFn = int32_t (*)(uint32_t, void*, void*, uint32_t, uint32_t);          // "ProfTvlGetOpAttriVal"

// Stamp functions.
using CreateStampFn = void* (*)();                                    // "ProfTvlCreateStamp"
using DestroyStampFn = void (*)(void*);                               // "ProfTvlDestroyStamp"
using StampFn = int32_t (*)(void*);                                   // "ProfTvlPush", "ProfTvlMark"
using PopFn = int32_t (*)();                                          // "ProfTvlPop"
using RangeStartFn = int32_t (*)(void*, void*);                       // "ProfTvlRangeStart"
using RangeStopFn = int32_t (*)(uint32_t);                            // "ProfTvlRangeStop"
using StampTextFn = int32_t (*)(void*, const char*, uint32_t);        // "ProfTvlSetStampTraceMessage", "...CallStack"
using SetCategoryNameFn = int32_t (*)(uint32_t, const char*);         // "ProfTvlSetCategoryName"
using SetStampCategoryFn = int32_t (*)(void*, uint32_t);              // "ProfTvlSetStampCategory"
using SetStampPayloadFn = int32_t (*)(void*, int32_t, void*);         // "ProfTvlSetStampPayload"
using SetStampTagNameFn = int32_t (*)(void*, const char*, uint16_t);  // "ProfTvlSetStampTagName"

}  // namespace tprobe_impl
