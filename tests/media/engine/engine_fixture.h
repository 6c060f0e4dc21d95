// Helpers of the task-engine tests: a fixture over the simulated machine and
// device, submission entries, and a recorder of completion callbacks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "engine/Sqe.h"
#include "engine/WexaDevNotifyMgr.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace engine_test {

// Starts every test with empty captures and device records; the platform
// facts are read from the simulated driver once.
using EngineTest = ovra_test::DeviceTest;

// The calling thread's current runtime context.
inline rtContext_t CurrentContext() {
  rtContext_t ctx = nullptr;
  EXPECT_EQ(rtCtxGetCurrent(&ctx), RT_ERROR_NONE);
  return ctx;
}

inline Ovra::Sqe MakeSqe(uint32_t type, uint32_t filler = 0) {
  Ovra::Sqe sqe{};
  sqe.word[Ovra::Sqe::kWordHeader] = type | Ovra::Sqe::kHardwareFlag;
  for (size_t i = 9; i < Ovra::Sqe::kWordCount; ++i) sqe.word[i] = filler + static_cast<uint32_t>(i);
  return sqe;
}

inline std::vector<uint8_t> BytesOf(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

using ovra_test::ReadAt;

// Completion callbacks seen, registered for stream types 0 to 2.
class Recorder {
 public:
  struct Completion {
    uint64_t uid;
    uint32_t type;
    Ovra::CQ_RESULT result;
    std::thread::id thread;
  };

  void RegisterAll() {
    for (uint32_t type = 0; type < 3; ++type) {
      Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(
          static_cast<Ovra::StreamType>(type),
          [this, type](uint64_t uid, Ovra::CQ_RESULT* result) { Add(uid, type, *result); });
    }
  }
  static void UnregisterAll() {
    for (uint32_t type = 0; type < 3; ++type) {
      Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(static_cast<Ovra::StreamType>(type), nullptr);
    }
  }

  void Add(uint64_t uid, uint32_t type, Ovra::CQ_RESULT result) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.push_back(Completion{uid, type, result, std::this_thread::get_id()});
    cv_.notify_all();
  }
  bool WaitFor(size_t count, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return seen_.size() >= count; });
  }
  std::vector<Completion> Seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Completion> seen_;
};

}  // namespace engine_test
