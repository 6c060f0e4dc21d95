// A process not linked with the optional receive library sees no
// halHdcRecvEx: the weak binding stays null, while the other channel calls
// are there.
#include <gtest/gtest.h>

#include "taven/hal.h"

namespace {

TEST(HdcRecvExAbsentTest, TheWeakBindingIsNull) {
  EXPECT_EQ(reinterpret_cast<void*>(&halHdcRecvEx), nullptr);
  EXPECT_NE(reinterpret_cast<void*>(&halHdcRecv), nullptr);
}

}  // namespace
