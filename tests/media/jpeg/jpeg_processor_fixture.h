// What the JPEG decode and encode processor fixtures share: counts of live
// simulated memory and of reports, and a base that makes a fresh processor
// of the run mode on an initialised device 0 (device nodes routed to the
// simulated drivers) and destroys the channels a case made.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "channel_fixture.h"
#include "engine/WexaEngine.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace jpeg_processor_test {

inline size_t LiveBlocks(taven_sim::MemoryKind kind) {
  size_t count = 0;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) count += block.kind == kind ? 1 : 0;
  return count;
}
inline size_t Reported(const std::string& code) { return taven_sim::FindReports(code).size(); }

// The launch cost of the first average line that contains `prefix` (its
// number follows "launchWexa average cost "); UINT64_MAX when none came.
inline uint64_t LaunchCostOf(const std::string& prefix) {
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    const size_t at = line.text.find(prefix);
    if (at == std::string::npos) continue;
    const size_t cost = line.text.find("launchWexa average cost ", at);
    if (cost == std::string::npos) continue;
    unsigned long long value = 0;
    if (std::sscanf(line.text.c_str() + cost, "launchWexa average cost %llu", &value) == 1) return value;
  }
  return UINT64_MAX;
}

// Runs `fetch` on a thread of its own, then, once it waits, `launch` with its
// completion delivered on the launching thread inside the launch and the
// launch call slowed after it (every context switch takes 100 ms): the fetch
// gets its task before the launch call returned.
inline void FetchBeforeTheLaunchReturns(const std::function<void()>& fetch, const std::function<void()>& launch) {
  std::thread fetcher(fetch);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Ovra::WexaEngine* engine = Ovra::WexaEngine::Instance();
  taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  taven_sim::Fault slow;
  slow.count = -1;
  slow.fail = false;
  slow.delay_ms = 100;
  taven_sim::InjectFault("rtCtxSetCurrent", slow);
  launch();
  taven_sim::ClearFault("rtCtxSetCurrent");
  taven_sim::DeliverReportsOnLaunch(nullptr);
  fetcher.join();
}

// `Make` is the processor's maker for the run mode.
template <typename Processor, typename Context, std::shared_ptr<Processor> (*Make)()>
class ProcessorFixture : public channel_test::ChannelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(channel_test::ChannelTest::SetUp());
    processor = Make();
    ASSERT_TRUE(processor);
    ASSERT_EQ(processor->Init(0), 0u);
    taven_sim::ResetCaptures();
  }

  // Lets scripted and held reports go, waits for their delivery and
  // destroys the channels the case made on device 0.
  void DestroyChannels() {
    taven_sim::ClearFaults();
    taven_sim::ClearReportScripts();
    (void)taven_sim::ReleaseHeldReports();
    (void)taven_sim::WaitReportsDelivered(5000);
    taven_sim::SetCurrentDevice(0);
    for (int32_t chn : channels_) (void)processor->DestroyChn(chn);
  }

  // A channel to destroy at the end, or no longer.
  int32_t Keep(int32_t chn) {
    channels_.insert(chn);
    return chn;
  }
  void Forget(int32_t chn) { channels_.erase(chn); }

  std::shared_ptr<Context> Ctx(int32_t chn) const { return processor->ChnlContextOf(0, chn); }

  std::shared_ptr<Processor> processor;

 private:
  std::set<int32_t> channels_;
};

}  // namespace jpeg_processor_test
