// Stub build of the profiling client: calls that would start work print the
// stub line and answer the stub status; queries and constructors answer 0 or
// null silently.
#include "stub_line.h"
#include "tvlprof.h"

using stubs::RefuseAsStub;

extern "C" {

// Gives programs that use the profiling API something to link against, with no work behind it.
// Parameters are unnamed and never read, so null and valid arguments take the same path, and no
// state is kept, so calls may come in any order. The functions that refuse go through
// RefuseAsStub, which prints one line per call and returns 100039; the others return 0 or null, or
// do nothing. The first group has C linkage, the gx group C++ linkage.
STUB_EXPORT int32_t tvlprofInit(const char*, size_t) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofFinalize(void) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofStart(const tvlprofConfig*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofStop(const tvlprofConfig*) { return RefuseAsStub(); }
// Null comes back without a printed line, so a caller that checks only this pointer stops with
// nothing on standard output.
STUB_EXPORT tvlprofConfig* tvlprofCreateConfig(const uint32_t*, uint32_t, uint32_t, uint64_t) { return nullptr; }
// Refuses the null from tvlprofCreateConfig like any other pointer, so a cleanup path prints the
// line too.
STUB_EXPORT int32_t tvlprofDestroyConfig(const tvlprofConfig*) { return RefuseAsStub(); }

STUB_EXPORT int32_t tvlprofModelSubscribe(uint32_t, const tvlprofSubscribeConfig*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofModelUnSubscribe(uint32_t) { return RefuseAsStub(); }
STUB_EXPORT tvlprofSubscribeConfig* tvlprofCreateSubscribeConfig(int8_t, uint32_t, void*) { return nullptr; }
STUB_EXPORT int32_t tvlprofDestroySubscribeConfig(const tvlprofSubscribeConfig*) { return RefuseAsStub(); }

// The size_t is not written: the caller must check the status before reading it. The same holds
// for the output pointers of the refusing functions below.
STUB_EXPORT int32_t tvlprofGetOpDescSize(size_t*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofGetOpNum(const void*, size_t, uint32_t*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofGetOpTypeLen(const void*, size_t, uint32_t, size_t*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofGetOpType(const void*, size_t, uint32_t, char*, size_t) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofGetOpNameLen(const void*, size_t, uint32_t, size_t*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofGetOpName(const void*, size_t, uint32_t, char*, size_t) { return RefuseAsStub(); }
// The return value is the result itself, not a status, so 100039 would read as a time here; start
// 0, end 0 and duration 0 also agree with each other.
STUB_EXPORT uint64_t tvlprofGetOpStart(const void*, size_t, uint32_t) { return 0; }
STUB_EXPORT uint64_t tvlprofGetOpEnd(const void*, size_t, uint32_t) { return 0; }
STUB_EXPORT uint64_t tvlprofGetOpDuration(const void*, size_t, uint32_t) { return 0; }
STUB_EXPORT uint32_t tvlprofGetModelId(const void*, size_t, uint32_t) { return 0; }
STUB_EXPORT uint32_t tvlprofGetOpFlag(const void*, size_t, uint32_t) { return 0; }
STUB_EXPORT uint32_t tvlprofGetOpAttriValue(const void*, size_t, uint32_t, uint32_t) { return 0; }

STUB_EXPORT int32_t tvlprofGetStepTimestamp(tvlprofStepInfo*, uint32_t, void*) { return RefuseAsStub(); }
STUB_EXPORT tvlprofStepInfo* tvlprofCreateStepInfo(void) { return nullptr; }
// There is no status to return, and tvlprofCreateStepInfo hands out only null, so there is nothing
// to free.
STUB_EXPORT void tvlprofDestroyStepInfo(tvlprofStepInfo*) {}

STUB_EXPORT tvlprofStamp* tvlprofCreateStamp(void) { return nullptr; }
STUB_EXPORT void tvlprofDestroyStamp(tvlprofStamp*) {}
STUB_EXPORT int32_t tvlprofPush(tvlprofStamp*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofPop(void) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofRangeStart(tvlprofStamp*, uint32_t*) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofRangeStop(uint32_t) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofSetStampTraceMessage(tvlprofStamp*, const char*, uint32_t) { return RefuseAsStub(); }
STUB_EXPORT int32_t tvlprofMark(tvlprofStamp*) { return RefuseAsStub(); }

}  // extern "C"

namespace gx {

// C++ linkage puts the namespace and parameter types into the symbol name, so changing a parameter
// type breaks callers already built. Status functions in this group return 0 and print nothing.
STUB_EXPORT int32_t tvlgrphProfInit(const char*, uint32_t) { return 0; }
STUB_EXPORT int32_t tvlgrphProfFinalize() { return 0; }
STUB_EXPORT tvlgrphProfConfig* tvlgrphProfCreateConfig(uint32_t*, uint32_t, ProfilingMcoreMetrics, ProfMcoreEvents*,
                                                       uint64_t) {
  return nullptr;
}
STUB_EXPORT int32_t tvlgrphProfDestroyConfig(tvlgrphProfConfig*) { return 0; }
STUB_EXPORT int32_t tvlgrphProfStart(tvlgrphProfConfig*) { return 0; }
STUB_EXPORT int32_t tvlgrphProfStop(tvlgrphProfConfig*) { return 0; }

}  // namespace gx
