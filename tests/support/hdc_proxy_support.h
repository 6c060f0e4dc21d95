// Helpers of the tests of the channel output queues and the module proxies
// over the host-device channel: patterned records and payloads, the bytes of
// a record, the agent's recorded requests of one type, and a reply script
// with a code.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hdc_wire.h"
#include "log_site.h"
#include "sim_fixture.h"
#include "taven_sim/hdc.h"

namespace ovra_test {

// `size` bytes whose byte i is (i + seed) & 0xFF.
inline WireBytes PatternBytes(size_t size, uint32_t seed) {
  WireBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  return bytes;
}

// A record whose byte i is (seed + i) & 0xFF.
template <typename T>
T Patterned(uint8_t seed) {
  T value;
  uint8_t* raw = reinterpret_cast<uint8_t*>(&value);
  for (size_t i = 0; i < sizeof(T); ++i) raw[i] = static_cast<uint8_t>(seed + i);
  return value;
}

// The bytes of `count` records from `value` on.
template <typename T>
WireBytes BytesOf(const T& value, size_t count = 1) {
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
  return WireBytes(raw, raw + sizeof(T) * count);
}

// The requests of `type` the agent has recorded, oldest first.
inline std::vector<taven_sim::HdcRequest> RequestsOf(uint32_t type) {
  std::vector<taven_sim::HdcRequest> found;
  for (const taven_sim::HdcRequest& request : taven_sim::HdcRequests()) {
    if (request.type == type) found.push_back(request);
  }
  return found;
}

// One reply of `type` (on `channel`, or any with -1) with `retCode`.
inline taven_sim::HdcReplyScript Reply(uint32_t type, uint32_t retCode, int32_t channel = -1) {
  taven_sim::HdcReplyScript script;
  script.type = type;
  script.channel = channel;
  script.ret_code = retCode;
  return script;
}

// `count` threads that each run `call` (a call that blocks), started now.
template <typename Call>
auto StartWaiters(int count, Call call) {
  std::vector<std::future<decltype(call())>> waiters;
  for (int i = 0; i < count; ++i) waiters.push_back(std::async(std::launch::async, call));
  return waiters;
}

// Whether every one of `waiters` (threads blocked in a call that must end)
// ended within 3 s; when not, `unblock()` ends them another way, so that
// the case fails instead of hanging.
template <typename T, typename Unblock>
bool EveryWaiterEnded(std::vector<std::future<T>>& waiters, Unblock unblock) {
  bool ended = true;
  for (auto& waiter : waiters) ended = waiter.wait_for(std::chrono::seconds(3)) == std::future_status::ready && ended;
  if (!ended) unblock();
  return ended;
}

// What senders and getters racing on one channel saw.
struct ChannelTraffic {
  int failures = 0;
  int fetched = 0;
  std::set<uint64_t> addresses;  // of the streams fetched, all getters together
};

// `senders` threads each send `streams` streams, stream i of sender s with
// data address s * streams + i + 1 (`send(address)` answers whether it was
// accepted), while `getters` threads fetch until every stream came back
// (`get(&address)`: 1 fetched, with the stream's address; 0 nothing yet; -1
// a failure, which ends that getter). Returns once every thread is joined.
template <typename Send, typename Get>
ChannelTraffic RunChannelTraffic(int senders, int streams, int getters, Send send, Get get) {
  std::atomic<int> failures{0};
  std::atomic<int> fetched{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < senders; ++s) {
    threads.emplace_back([&, s] {
      for (int i = 0; i < streams; ++i) {
        if (!send(static_cast<uint64_t>(s * streams + i + 1))) ++failures;
      }
    });
  }
  std::vector<std::set<uint64_t>> seen(getters);
  for (int g = 0; g < getters; ++g) {
    threads.emplace_back([&, g] {
      while (fetched.load() < senders * streams) {
        uint64_t address = 0;
        const int got = get(&address);
        if (got < 0) {
          ++failures;
          return;
        }
        if (got > 0) {
          seen[g].insert(address);
          ++fetched;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ChannelTraffic traffic;
  traffic.failures = failures.load();
  traffic.fetched = fetched.load();
  for (const auto& part : seen) traffic.addresses.insert(part.begin(), part.end());
  return traffic;
}

// An output message that the receive thread must drop: its channel and
// payload size, the error lines the drop writes (the last one the
// dispatch's own, or the receive's for a channel not claimed) and the report
// it makes (null: none).
struct DroppedOutput {
  uint32_t chnl;
  size_t size;
  std::vector<std::string> errors;
  const char* report;
  const char* func = "DispatchOutputMsg";
};

// Sends each case as an output message of `type` from device 0's agent (the
// device must be connected, the channels the dispatch is to see claimed)
// and checks its lines and report.
inline void ExpectOutputsDropped(uint32_t type, const std::vector<DroppedOutput>& cases) {
  for (const DroppedOutput& c : cases) {
    SCOPED_TRACE(c.errors.back());
    taven_sim::ResetCaptures();
    taven_sim::HdcOutput message;
    message.chnl = c.chnl;
    message.type = type;
    message.payload = PatternBytes(c.size, 0);
    ASSERT_TRUE(taven_sim::PushHdcMessage(0, message));
    ASSERT_TRUE(taven_sim::WaitForLog(c.errors.back(), 2000));
    EXPECT_EQ(LogMessages(taven_sim::kError), c.errors);
    EXPECT_EQ(LineSitesOf(taven_sim::kError, c.errors.back()), (std::vector<Site>{{c.func, "ovra_dev_hdc.cpp"}}));
    // A payload too short for the record is the module push's refusal.
    if (c.errors.front().rfind("data size is invalid", 0) == 0) {
      const std::vector<LineSite> push = LinesOf(taven_sim::kError, c.errors.front());
      ASSERT_EQ(push.size(), 1u);
      EXPECT_EQ(push[0].site.func, "PushFrame");
    }
    EXPECT_EQ(taven_sim::Reports().size(), c.report == nullptr ? 0u : 1u);
    if (c.report != nullptr) EXPECT_EQ(OnlyReport().code, c.report);
  }
}

}  // namespace ovra_test
