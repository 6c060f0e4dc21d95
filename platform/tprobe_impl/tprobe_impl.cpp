// Test build of the profiling implementation library. Every function records
// its call on the simulated machine (integers and addresses as arguments, a
// text as a string and as its bytes) and answers 0, or the status of a fault
// armed against its own name; ProfTvlCreateStamp answers a stamp of its own
// (null when faulted), ProfImplReportGetHashId a hash of every byte of the
// text and ProfTvlDrvGetDevNum the machine's device count. Built with
// TPROBE_IMPL_THROWS_WHEN_FAULTED, a faulted function throws a
// std::runtime_error naming itself instead of answering: a library written
// in C++ that lets an exception out of a call.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "taven/tprobe_impl.h"
#include "taven_sim/internal.h"

// Exports C-named profiling functions that do no profiling: each notes its arguments through
// Record, then checks for an armed fault, and otherwise gives a fixed or simply computed answer.
// The usual body is IMPL_BODY; the few functions that return something else or record a text spell
// out the same two steps. Recording comes first, so a faulted call is still recorded. Default
// visibility keeps these symbols exported even if the library is compiled with hidden visibility.
#define IMPL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Keeps the address as a number to compare; the pointer is not followed. An address with its top
// bit set comes out negative.
int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// args is built in braces as a list of int64_t, where a narrowing conversion does not compile.
// 32-bit unsigned values widen without a cast, but uint64_t arguments need an explicit one.
void Record(const char* function, std::initializer_list<int64_t> args, const std::string* text = nullptr) {
  // With recording off nothing is built or copied; the fault check in the caller still runs.
  if (!taven_sim::CallRecording()) return;
  taven_sim::Call call;
  call.function = function;
  call.args = args;
  if (text != nullptr) {
    call.strings.push_back(*text);
    // Copies by length, so NUL bytes inside the text are kept.
    call.bytes.assign(text->begin(), text->end());
  }
  taven_sim::RecordCall(call);
}

// What a faulted function does: answers `answer`, or throws.
#ifdef TPROBE_IMPL_THROWS_WHEN_FAULTED
#define IMPL_FAULTED(name, answer) throw std::runtime_error(name)
#else
// answer is expanded inside the block of IMPL_RETURN_IF_FAULTED, so it may name taven_sim_fault_,
// and it may be empty in a void function.
#define IMPL_FAULTED(name, answer) return answer
#endif

// Applies a fault armed against `name` (in the machine's scope for the rest
// of the body); a faulted call answers `answer`.
#define IMPL_RETURN_IF_FAULTED(name, answer)                               \
  const ::taven_sim::internal::MachineScope taven_sim_scope_;              \
  do {                                                                     \
    int taven_sim_fault_ = 0;                                              \
    if (TAVEN_SIM_ENTER(name, &taven_sim_fault_)) IMPL_FAULTED(name, answer); \
  } while (0)

// Records the call, then answers an armed fault's status or 0.
#define IMPL_BODY(name, ...)                            \
  Record(name, {__VA_ARGS__});                          \
  IMPL_RETURN_IF_FAULTED(name, taven_sim_fault_);       \
  return 0

// Only its address matters: ProfTvlCreateStamp hands out this same pointer each time, and the
// value is neither read nor written here.
int g_stamp = 0;

}  // namespace

