// Registrations that arrive while cached ones are being replayed (to the
// implementation library at its first load, to a host's device-state callback
// at its registration) follow the cached ones: a cached state never overrides
// a newer one, an unset pair is never set again. The replay is held on the
// replaying thread while the main thread registers. Process-wide state: the
// tests of this file run in their order, the library's first, the host's after
// the switch to the callback plugin.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;
using Args = std::vector<int64_t>;

class ReplayOrder : public ovra_test::SimTest {};

TEST_F(ReplayOrder, ChangesDuringTheFirstLoadFollowTheCachedOnes) {
  EXPECT_EQ(TprobeRegisterCallback(7, kHandlerA), 0);
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, true), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);

  // The load's replay waits inside the library's first replayed call.
  taven_sim::BlockCalls("TprobeRegisterCallback");
  int data = 0;
  std::thread load([&data] { EXPECT_EQ(TprobeInit(1, &data, 4), 0); });
  while (taven_sim::CallCount("TprobeRegisterCallback") == 0) std::this_thread::yield();
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, false), 0);
  EXPECT_EQ(TprobeUnsetDeviceIdByGxModelIdx(5, 2), 0);
  taven_sim::Release("TprobeRegisterCallback");
  load.join();

  EXPECT_EQ(ImplCalls("TprobeRegisterCallback"), (std::vector<Args>{{7, FnAddr(kHandlerA)}}));
  // The library's last word on the device is the later one: closed.
  ASSERT_FALSE(ImplCalls("TprobeNotifySetDevice").empty());
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice").back(), (Args{1, 2, 0}));
  // The pair was unset before the library was given it: neither reaches it.
  EXPECT_TRUE(ImplCalls("TprobeSetDeviceIdByGxModelIdx").empty());
  EXPECT_TRUE(ImplCalls("TprobeUnsetDeviceIdByGxModelIdx").empty());

  // Once bound, both go to the library directly.
  taven_sim::ClearCalls();
  EXPECT_EQ(TprobeNotifySetDevice(3, 4, true), 0);
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice"), (std::vector<Args>{{3, 4, 1}}));
}

// A device-state callback that holds its first call until the main thread
// has notified a newer state.
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_inFirstCall = false;
bool g_notified = false;
std::vector<std::vector<uint8_t>> g_states;

int32_t HeldDeviceState(void* data, uint32_t length) {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_states.push_back(BytesOf(data, length));
  if (!g_inFirstCall) {
    g_inFirstCall = true;
    g_changed.notify_all();
    // Ended by the main thread once it notified (no limit: the test ends it).
    g_changed.wait(lock, [] { return g_notified; });
  }
  return 7;
}

TEST_F(ReplayOrder, StatesDuringTheHostsReplayFollowTheCachedOnes) {
  ASSERT_EQ(profRegCtrlCallback(nullptr), 0);  // the callback plugin from now on
  EXPECT_EQ(TprobeNotifySetDevice(0, 0, true), 0);
  EXPECT_EQ(TprobeNotifySetDevice(0, 1, true), 0);

  std::thread reg([] { EXPECT_EQ(profRegDeviceStateCallback(&HeldDeviceState), 0); });
  {
    std::unique_lock<std::mutex> lock(g_mutex);
    g_changed.wait(lock, [] { return g_inFirstCall; });
  }
  // The replay is inside its first call (device 0); device 1 closes now.
  std::thread notify([] { TprobeNotifySetDevice(0, 1, false); });
  notify.join();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notified = true;
  }
  g_changed.notify_all();
  reg.join();

  std::vector<std::vector<uint8_t>> states;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    states = g_states;
  }
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), StateBytes(0, 0, 1));
  // The host's last word on device 1 is the later one: closed.
  EXPECT_EQ(states.back(), StateBytes(0, 1, 0));
  // Once registered, the callback takes the states directly.
  EXPECT_EQ(TprobeNotifySetDevice(2, 3, true), 7);
}

}  // namespace
