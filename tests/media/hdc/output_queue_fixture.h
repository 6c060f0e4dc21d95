// A fixture over one channel of an output queue: the channel a case names is
// looked up, emptied and its descriptor closed before the case (logs then
// cleared) and again after it.
#pragma once

#include <gtest/gtest.h>

#include "hdc_post_fixture.h"

namespace ovra_test {

template <typename Chan>
class OutputQueueTest : public HdcTest {
 protected:
  // The channel the cases use.
  virtual Chan* LookUp() = 0;

  void SetUp() override {
    HdcTest::SetUp();
    chan_ = LookUp();
    ASSERT_NE(chan_, nullptr);
    chan_->Reset();
    chan_->CloseFd();
    taven_sim::ClearLogs();
  }
  void TearDown() override {
    chan_->Reset();
    chan_->CloseFd();
    HdcTest::TearDown();
  }

  Chan* chan_ = nullptr;
};

}  // namespace ovra_test
