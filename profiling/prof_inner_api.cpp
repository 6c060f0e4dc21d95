// The 47 exports of the profiling API. Plugin exports go to the active plugin,
// host exports to the callback plugin, application-level exports to the
// implementation library's forwarding tables. No exception leaves an export:
// one that escapes a plugin or an outside function answers -1 (null, all bits
// set; an export that answers nothing drops it).
//
// Once the library's objects are going at unload (a call from another
// library's static destructor), every export answers its failure value as for
// an exception and touches nothing: it neither builds nor uses a destroyed
// object, nor opens the implementation library again.
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cstdint>
#include <string>

#include "prof_kest_plugin.h"
#include "prof_log.h"
#include "prof_nuvo_plugin.h"
#include "prof_plugin_manager.h"
#include "prof_stamp_table.h"
#include "prof_tvl_plugin.h"
#include "singleton.h"
#include "taven/osal.h"
#include "taven/tprobe_impl.h"
#include "tprobe_core.h"

#define PROF_EXPORT __attribute__((visibility("default")))

namespace {

using ProfAPI::ProfKestPlugin;
using ProfAPI::ProfNuvoPlugin;
using ProfAPI::ProfPlugin;
using ProfAPI::ProfPluginManager;
using ProfAPI::ProfStampTable;
using ProfAPI::ProfTvlPlugin;

constexpr uint64_t kInvalidHashId = UINT64_MAX;

// Runs fn, unless the library's objects are going; `failure` answers then, and
// when fn lets an exception out.
template <typename Result, typename Fn>
Result Guarded(Result failure, Fn&& fn) noexcept {
  if (analysis::lumo::common::singleton::SingletonsGone()) return failure;
  try {
    return fn();
  } catch (...) {
    return failure;
  }
}

// The same for an export that answers nothing: an exception is dropped.
template <typename Fn>
void GuardedVoid(Fn&& fn) noexcept {
  (void)Guarded<int>(0, [&] {
    fn();
    return 0;
  });
}

// On the active plugin; `failure` answers as in Guarded.
template <typename Fn>
int32_t OnPlugin(Fn&& fn, int32_t failure = -1) noexcept {
  return Guarded<int32_t>(failure, [&] { return fn(*ProfPluginManager::Instance().GetPlugin()); });
}

template <typename Fn>
int32_t OnKest(Fn&& fn) noexcept {
  return Guarded<int32_t>(-1, [&] { return fn(ProfKestPlugin::Instance()); });
}

// Application-level exports that open the library first.
template <typename Fn>
int32_t LoadThenTvl(Fn&& fn) noexcept {
  return Guarded<int32_t>(-1, [&] {
    ProfNuvoPlugin::Instance().Load();
    return fn(ProfTvlPlugin::Instance());
  });
}

template <typename Fn>
int32_t OnTvl(Fn&& fn) noexcept {
  return Guarded<int32_t>(-1, [&] { return fn(ProfTvlPlugin::Instance()); });
}

// The stamp status functions answer -1 while unbound, when the library's
// function lets an exception out, and once the library's objects are going.
template <typename FnType, typename... Args>
int32_t Stamp(ProfStampTable::Slot slot, Args... args) noexcept {
  return Guarded<int32_t>(-1, [&] { return ProfStampTable::Get().Forward<FnType>(slot, int32_t{-1}, args...); });
}

uint64_t ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#elif defined(__aarch64__)
  uint64_t ticks = 0;
  asm volatile("mrs %0, cntvct_el0" : "=r"(ticks));
  return ticks;
#else
#error "no time-stamp counter on this processor"
#endif
}

}  // namespace

extern "C" {

// --- plugin exports --------------------------------------------------------
PROF_EXPORT int32_t TprobeInit(uint32_t type, void* data, uint32_t length) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeInit(type, data, length); });
}

PROF_EXPORT int32_t TprobeRegisterCallback(uint32_t moduleId, TprobeModuleHandler handler) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeRegisterCallback(moduleId, handler); });
}

PROF_EXPORT int32_t TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeReportData(moduleId, type, data, length); });
}

PROF_EXPORT int32_t TprobeReportApi(uint32_t value, const void* api) {
  if (api == nullptr) return -1;
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeReportApi(value, api); });
}

PROF_EXPORT int32_t TprobeReportEvent(uint32_t value, const void* event) {
  if (event == nullptr) return -1;
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeReportEvent(value, event); });
}

PROF_EXPORT int32_t TprobeReportCompactInfo(uint32_t value, const void* data, uint32_t length) {
  if (data == nullptr) return -1;
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeReportCompactInfo(value, data, length); });
}

PROF_EXPORT int32_t TprobeReportAdditionalInfo(uint32_t value, const void* data, uint32_t length) {
  if (data == nullptr) return -1;
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeReportAdditionalInfo(value, data, length); });
}

