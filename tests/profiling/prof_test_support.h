// Shared pieces of the profiling API tests: recording module handlers and
// host callbacks, the calls the test implementation library recorded, and
// the exports that refuse a null pointer.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "taven_sim/sim.h"
#include "tprobe_core.h"

namespace prof_test {

inline int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename Fn>
int64_t FnAddr(Fn fn) {
  return Addr(reinterpret_cast<const void*>(fn));
}

// One call of a recording handler or callback: who was called, its integer
// arguments, the bytes it was handed (length bytes of data, or a text).
struct Received {
  std::string who;
  std::vector<int64_t> args;
  std::vector<uint8_t> bytes;
};

inline std::mutex& ReceivedMutex() {
  static std::mutex mutex;
  return mutex;
}
inline std::vector<Received>& ReceivedList() {
  static std::vector<Received> received;
  return received;
}
inline void Receive(Received received) {
  std::lock_guard<std::mutex> lock(ReceivedMutex());
  ReceivedList().push_back(std::move(received));
}
inline std::vector<Received> TakeReceived() {
  std::lock_guard<std::mutex> lock(ReceivedMutex());
  std::vector<Received> taken;
  taken.swap(ReceivedList());
  return taken;
}
inline std::vector<uint8_t> BytesOf(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + length);
}

// Module handlers: each records (type, data address, length) and the bytes
// handed when they are a step-info record, and answers its own value.
template <int kName, int32_t kResult>
int32_t Handler(uint32_t type, void* data, uint32_t length) {
  Received r{std::string(1, static_cast<char>(kName)), {type, Addr(data), length}, {}};
  if (type == 3) r.bytes = BytesOf(data, length);
  Receive(std::move(r));
  return kResult;
}
inline constexpr TprobeModuleHandler kHandlerA = &Handler<'A', 11>;
inline constexpr TprobeModuleHandler kHandlerB = &Handler<'B', 22>;
inline constexpr TprobeModuleHandler kHandlerC = &Handler<'C', 33>;
inline constexpr TprobeModuleHandler kStepHandler = &Handler<'S', 45>;

// Integer arguments of every call of `function` recorded by the test
// implementation library, in call order.
inline std::vector<std::vector<int64_t>> ImplCalls(const std::string& function) {
  std::vector<std::vector<int64_t>> calls;
  for (const taven_sim::Call& call : taven_sim::Calls(function)) calls.push_back(call.args);
  return calls;
}

// How many times the OS layer's osalDlsym was asked for `name`.
inline size_t DlsymLookups(const std::string& name) {
  size_t n = 0;
  for (const taven_sim::Call& call : taven_sim::Calls("osalDlsym")) {
    if (!call.strings.empty() && call.strings[0] == name) ++n;
  }
  return n;
}

// The exports that answer -1 for a null pointer without calling a plugin,
// with the name each reaches in the implementation library.
struct NullPointerCase {
  const char* implName;
  std::function<int32_t()> call;
};
inline const std::vector<NullPointerCase>& NullPointerCases() {
  static const std::vector<NullPointerCase> cases = {
      {"ProfImplReportApi", [] { return TprobeReportApi(1, nullptr); }},
      {"ProfImplReportEvent", [] { return TprobeReportEvent(1, nullptr); }},
      {"ProfImplReportCompactInfo", [] { return TprobeReportCompactInfo(1, nullptr, 8); }},
      {"ProfImplReportAddtionalInfo", [] { return TprobeReportAdditionalInfo(1, nullptr, 8); }},
      {"ProfImplReportRegTypeInfo", [] { return TprobeRegTypeInfo(1, 2, nullptr); }},
  };
  return cases;
}

// The thirteen stamp exports over `stamp`, each with the answer it gives
// while its function is not bound, or when that function lets an exception
// out: null (0), nothing (0) or -1.
struct StampCase {
  const char* name;
  std::function<int64_t()> call;
  int64_t unbound;
};
inline std::vector<StampCase> StampCases(void* stamp) {
  return {
      {"ProfTvlCreateStamp", [] { return Addr(ProfTvlCreateStamp()); }, 0},
      {"ProfTvlDestroyStamp", [stamp] { ProfTvlDestroyStamp(stamp); return int64_t{0}; }, 0},
      {"ProfTvlPush", [stamp] { return ProfTvlPush(stamp); }, -1},
      {"ProfTvlPop", [] { return ProfTvlPop(); }, -1},
      {"ProfTvlRangeStart", [stamp] { return ProfTvlRangeStart(stamp, stamp); }, -1},
      {"ProfTvlRangeStop", [] { return ProfTvlRangeStop(1); }, -1},
      {"ProfTvlSetStampTraceMessage", [stamp] { return ProfTvlSetStampTraceMessage(stamp, "m", 1); }, -1},
      {"ProfTvlSetStampCallStack", [stamp] { return ProfTvlSetStampCallStack(stamp, "s", 1); }, -1},
      {"ProfTvlMark", [stamp] { return ProfTvlMark(stamp); }, -1},
      {"ProfTvlSetCategoryName", [] { return ProfTvlSetCategoryName(1, "c"); }, -1},
      {"ProfTvlSetStampCategory", [stamp] { return ProfTvlSetStampCategory(stamp, 1); }, -1},
      {"ProfTvlSetStampPayload", [stamp] { return ProfTvlSetStampPayload(stamp, 1, stamp); }, -1},
      {"ProfTvlSetStampTagName", [stamp] { return ProfTvlSetStampTagName(stamp, "t", 1); }, -1},
  };
}

// A 24-byte step-info record as a handler receives it.
inline std::vector<uint8_t> StepInfoBytes(uint64_t indexId, uint16_t tagId, void* stream) {
  std::vector<uint8_t> bytes(24, 0);
  std::memcpy(&bytes[0], &indexId, 8);
  std::memcpy(&bytes[8], &tagId, 2);
  std::memcpy(&bytes[16], &stream, 8);
  return bytes;
}

// A 12-byte device-state record as a host's device-state callback receives it.
inline std::vector<uint8_t> StateBytes(uint32_t chip, uint32_t device, uint8_t open) {
  std::vector<uint8_t> bytes(12, 0);
  std::memcpy(&bytes[0], &chip, 4);
  std::memcpy(&bytes[4], &device, 4);
  bytes[8] = open;
  return bytes;
}

}  // namespace prof_test
