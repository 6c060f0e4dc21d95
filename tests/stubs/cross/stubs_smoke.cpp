// Smoke program of the cross-built stub libraries, run under the target's
// emulator: a printing function of each library and a silent one of the
// profiling client, with their results and exactly what they print.
#include <stdio.h>

#include <string>

#include "stub_output.h"
#include "tvlblas.h"
#include "tvlprof.h"

namespace {

int g_failures = 0;

template <typename Call>
void Expect(const char* name, Call&& call, long long expected, const std::string& output) {
  auto [result, written] = stub_test::CaptureStdout(call);
  bool ok = static_cast<long long>(result) == expected && written == output;
  if (!ok) ++g_failures;
  printf("%s %s: result %lld, printed %zu bytes\n", ok ? "ok  " : "FAIL", name, static_cast<long long>(result),
         written.size());
}

}  // namespace

int main() {
  Expect("tvlprofInit", [] { return tvlprofInit("/tmp", 4); }, stub_test::kStubCode, stub_test::StubLine());
  Expect("tvlprofInit twice", [] { return tvlprofInit(nullptr, 0) + tvlprofInit(nullptr, 0); },
         2 * stub_test::kStubCode, stub_test::StubLines(2));
  Expect("tvlblasHgemm",
         [] { return tvlblasHgemm(0, 0, 1, 1, 1, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr, 1, nullptr); },
         stub_test::kStubCode, stub_test::StubLine());
  Expect("tvlprofGetOpFlag", [] { return tvlprofGetOpFlag(nullptr, 0, 0); }, 0, "");
  Expect("gx::tvlgrphProfStart", [] { return gx::tvlgrphProfStart(nullptr); }, 0, "");
  printf("stubs smoke: %d check(s) failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
