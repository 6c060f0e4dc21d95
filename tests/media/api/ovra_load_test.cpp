// The load-time initialiser's steps: each runs on its own, so that one that
// throws leaves the objects of the steps after it in their places.
#include "api/ovra_load.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

namespace {

std::vector<int> g_ran;

TEST(LoadStepsTest, AStepThatThrowsLeavesTheOthersInOrder) {
  g_ran.clear();
  const ovra::LoadStep steps[] = {
      [] { g_ran.push_back(1); },
      [] { throw std::bad_alloc(); },
      [] { g_ran.push_back(3); },
      [] { throw 7; },
      [] { g_ran.push_back(5); },
  };
  ovra::RunLoadSteps(steps);
  EXPECT_EQ(g_ran, (std::vector<int>{1, 3, 5}));
}

}  // namespace