PROF_EXPORT int32_t TprobeRegTypeInfo(uint16_t level, uint32_t typeId, const char* name) {
  if (name == nullptr) return -1;
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeRegTypeInfo(level, typeId, std::string(name)); });
}

PROF_EXPORT uint64_t TprobeGetHashId(const char* text, size_t length) {
  if (text == nullptr || length == 0) {
    PROF_LOGW("the hashInfo[%zu] is invalid, so get hash id failed.\n", length);
    return kInvalidHashId;
  }
  return Guarded<uint64_t>(kInvalidHashId, [&] {
    // Exactly `length` bytes, NULs included.
    return ProfPluginManager::Instance().GetPlugin()->TprobeGetHashId(std::string(text, length));
  });
}

PROF_EXPORT int32_t TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeSetDeviceIdByGxModelIdx(gxModelIdx, deviceId); });
}

PROF_EXPORT int32_t TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeUnsetDeviceIdByGxModelIdx(gxModelIdx, deviceId); });
}

PROF_EXPORT int32_t profSetStepInfo(uint64_t indexId, uint16_t tagId, void* stream) {
  return OnPlugin([&](ProfPlugin& p) { return p.profSetStepInfo(indexId, tagId, stream); });
}

PROF_EXPORT int32_t TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, bool isOpen) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeNotifySetDevice(chipId, deviceId, isOpen); });
}

PROF_EXPORT int32_t TprobeFinalize(void) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeFinalize(); });
}

PROF_EXPORT int32_t TprobeHostFreqIsEnable(void) {
  return OnPlugin([&](ProfPlugin& p) { return p.TprobeHostFreqIsEnable(); });
}

// --- host exports ----------------------------------------------------------
PROF_EXPORT int32_t profRegReporterCallback(TprobeReporterCallback callback) {
  return OnKest([&](ProfKestPlugin& k) { return k.profRegReporterCallback(callback); });
}

PROF_EXPORT int32_t profRegCtrlCallback(TprobeCtrlCallback callback) {
  return OnKest([&](ProfKestPlugin& k) {
    // The callback is stored before the switch, so that no export reaches the
    // callback plugin while it has none yet.
    const int32_t ret = k.profRegCtrlCallback(callback);
    ProfPluginManager::Instance().UseKestPlugin();
    return ret;
  });
}

PROF_EXPORT int32_t profRegDeviceStateCallback(TprobeDeviceStateCallback callback) {
  return OnKest([&](ProfKestPlugin& k) { return k.profRegDeviceStateCallback(callback); });
}

PROF_EXPORT int32_t profGetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t* deviceId) {
  return OnKest([&](ProfKestPlugin& k) { return k.profGetDeviceIdByGxModelIdx(gxModelIdx, deviceId); });
}

PROF_EXPORT int32_t profSetProfCommand(void* command, uint32_t /*length*/) {
  return OnKest([&](ProfKestPlugin& k) { return k.profSetProfCommand(command); });
}

PROF_EXPORT int32_t TprobeRegisterProfileCallback(int32_t callbackType, void* callback, uint32_t /*reserved*/) {
  return OnKest([&](ProfKestPlugin& k) { return k.TprobeRegisterProfileCallback(callbackType, callback); });
}

// --- application level -----------------------------------------------------
PROF_EXPORT int32_t ProfTvlInit(uint32_t type, void* data, uint32_t length) {
  return LoadThenTvl([&](ProfTvlPlugin& t) { return t.ProfTvlInit(type, data, length); });
}

PROF_EXPORT int32_t ProfTvlStart(uint32_t type, void* data) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlStart(type, data); });
}

PROF_EXPORT int32_t ProfTvlStop(uint32_t type, void* data) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlStop(type, data); });
}

PROF_EXPORT int32_t ProfTvlFinalize(uint32_t type) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlFinalize(type); });
}

PROF_EXPORT int32_t ProfTvlSubscribe(uint32_t type, uint32_t modelId, void* config) {
  return LoadThenTvl([&](ProfTvlPlugin& t) { return t.ProfTvlSubscribe(type, modelId, config); });
}

PROF_EXPORT int32_t ProfTvlUnSubscribe(uint32_t type, uint32_t modelId) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlUnSubscribe(type, modelId); });
}

PROF_EXPORT int32_t ProfTvlDrvGetDevNum(void) {
  return LoadThenTvl([&](ProfTvlPlugin& t) { return t.ProfTvlDrvGetDevNum(); });
}

PROF_EXPORT int32_t ProfTvlGetOpTime(uint32_t type, void* data, void* result, uint32_t length) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlGetOpTime(type, data, result, length); });
}

