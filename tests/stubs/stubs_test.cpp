// The stub libraries answer every call without doing work: printing functions
// write the stub line once per call and answer 100039, the others answer 0 or
// null silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "stub_output.h"
#include "tvlblas.h"
#include "tvlprof.h"

namespace {

using stub_test::CaptureStdout;
using stub_test::kStubCode;
using stub_test::StubLine;

// Checks the stub libraries' profiling, graph-profiling and BLAS entry points through one table
// instead of a test per function. Each row wraps a call with fixed arguments in a callable
// returning int64_t, next to the output and result expected of it. The single test walks the
// table, runs each callable through CaptureStdout, which swaps standard output for a temporary
// file during the call, and compares what came back with the row. Rows share no state and don't
// depend on their order, so covering another function only takes another row.
struct StubCase {
  // Appears only in failure messages, so a suffix such as "(null)" can describe the argument
  // without affecting the check.
  const char* name;
  // One signature for all rows: integer results widen to int64_t, pointers go through Ptr, and the
  // wrappers of functions whose result is not used return a literal 0. It must be callable
  // repeatedly, since the test runs it three times.
  std::function<int64_t()> call;
  // True expects exactly one stub line per call; false expects no output at all, not even a
  // newline.
  bool prints;
  // The answer to a single call; the test doubles it for the pair of calls.
  int64_t result;
};

// Reduces a pointer to 0 for null and 1 for anything else, so a row expecting 0 fails on any
// non-null pointer without the address mattering.
int64_t Ptr(const void* p) { return p == nullptr ? 0 : 1; }

// The initializers are positional: name, call, prints, result. In these rows the last two go
// together: true with kStubCode, false with 0. For the two destroy rows that return a literal 0,
// the result comparison cannot fail, so their real check is the silence.
const StubCase kCases[] = {
    {"tvlprofInit", [] { return tvlprofInit("/tmp/prof", 9); }, true, kStubCode},
    {"tvlprofFinalize", [] { return tvlprofFinalize(); }, true, kStubCode},
    {"tvlprofStart", [] { return tvlprofStart(nullptr); }, true, kStubCode},
    {"tvlprofStop", [] { return tvlprofStop(nullptr); }, true, kStubCode},
    {"tvlprofCreateConfig", [] { return Ptr(tvlprofCreateConfig(nullptr, 0, 0, 0)); }, false, 0},
    {"tvlprofDestroyConfig", [] { return tvlprofDestroyConfig(nullptr); }, true, kStubCode},
    {"tvlprofModelSubscribe", [] { return tvlprofModelSubscribe(1, nullptr); }, true, kStubCode},
    {"tvlprofModelUnSubscribe", [] { return tvlprofModelUnSubscribe(1); }, true, kStubCode},
    {"tvlprofCreateSubscribeConfig", [] { return Ptr(tvlprofCreateSubscribeConfig(1, 0, nullptr)); }, false, 0},
    {"tvlprofDestroySubscribeConfig", [] { return tvlprofDestroySubscribeConfig(nullptr); }, true, kStubCode},
    {"tvlprofGetOpDescSize", [] { return tvlprofGetOpDescSize(nullptr); }, true, kStubCode},
    {"tvlprofGetOpNum", [] { return tvlprofGetOpNum(nullptr, 0, nullptr); }, true, kStubCode},
    {"tvlprofGetOpTypeLen", [] { return tvlprofGetOpTypeLen(nullptr, 0, 0, nullptr); }, true, kStubCode},
    {"tvlprofGetOpType", [] { return tvlprofGetOpType(nullptr, 0, 0, nullptr, 0); }, true, kStubCode},
    {"tvlprofGetOpNameLen", [] { return tvlprofGetOpNameLen(nullptr, 0, 0, nullptr); }, true, kStubCode},
    {"tvlprofGetOpName", [] { return tvlprofGetOpName(nullptr, 0, 0, nullptr, 0); }, true, kStubCode},
    {"tvlprofGetOpStart", [] { return static_cast<int64_t>(tvlprofGetOpStart(nullptr, 0, 0)); }, false, 0},
    {"tvlprofGetOpEnd", [] { return static_cast<int64_t>(tvlprofGetOpEnd(nullptr, 0, 0)); }, false, 0},
    {"tvlprofGetOpDuration", [] { return static_cast<int64_t>(tvlprofGetOpDuration(nullptr, 0, 0)); }, false, 0},
    {"tvlprofGetModelId", [] { return static_cast<int64_t>(tvlprofGetModelId(nullptr, 0, 0)); }, false, 0},
    {"tvlprofGetOpFlag", [] { return static_cast<int64_t>(tvlprofGetOpFlag(nullptr, 0, 0)); }, false, 0},
    {"tvlprofGetOpAttriValue", [] { return static_cast<int64_t>(tvlprofGetOpAttriValue(nullptr, 0, 0, 0)); }, false, 0},
    {"tvlprofGetStepTimestamp", [] { return tvlprofGetStepTimestamp(nullptr, 0, nullptr); }, true, kStubCode},
    {"tvlprofCreateStepInfo", [] { return Ptr(tvlprofCreateStepInfo()); }, false, 0},
    {"tvlprofDestroyStepInfo(null)", [] { tvlprofDestroyStepInfo(nullptr); return int64_t{0}; }, false, 0},
    {"tvlprofCreateStamp", [] { return Ptr(tvlprofCreateStamp()); }, false, 0},
    {"tvlprofDestroyStamp(null)", [] { tvlprofDestroyStamp(nullptr); return int64_t{0}; }, false, 0},
    {"tvlprofPush", [] { return tvlprofPush(nullptr); }, true, kStubCode},
    {"tvlprofPop", [] { return tvlprofPop(); }, true, kStubCode},
    {"tvlprofRangeStart", [] { return tvlprofRangeStart(nullptr, nullptr); }, true, kStubCode},
    {"tvlprofRangeStop", [] { return tvlprofRangeStop(3); }, true, kStubCode},
    {"tvlprofSetStampTraceMessage", [] { return tvlprofSetStampTraceMessage(nullptr, "m", 1); }, true, kStubCode},
    {"tvlprofMark", [] { return tvlprofMark(nullptr); }, true, kStubCode},
    {"gx::tvlgrphProfInit", [] { return gx::tvlgrphProfInit("/tmp", 4); }, false, 0},
    {"gx::tvlgrphProfFinalize", [] { return gx::tvlgrphProfFinalize(); }, false, 0},
    {"gx::tvlgrphProfCreateConfig",
     [] { return Ptr(gx::tvlgrphProfCreateConfig(nullptr, 0, gx::ProfilingMcoreMetrics{0xFFFFFFFFu}, nullptr, 0)); },
     false, 0},
    {"gx::tvlgrphProfDestroyConfig", [] { return gx::tvlgrphProfDestroyConfig(nullptr); }, false, 0},
    {"gx::tvlgrphProfStart", [] { return gx::tvlgrphProfStart(nullptr); }, false, 0},
    {"gx::tvlgrphProfStop", [] { return gx::tvlgrphProfStop(nullptr); }, false, 0},
    {"tvlblasGemvEx",
     [] { return tvlblasGemvEx(0, 1, 1, nullptr, nullptr, 1, 0, nullptr, 1, 0, nullptr, nullptr, 1, 0, 0, nullptr); },
     true, kStubCode},
    {"tvlblasCreateHandleForGemvEx", [] { return tvlblasCreateHandleForGemvEx(0, 1, 1, 0, 0, 0, 0, nullptr); }, true,
     kStubCode},
    {"tvlblasHgemv", [] { return tvlblasHgemv(0, 1, 1, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr, 1, nullptr); },
     true, kStubCode},
    {"tvlblasCreateHandleForHgemv", [] { return tvlblasCreateHandleForHgemv(0, 1, 1, nullptr); }, true, kStubCode},
    {"tvlblasS8gemv",
     [] { return tvlblasS8gemv(0, 1, 1, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr, 1, nullptr); }, true,
     kStubCode},
    {"tvlblasCreateHandleForS8gemv", [] { return tvlblasCreateHandleForS8gemv(0, 1, 1, nullptr); }, true, kStubCode},
    {"tvlblasGemmEx",
     [] {
       // Null handles and buffers with sizes of 1 suffice, because the row expects the stub code
       // and its line, not a computed product.
       return tvlblasGemmEx(0, 0, 1, 1, 1, nullptr, nullptr, 1, 0, nullptr, 1, 0, nullptr, nullptr, 1, 0, 0, nullptr);
     },
     true, kStubCode},
    {"tvlblasCreateHandleForGemmEx", [] { return tvlblasCreateHandleForGemmEx(0, 0, 1, 1, 1, 0, 0, 0, 0, nullptr); },
     true, kStubCode},
    {"tvlblasHgemm",
     [] { return tvlblasHgemm(0, 0, 1, 1, 1, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr, 1, nullptr); }, true,
     kStubCode},
    {"tvlblasCreateHandleForHgemm", [] { return tvlblasCreateHandleForHgemm(0, 0, 1, 1, 1, nullptr); }, true,
     kStubCode},
    {"tvlblasS8gemm",
     [] { return tvlblasS8gemm(0, 0, 1, 1, 1, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr, 1, nullptr); }, true,
     kStubCode},
    {"tvlblasCreateHandleForS8gemm", [] { return tvlblasCreateHandleForS8gemm(0, 0, 1, 1, 1, nullptr); }, true,
     kStubCode},
};

// Every function, called twice: a printing one writes the line once per
// call, a silent one nothing; both answer the same each time.
TEST(StubLibraries, EachCallPrintsTheLineOnceOrNothingAndAnswersItsResult) {
  // By reference, so the std::function in each row is not copied.
  for (const StubCase& c : kCases) {
    // Adds the row's name to any failure below. The checks are EXPECTs, so one failing row does
    // not stop the rows after it.
    SCOPED_TRACE(c.name);
    auto [first, once] = CaptureStdout(c.call);
    // Both calls run inside one capture, so their output accumulates in one string and their
    // results are summed. A function that printed only on its first use would pass the capture
    // above and fail here.
    auto [second, twice] = CaptureStdout([&] { return c.call() + c.call(); });
    EXPECT_EQ(first, c.result);
    // For a printing row this is 100039 + 100039 = 200078; for a silent one, 0.
    EXPECT_EQ(second, 2 * c.result);
    // The whole text is compared, including the final newline.
    EXPECT_EQ(once, c.prints ? StubLine() : "");
    EXPECT_EQ(twice, c.prints ? stub_test::StubLines(2) : "");
  }
}

}  // namespace
