// Shared opening of the test builds of the collective libraries: every
// function records its call, writes its scripted out-values and then answers
// with ANSWER, which applies a fault armed by the function's name.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "taven_sim/internal.h"
#include "taven_sim/xcomm.h"
#include "xcomm/xcomm_api.h"

#define XCOMM_EXPORT extern "C" __attribute__((visibility("default")))

// 0, or the status of a fault armed against `name`.
#define ANSWER(name)                                     \
  do {                                                   \
    int xcomm_status_ = 0;                               \
    if (TAVEN_SIM_ENTER(name, &xcomm_status_)) return xcomm_status_; \
    return 0;                                            \
  } while (0)

namespace xcomm_test {

// The answer of a receive that an abort ended.
constexpr int32_t kBreaked = 20;

inline int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

inline void Record(const char* function, std::initializer_list<int64_t> args,
                   std::initializer_list<const char*> strings = {}) {
  taven_sim::Call call;
  call.function = function;
  call.args = args;
  for (const char* text : strings) call.strings.emplace_back(text == nullptr ? "" : text);
  taven_sim::RecordCall(call);
}

inline void WriteRequest(void** request) {
  if (request != nullptr) *request = reinterpret_cast<void*>(taven_sim::xcomm::NextRequestHandle());
}

}  // namespace xcomm_test
