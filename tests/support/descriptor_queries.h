// The descriptor queries of a decode or encode proxy on a channel claimed on
// a device whose output queues no case has made yet, while no memory is left
// to make them: each query answers the channel-id code and its missing-queue
// line names the query; the next query makes the queues. Needs the
// allocation faults of alloc_fault.h in the test executable (the caller
// skips without them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_wrapper_hdc_base.h"
#include "log_site.h"
#include "taven_sim/hdc.h"

namespace ovra_test {

struct DescriptorQuery {
  const char* func;   // the query, as its line names it
  std::string line;   // its missing-queue line on channel 5 of device 2
  std::function<int32_t(int32_t chn)> call;
};

// Runs `queries` (the descriptor's get, then its close) on channel 5 of
// device 2 (the proxies' tests leave its queues unmade), claimed in `mode`;
// lines are expected from `file`.
inline void ExpectQueriesWithoutTheirQueueNameThemselves(ovra::OvraWrapperHdcBase& proxy, ovra::OvraModeType mode,
                                                          const char* file, uint32_t code,
                                                          const std::vector<DescriptorQuery>& queries) {
  constexpr int32_t kDev = 2;
  constexpr int32_t kChn = 5;
  taven_sim::SetDeviceCount(kDev + 1);
  struct OneDeviceAgain {
    ~OneDeviceAgain() {
      taven_sim::SetCurrentDevice(0);
      ovra::OvraDevHdc::GetHdcDevice()->Disconnect(kDev);
      taven_sim::SetDeviceCount(1);
    }
  } restore;
  ASSERT_TRUE(taven_sim::StartHdcAgent(kDev));
  ASSERT_TRUE(ovra::OvraDevHdc::GetHdcDevice()->Connect(kDev));
  ASSERT_EQ(proxy.AddOvraChannel(mode, kDev, kChn), 0);
  taven_sim::SetCurrentDevice(kDev);
  for (const DescriptorQuery& query : queries) {
    SCOPED_TRACE(query.func);
    taven_sim::ResetCaptures();
    FailNthAllocation(0);
    const int32_t answer = query.call(kChn);
    EXPECT_TRUE(DisarmAllocationFault());
    EXPECT_EQ(static_cast<uint32_t>(answer), code);
    EXPECT_EQ(LineSitesOf(taven_sim::kError, query.line), (std::vector<Site>{{query.func, file}}));
  }
  // The next queries make the queues (the first opens the descriptor, the
  // last closes it).
  for (const DescriptorQuery& query : queries) EXPECT_GE(query.call(kChn), 0) << query.func;
  proxy.RemoveOvraChannel(mode, kDev, kChn);
}

}  // namespace ovra_test