// --- plugin functions ------------------------------------------------------
IMPL_EXPORT int32_t TprobeInit(uint32_t type, void* data, uint32_t length) { IMPL_BODY("TprobeInit", type, Addr(data), length); }
IMPL_EXPORT int32_t TprobeRegisterCallback(uint32_t moduleId, tprobe_impl::ModuleHandler handler) {
  // Only the handler's address is recorded; it is neither kept nor called.
  IMPL_BODY("TprobeRegisterCallback", moduleId, Addr(reinterpret_cast<const void*>(handler)));
}
IMPL_EXPORT int32_t TprobeReportData(uint32_t moduleId, uint32_t type, void* data, uint32_t length) {
  IMPL_BODY("TprobeReportData", moduleId, type, Addr(data), length);
}
#ifndef TPROBE_IMPL_WITHOUT_REPORT_API
// With TPROBE_IMPL_WITHOUT_REPORT_API the library exports no symbol of this name, so a lookup by
// name finds nothing.
IMPL_EXPORT int32_t ProfImplReportApi(uint32_t value, const void* record) { IMPL_BODY("ProfImplReportApi", value, Addr(record)); }
#endif
IMPL_EXPORT int32_t ProfImplReportEvent(uint32_t value, const void* record) { IMPL_BODY("ProfImplReportEvent", value, Addr(record)); }
IMPL_EXPORT int32_t ProfImplReportCompactInfo(uint32_t value, const void* data, uint32_t length) {
  IMPL_BODY("ProfImplReportCompactInfo", value, Addr(data), length);
}
IMPL_EXPORT int32_t ProfImplReportAddtionalInfo(uint32_t value, const void* data, uint32_t length) {
  IMPL_BODY("ProfImplReportAddtionalInfo", value, Addr(data), length);
}
// The name travels as a C++ reference through a C-named function, so caller and library must agree
// on the layout of std::string.
IMPL_EXPORT int32_t ProfImplReportRegTypeInfo(uint16_t level, uint32_t typeId, const std::string& name) {
  Record("ProfImplReportRegTypeInfo", {level, typeId}, &name);
  IMPL_RETURN_IF_FAULTED("ProfImplReportRegTypeInfo", taven_sim_fault_);
  return 0;
}
IMPL_EXPORT uint64_t ProfImplReportGetHashId(const std::string& text) {
  Record("ProfImplReportGetHashId", {static_cast<int64_t>(text.size())}, &text);
  // The status is widened with its sign: a fault of -1 comes back as 0xFFFFFFFFFFFFFFFF.
  IMPL_RETURN_IF_FAULTED("ProfImplReportGetHashId", static_cast<uint64_t>(static_cast<int64_t>(taven_sim_fault_)));
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over every byte, NULs included
  // unsigned char keeps bytes from 0x80 up from being sign-extended into the upper bits: 0xE9
  // enters as 233, not -23. The product wraps modulo 2^64, as unsigned arithmetic defines.
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}
IMPL_EXPORT int32_t TprobeSetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  IMPL_BODY("TprobeSetDeviceIdByGxModelIdx", gxModelIdx, deviceId);
}
IMPL_EXPORT int32_t TprobeUnsetDeviceIdByGxModelIdx(uint32_t gxModelIdx, uint32_t deviceId) {
  IMPL_BODY("TprobeUnsetDeviceIdByGxModelIdx", gxModelIdx, deviceId);
}
IMPL_EXPORT int32_t TprobeNotifySetDevice(uint32_t chipId, uint32_t deviceId, uint32_t isOpen) {
  IMPL_BODY("TprobeNotifySetDevice", chipId, deviceId, isOpen);
}
// The comma with nothing after it gives the macro an empty variadic argument, which becomes an
// empty argument list in Record.
IMPL_EXPORT int32_t TprobeFinalize() { IMPL_BODY("TprobeFinalize", ); }
IMPL_EXPORT int32_t ProfImplHostFreqIsEnable() { IMPL_BODY("ProfImplHostFreqIsEnable", ); }

// --- application-level functions ------------------------------------------
IMPL_EXPORT int32_t ProfTvlInit(uint32_t type, void* data, uint32_t length) { IMPL_BODY("ProfTvlInit", type, Addr(data), length); }
IMPL_EXPORT int32_t ProfTvlStart(uint32_t type, void* data) { IMPL_BODY("ProfTvlStart", type, Addr(data)); }
IMPL_EXPORT int32_t ProfTvlStop(uint32_t type, void* data) { IMPL_BODY("ProfTvlStop", type, Addr(data)); }
IMPL_EXPORT int32_t ProfTvlFinalize(uint32_t type) { IMPL_BODY("ProfTvlFinalize", type); }
IMPL_EXPORT int32_t ProfTvlSubscribe(uint32_t type, uint32_t modelId, void* config) {
  IMPL_BODY("ProfTvlSubscribe", type, modelId, Addr(config));
}
IMPL_EXPORT int32_t ProfTvlUnSubscribe(uint32_t type, uint32_t modelId) { IMPL_BODY("ProfTvlUnSubscribe", type, modelId); }
IMPL_EXPORT int32_t ProfTvlDrvGetDevNum() {
  Record("ProfTvlDrvGetDevNum", {});
  // A fault's status comes back in place of the count, through the same return value.
  IMPL_RETURN_IF_FAULTED("ProfTvlDrvGetDevNum", taven_sim_fault_);
  return static_cast<int32_t>(taven_sim::GetConfig().device_count);
}
// result is recorded but not filled in, so the caller's buffer keeps its earlier contents even
// when the answer is 0.
IMPL_EXPORT int32_t ProfTvlGetOpTime(uint32_t type, void* data, void* result, uint32_t length) {
  IMPL_BODY("ProfTvlGetOpTime", type, Addr(data), Addr(result), length);
}
IMPL_EXPORT int32_t ProfTvlGetId(uint32_t type, void* data, void* result, uint32_t length) {
  IMPL_BODY("ProfTvlGetId", type, Addr(data), Addr(result), length);
}
IMPL_EXPORT int32_t ProfTvlGetOpVal(uint32_t type, void* data, void* result, uint32_t length, uint64_t index,
                                    uint64_t attribute) {
  // index and attribute need casts to enter the int64_t list; values from 2^63 up are recorded as
  // negative numbers.
  IMPL_BODY("ProfTvlGetOpVal", type, Addr(data), Addr(result), length, static_cast<int64_t>(index),
            static_cast<int64_t>(attribute));
}
IMPL_EXPORT int32_t ProfGetOpExecutionTime(void* data, uint32_t length, uint32_t index) {
  IMPL_BODY("ProfGetOpExecutionTime", Addr(data), length, index);
}
IMPL_EXPORT int32_t ProfTvlGetOpAttriVal(uint32_t type, void* data, void* result, uint32_t length, uint32_t attribute) {
  IMPL_BODY("ProfTvlGetOpAttriVal", type, Addr(data), Addr(result), length, attribute);
}