PROF_EXPORT int32_t ProfTvlGetId(uint32_t type, void* data, void* result, uint32_t length) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlGetId(type, data, result, length); });
}

PROF_EXPORT int32_t ProfTvlGetOpVal(uint32_t type, void* data, void* result, uint32_t length, uint64_t index,
                                    uint64_t attribute) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlGetOpVal(type, data, result, length, index, attribute); });
}

PROF_EXPORT int32_t ProfGetOpExecutionTime(void* data, uint32_t length, uint32_t index) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfGetOpExecutionTime(data, length, index); });
}

PROF_EXPORT int32_t ProfTvlGetOpAttriVal(uint32_t type, void* data, void* result, uint32_t length,
                                         uint32_t attribute) {
  return OnTvl([&](ProfTvlPlugin& t) { return t.ProfTvlGetOpAttriVal(type, data, result, length, attribute); });
}

// --- stamps ----------------------------------------------------------------
PROF_EXPORT void* ProfTvlCreateStamp(void) {
  return Guarded<void*>(nullptr, [] {
    return ProfStampTable::Get().Forward<tprobe_impl::CreateStampFn>(ProfStampTable::kCreateStamp,
                                                                     static_cast<void*>(nullptr));
  });
}

PROF_EXPORT void ProfTvlDestroyStamp(void* stamp) {
  GuardedVoid([stamp] {
    auto destroy =
        reinterpret_cast<tprobe_impl::DestroyStampFn>(ProfStampTable::Get().Find(ProfStampTable::kDestroyStamp));
    if (destroy != nullptr) destroy(stamp);
  });
}

PROF_EXPORT int32_t ProfTvlPush(void* stamp) { return Stamp<tprobe_impl::StampFn>(ProfStampTable::kPush, stamp); }

PROF_EXPORT int32_t ProfTvlPop(void) { return Stamp<tprobe_impl::PopFn>(ProfStampTable::kPop); }

PROF_EXPORT int32_t ProfTvlRangeStart(void* stamp, void* rangeId) {
  return Stamp<tprobe_impl::RangeStartFn>(ProfStampTable::kRangeStart, stamp, rangeId);
}

PROF_EXPORT int32_t ProfTvlRangeStop(uint32_t rangeId) {
  return Stamp<tprobe_impl::RangeStopFn>(ProfStampTable::kRangeStop, rangeId);
}

PROF_EXPORT int32_t ProfTvlSetStampTraceMessage(void* stamp, const char* message, uint32_t length) {
  return Stamp<tprobe_impl::StampTextFn>(ProfStampTable::kSetStampTraceMessage, stamp, message, length);
}

PROF_EXPORT int32_t ProfTvlSetStampCallStack(void* stamp, const char* callStack, uint32_t length) {
  return Stamp<tprobe_impl::StampTextFn>(ProfStampTable::kSetStampCallStack, stamp, callStack, length);
}

PROF_EXPORT int32_t ProfTvlMark(void* stamp) { return Stamp<tprobe_impl::StampFn>(ProfStampTable::kMark, stamp); }

PROF_EXPORT int32_t ProfTvlSetCategoryName(uint32_t category, const char* name) {
  return Stamp<tprobe_impl::SetCategoryNameFn>(ProfStampTable::kSetCategoryName, category, name);
}

PROF_EXPORT int32_t ProfTvlSetStampCategory(void* stamp, uint32_t category) {
  return Stamp<tprobe_impl::SetStampCategoryFn>(ProfStampTable::kSetStampCategory, stamp, category);
}

PROF_EXPORT int32_t ProfTvlSetStampPayload(void* stamp, int32_t type, void* value) {
  return Stamp<tprobe_impl::SetStampPayloadFn>(ProfStampTable::kSetStampPayload, stamp, type, value);
}

PROF_EXPORT int32_t ProfTvlSetStampTagName(void* stamp, const char* tagName, uint16_t length) {
  return Stamp<tprobe_impl::SetStampTagNameFn>(ProfStampTable::kSetStampTagName, stamp, tagName, length);
}

// --- clock -----------------------------------------------------------------
PROF_EXPORT uint64_t TprobeSysCycleTime(void) {
  // Taken once, at the first call, for the life of the process. A query that
  // lets an exception out, or one made once the library's objects are going,
  // enables nothing (the export's -1 would read as yes).
  static const bool hostFreqEnabled =
      OnPlugin([](ProfPlugin& p) { return p.TprobeHostFreqIsEnable(); }, 0) != 0;
  if (hostFreqEnabled) return ReadTimeStampCounter();
  OsalTimespec tick = osalGetTickCount();
  return static_cast<uint64_t>(tick.tv_sec) * 1000000000ull + static_cast<uint64_t>(tick.tv_nsec);
}

}  // extern "C"
