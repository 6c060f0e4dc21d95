// Stress of the descriptor table and the event poll: many threads pushing,
// waking, waiting, registering and closing at once. Built for the tsan
// preset as well, where ThreadSanitizer watches for races and lock-order
// inversions; under the asan preset AddressSanitizer watches for use after
// free. A deadlock shows as the test's time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "epoll_test_support.h"
#include "sim_fixture.h"

namespace {

using ovra::koOVRA_EPOLL_EVENT_S;
using ovra_test::ClosePoll;
using ovra_test::CreatePoll;
using ovra_test::CtlPoll;
using ovra_test::TestChannel;
using ovra_test::WaitPoll;

class EpollStressTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
    taven_sim::SetLogCapacity(256);
  }
};

// Producers push results onto channels, waiters wait without limit and take
// only what an event announced: every pushed result must be taken, so no
// wake-up and no report may be lost, with one waiter or two on one poll.
TEST_F(EpollStressTest, ProducersAndWaitersLoseNoEvent) {
  constexpr int kChannels = 8;
  constexpr int kProducers = 2;
  constexpr int kPushes = 2000;  // per producer
  constexpr int kTotal = kProducers * kPushes;
  for (const bool edge : {false, true}) {
    for (const int waiters : {1, 2}) {
      SCOPED_TRACE(std::string(edge ? "edge" : "level") + ", waiters " + std::to_string(waiters));
      const int epfd = CreatePoll();
      ASSERT_GE(epfd, 0);
      std::vector<std::unique_ptr<TestChannel>> channels;
      const uint32_t mask = ovra::kOvraPollIn | (edge ? ovra::kOvraEpollEdgeTriggered : 0u);
      for (int i = 0; i < kChannels; ++i) {
        channels.push_back(std::make_unique<TestChannel>());
        ASSERT_EQ(CtlPoll(epfd, ovra::OVRA_EPOLL_CTL_ADD, channels.back()->Fd(), mask, i), 0u);
      }
      // Level-triggered and never drained: once pushed, every waiter sees it.
      TestChannel stop;
      ASSERT_EQ(CtlPoll(epfd, ovra::OVRA_EPOLL_CTL_ADD, stop.Fd(), ovra::kOvraPollIn, kChannels), 0u);

      std::atomic<int> taken{0};
      std::vector<std::thread> threads;
      for (int w = 0; w < waiters; ++w) {
        // Ended by the stop channel's event.
        threads.emplace_back([&] {
          koOVRA_EPOLL_EVENT_S events[kChannels + 1];
          for (;;) {
            const int n = WaitPoll(epfd, events, kChannels + 1, -1);
            for (int i = 0; i < n; ++i) {
              if (events[i].data == kChannels) return;
              TestChannel& channel = *channels[events[i].data];
              if (edge) {
                taken += channel.Drain();
              } else if (channel.Pop()) {
                ++taken;
              }
            }
          }
        });
      }
      std::vector<std::thread> producers;
      for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
          for (int i = 0; i < kPushes; ++i) {
            channels[(i * 3 + p) % kChannels]->Push();
            if (i % 64 == 0) std::this_thread::yield();
          }
        });
      }
      for (std::thread& producer : producers) producer.join();
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (taken.load() < kTotal && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(taken.load(), kTotal);
      stop.Push();
      for (std::thread& waiter : threads) waiter.join();
      channels.clear();
      stop.CloseFd();
      EXPECT_TRUE(ClosePoll(epfd));
    }
  }
}

