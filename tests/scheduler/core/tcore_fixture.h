// Shared set-up of the scheduler's tests: empty captures, the stubs' and the
// simulated driver's defaults.
#pragma once

#include "sim_fixture.h"
#include "taven_sim/esched.h"
#include "tcore_test_stubs.h"

namespace tcore_test {

class TcoreTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    ResetStubs();
    taven_sim::esched::Reset();
  }
};

}  // namespace tcore_test
