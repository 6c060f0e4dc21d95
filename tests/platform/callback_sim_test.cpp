// The simulated runtime's report subscriptions and host callbacks: a
// callback runs on the thread that processes its subscription's reports, a
// blocking one holds its stream until it returned, a stream holding a
// callback runs its work without a synchronisation, and a destroyed stream
// withdraws the callbacks nobody took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace {

// Callbacks and the "Mark" kernel append their names to g_order, so its contents show the order in
// which the stream's work ran. A test subscribes this number, a key and not an operating system
// thread id, to the fixture's stream and plays the reporting side by calling ProcessReports with
// it. Each test has to end its subscription, as the teardown checks that none is left. A test that
// destroys the stream itself sets stream_ to null, so that the teardown does not destroy it again.
constexpr uint64_t kThread = 42;

std::mutex g_mu;
std::vector<std::string> g_order;
// Written by Callback outside g_mu, so it may be read only once the thread running callbacks has
// been joined.
std::thread::id g_ranOn;

void Note(const std::string& what) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_order.push_back(what);
}

void Callback(void* data) {
  g_ranOn = std::this_thread::get_id();
  // A blocking callback holds its stream: the kernel behind it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The note comes after the sleep on purpose: a kernel that did not wait for a blocking callback
  // would get its own note in first.
  Note(static_cast<const char*>(data));
}

class CallbackSimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
    g_order.clear();
    ASSERT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
    taven_sim::RegisterKernelHandler("libtest.so", "Mark", [](const taven_sim::KernelCall&) {
      Note("kernel");
      return 0;
    });
  }
  void TearDown() override {
    if (stream_ != nullptr) EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
    taven_sim::ResetDeviceCaptures();
    ovra_test::SimTest::TearDown();
  }
  rtStream_t stream_ = nullptr;
};

TEST_F(CallbackSimTest, SubscriptionsAndRefusals) {
  char name[] = "callback";
  EXPECT_EQ(rtCallbackLaunch(Callback, name, stream_, true), RT_ERROR_NOT_SUBSCRIBED);
  // The stream is still unsubscribed here, yet the answer is the invalid value: a null callback is
  // reported ahead of the missing subscription.
  EXPECT_EQ(rtCallbackLaunch(nullptr, name, stream_, true), RT_ERROR_INVALID_VALUE);
  EXPECT_EQ(rtSubscribeReport(kThread, nullptr), RT_ERROR_INVALID_HANDLE);
  ASSERT_EQ(rtSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  // Repeating the same pair is accepted and adds nothing, as the count of 1 further down shows. A
  // second key for a stream already taken is refused.
  EXPECT_EQ(rtSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  EXPECT_EQ(rtSubscribeReport(kThread + 1, stream_), RT_ERROR_INVALID_VALUE);
  EXPECT_EQ(rtUnSubscribeReport(kThread + 1, stream_), RT_ERROR_NOT_SUBSCRIBED);
  EXPECT_EQ(taven_sim::ProcessReports(kThread, 10), 0);
  int32_t id = -1;
  ASSERT_EQ(rtGetStreamId(stream_, &id), RT_ERROR_NONE);
  bool listed = false;
  for (const auto& info : taven_sim::Streams()) listed |= info.stream == stream_ && info.id == static_cast<uint32_t>(id);
  EXPECT_TRUE(listed);
  // A subscription outlives its stream until it is ended.
  EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 1u);
  // The destroyed stream's handle is still needed to name the subscription, so stream_ is set to
  // null only after this call.
  EXPECT_EQ(rtUnSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  stream_ = nullptr;
  // A copy onto itself is accepted.
  uint64_t word = 7;
  EXPECT_EQ(rtMemcpy(&word, sizeof(word), &word, sizeof(word), 2), RT_ERROR_NONE);
  EXPECT_EQ(word, 7u);
}

TEST_F(CallbackSimTest, ABlockingCallbackRunsOnTheReportThreadAndHoldsItsStream) {
  ASSERT_EQ(rtSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  char first[] = "first";
  char second[] = "second";
  ASSERT_EQ(rtCallbackLaunch(Callback, first, stream_, true), RT_ERROR_NONE);
  ASSERT_EQ(rtCpuKernelLaunch("libtest.so", "Mark", 1, nullptr, 0, nullptr, stream_), RT_ERROR_NONE);
  ASSERT_EQ(rtCallbackLaunch(Callback, second, stream_, false), RT_ERROR_NONE);
  std::atomic<bool> stop{false};
  std::thread::id reportThread;
  // Joined below.
  std::thread reports([&] {
    while (!stop.load()) (void)taven_sim::ProcessReports(kThread, 10);
  });
  // The id has to be taken before the join, because a joined std::thread no longer reports the id
  // it had.
  reportThread = reports.get_id();
  // Nobody synchronises: the stream advances on its own.
  for (int i = 0; i < 500; ++i) {
    {
      // The lock is dropped before the sleep so that Note can get in. 500 rounds of 5 ms bound the
      // wait at about 2.5 seconds, after which the order check fails instead of the test hanging
      // here.
      std::lock_guard<std::mutex> lock(g_mu);
      if (g_order.size() == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
  // The report thread is stopped only after the synchronisation, so callbacks still pending at
  // that point have someone to run them. Once it is joined, g_order can be read without the lock.
  stop = true;
  reports.join();
  EXPECT_EQ(g_order, (std::vector<std::string>{"first", "kernel", "second"}));
  EXPECT_EQ(g_ranOn, reportThread);
  EXPECT_EQ(rtUnSubscribeReport(kThread, stream_), RT_ERROR_NONE);
}

TEST_F(CallbackSimTest, DestroyingTheStreamWithdrawsACallbackNobodyTook) {
  ASSERT_EQ(rtSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  char name[] = "never";
  ASSERT_EQ(rtCallbackLaunch(Callback, name, stream_, true), RT_ERROR_NONE);
  ASSERT_EQ(rtCpuKernelLaunch("libtest.so", "Mark", 1, nullptr, 0, nullptr, stream_), RT_ERROR_NONE);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
  // Nobody processes reports in this test, so a destruction that waited for the blocking callback
  // would not finish. The bound shows that it withdraws the callback instead.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(taven_sim::ProcessReports(kThread, 10), 0);
  EXPECT_EQ(rtUnSubscribeReport(kThread, stream_), RT_ERROR_NONE);
  stream_ = nullptr;
  // Empty means that the callback did not run and that the kernel queued behind it did not run
  // either.
  EXPECT_TRUE(g_order.empty());
}

}  // namespace