// --- stamp functions -------------------------------------------------------
IMPL_EXPORT void* ProfTvlCreateStamp() {
  Record("ProfTvlCreateStamp", {});
  IMPL_RETURN_IF_FAULTED("ProfTvlCreateStamp", nullptr);
  return &g_stamp;
}
// Frees nothing, since the stamp from ProfTvlCreateStamp is a static object; a repeated or null
// stamp is just recorded.
IMPL_EXPORT void ProfTvlDestroyStamp(void* stamp) {
  Record("ProfTvlDestroyStamp", {Addr(stamp)});
  // The empty answer expands to a bare return, as this function returns void.
  IMPL_RETURN_IF_FAULTED("ProfTvlDestroyStamp", );
}
IMPL_EXPORT int32_t ProfTvlPush(void* stamp) { IMPL_BODY("ProfTvlPush", Addr(stamp)); }
IMPL_EXPORT int32_t ProfTvlPop() { IMPL_BODY("ProfTvlPop", ); }
// rangeId is recorded as an address and not written, so a caller gets no id from it to hand to
// ProfTvlRangeStop.
IMPL_EXPORT int32_t ProfTvlRangeStart(void* stamp, void* rangeId) { IMPL_BODY("ProfTvlRangeStart", Addr(stamp), Addr(rangeId)); }
IMPL_EXPORT int32_t ProfTvlRangeStop(uint32_t rangeId) { IMPL_BODY("ProfTvlRangeStop", rangeId); }
// Records where the message lies and its length, not the text itself, unlike
// ProfImplReportRegTypeInfo.
IMPL_EXPORT int32_t ProfTvlSetStampTraceMessage(void* stamp, const char* message, uint32_t length) {
  IMPL_BODY("ProfTvlSetStampTraceMessage", Addr(stamp), Addr(message), length);
}
IMPL_EXPORT int32_t ProfTvlSetStampCallStack(void* stamp, const char* callStack, uint32_t length) {
  IMPL_BODY("ProfTvlSetStampCallStack", Addr(stamp), Addr(callStack), length);
}
IMPL_EXPORT int32_t ProfTvlMark(void* stamp) { IMPL_BODY("ProfTvlMark", Addr(stamp)); }
IMPL_EXPORT int32_t ProfTvlSetCategoryName(uint32_t category, const char* name) {
  IMPL_BODY("ProfTvlSetCategoryName", category, Addr(name));
}
IMPL_EXPORT int32_t ProfTvlSetStampCategory(void* stamp, uint32_t category) {
  IMPL_BODY("ProfTvlSetStampCategory", Addr(stamp), category);
}
IMPL_EXPORT int32_t ProfTvlSetStampPayload(void* stamp, int32_t type, void* value) {
  IMPL_BODY("ProfTvlSetStampPayload", Addr(stamp), type, Addr(value));
}
// length is 16 bits wide here, against 32 bits for the message and call stack functions; the last
// static_assert below pins this signature.
IMPL_EXPORT int32_t ProfTvlSetStampTagName(void* stamp, const char* tagName, uint16_t length) {
  IMPL_BODY("ProfTvlSetStampTagName", Addr(stamp), Addr(tagName), length);
}

// The exported functions have exactly the types the profiling API calls them
// through.
static_assert(std::is_same_v<decltype(&TprobeInit), tprobe_impl::InitFn>);
// These checks cost nothing at run time. C-named symbols carry no parameter types, so without them
// a changed signature could still be found by name and then be called with the wrong arguments.
static_assert(std::is_same_v<decltype(&TprobeRegisterCallback), tprobe_impl::RegisterCallbackFn>);
static_assert(std::is_same_v<decltype(&TprobeReportData), tprobe_impl::ReportDataFn>);
// ProfImplReportApi could not be named here without a guard, since builds with
// TPROBE_IMPL_WITHOUT_REPORT_API do not declare it.
static_assert(std::is_same_v<decltype(&ProfImplReportEvent), tprobe_impl::ReportRecordFn>);
static_assert(std::is_same_v<decltype(&ProfImplReportCompactInfo), tprobe_impl::ReportInfoFn>);
static_assert(std::is_same_v<decltype(&ProfImplReportRegTypeInfo), tprobe_impl::RegTypeInfoFn>);
static_assert(std::is_same_v<decltype(&ProfImplReportGetHashId), tprobe_impl::GetHashIdFn>);
static_assert(std::is_same_v<decltype(&TprobeNotifySetDevice), tprobe_impl::NotifySetDeviceFn>);
static_assert(std::is_same_v<decltype(&ProfTvlGetOpVal), tprobe_impl::TvlGetOpValFn>);
static_assert(std::is_same_v<decltype(&ProfTvlSetStampTagName), tprobe_impl::SetStampTagNameFn>);