// Registrations, channels and polls come and go while producers push and
// waiters wait: every call answers one of its documented results, and when
// everything is closed every poll has been deleted and every slot is free.
TEST_F(EpollStressTest, ConcurrentControlChannelCloseAndPollClose) {
  constexpr int kChannelSlots = 6;
  constexpr int kPollSlots = 3;
  constexpr int kRounds = 3000;  // per thread
  struct ChannelSlot {
    std::shared_ptr<TestChannel> channel;
    int fd = -1;
  };
  std::mutex slotLock;  // guards both slot arrays; a leaf of the test
  std::array<ChannelSlot, kChannelSlots> channels;
  std::array<int, kPollSlots> polls{};
  auto newChannel = [] {
    ChannelSlot slot;
    slot.channel = std::make_shared<TestChannel>();
    slot.fd = slot.channel->Fd();
    return slot;
  };
  for (ChannelSlot& slot : channels) slot = newChannel();
  for (int& epfd : polls) epfd = CreatePoll();
  const int deletedBefore = ovra_test::DeletedPolls().load();
  std::atomic<int> created{0};
  std::atomic<int> unexpected{0};
  auto channelAt = [&](size_t i) {
    std::lock_guard<std::mutex> lock(slotLock);
    return channels[i];
  };
  auto pollAt = [&](size_t i) {
    std::lock_guard<std::mutex> lock(slotLock);
    return polls[i];
  };

  std::vector<std::thread> threads;
  auto spawn = [&](unsigned seed, auto body) {
    threads.emplace_back([seed, body] {
      std::minstd_rand rng(seed);
      for (int round = 0; round < kRounds; ++round) body(rng);
    });
  };
  for (unsigned p = 0; p < 2; ++p) {  // producers
    spawn(10 + p, [&](std::minstd_rand& rng) {
      const ChannelSlot slot = channelAt(rng() % kChannelSlots);
      slot.channel->Push();
    });
  }
  for (unsigned w = 0; w < 2; ++w) {  // waiters, short time-outs
    spawn(20 + w, [&](std::minstd_rand& rng) {
      koOVRA_EPOLL_EVENT_S events[4];
      const int n = WaitPoll(pollAt(rng() % kPollSlots), events, 4, static_cast<int>(rng() % 2));
      if (n < -1 || n > 4) ++unexpected;
      if (rng() % 4 == 0) (void)channelAt(rng() % kChannelSlots).channel->Drain();
    });
  }
  for (unsigned c = 0; c < 2; ++c) {  // control calls on possibly stale descriptors
    spawn(30 + c, [&](std::minstd_rand& rng) {
      static constexpr int kOps[] = {ovra::OVRA_EPOLL_CTL_ADD, ovra::OVRA_EPOLL_CTL_ADD, ovra::OVRA_EPOLL_CTL_MOD,
                                     ovra::OVRA_EPOLL_CTL_DEL};
      const uint32_t mask = ovra::kOvraPollIn | (rng() % 2 ? ovra::kOvraEpollEdgeTriggered : 0u);
      const uint32_t result = CtlPoll(pollAt(rng() % kPollSlots), kOps[rng() % 4],
                                      channelAt(rng() % kChannelSlots).fd, mask, rng());
      static constexpr uint32_t kAllowed[] = {0u, 0xA0028003u, 0xA0028004u, 0xA0028005u, ~0u};
      if (std::find(std::begin(kAllowed), std::end(kAllowed), result) == std::end(kAllowed)) ++unexpected;
    });
  }
  spawn(40, [&](std::minstd_rand& rng) {  // channels closed and replaced
    ChannelSlot old = newChannel();
    {
      std::lock_guard<std::mutex> lock(slotLock);
      std::swap(old, channels[rng() % kChannelSlots]);
    }
    old.channel->CloseFd();  // the channel goes when its last producer lets go
  });
  spawn(50, [&](std::minstd_rand& rng) {  // polls closed and replaced
    if (rng() % 8 != 0) return;
    int old = CreatePoll();
    ++created;
    {
      std::lock_guard<std::mutex> lock(slotLock);
      std::swap(old, polls[rng() % kPollSlots]);
    }
    if (!ClosePoll(old)) ++unexpected;  // a wait still on it keeps it until it returns
  });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(unexpected.load(), 0);
  for (ChannelSlot& slot : channels) slot.channel.reset();  // closes its descriptor
  for (int epfd : polls) EXPECT_TRUE(ClosePoll(epfd));
  EXPECT_EQ(ovra_test::DeletedPolls().load() - deletedBefore, kPollSlots + created.load());
  for (int fd = 0; fd < 64; ++fd) EXPECT_EQ(ovra::OvraFileRepo::Instance().GetFile(fd), nullptr) << fd;
}

}  // namespace
