// The simulated channel under concurrent use: senders on their own driver
// messages, a test pushing output messages and a receiver on the epoll, all
// on one session. Every reply and output message arrives exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "hdc_wire.h"
#include "sim_fixture.h"
#include "taven/hal.h"
#include "taven_sim/hdc.h"

namespace {

// Runs four sending threads, one pushing thread and one receiving thread against a single session
// of the simulated channel. Each request and each pushed message has a sequence number of its own,
// and the receiver counts arrivals per number in two vectors. These are read after the threads are
// joined, so they need no lock. At the end each counter must be exactly one and no handle may stay
// open.
constexpr int kSenders = 4;
constexpr uint32_t kBatchesPerSender = 250;
constexpr uint32_t kRequestsPerBatch = 2;
constexpr uint32_t kPushes = 200;
constexpr uint32_t kReplies = kSenders * kBatchesPerSender * kRequestsPerBatch;

TEST(HdcSimStressTest, ConcurrentSendsPushesAndReceivesLoseNothing) {
  taven_sim::ResetHdc();
  ASSERT_TRUE(taven_sim::StartHdcAgent(0));
  HDC_CLIENT client = nullptr;
  HDC_SESSION session = nullptr;
  HDC_EPOLL epoll = nullptr;
  drvHdcMsg* recv = nullptr;
  ASSERT_EQ(drvHdcClientCreate(&client, 8, 15, 0), DRV_ERROR_NONE);
  ASSERT_EQ(drvHdcSessionConnect(0, 0, client, &session), DRV_ERROR_NONE);
  ASSERT_EQ(drvHdcAllocMsg(session, &recv, 1), DRV_ERROR_NONE);
  ASSERT_EQ(drvHdcEpollCreate(10, &epoll), DRV_ERROR_NONE);
  // The event data carries the session pointer; as this is the one session on the epoll, the
  // receiver does not look at it.
  drvHdcEvent watch = {10, 0, reinterpret_cast<uintptr_t>(session)};
  ASSERT_EQ(drvHdcEpollCtl(epoll, 0, session, &watch), DRV_ERROR_NONE);

  std::vector<uint32_t> replies(kReplies, 0);
  std::vector<uint32_t> outputs(kPushes, 0);
  std::thread receiver([&] {
    uint32_t got = 0;
    // The deadline and the 10 ms waits let a lost message end in a failed count instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got < kReplies + kPushes && std::chrono::steady_clock::now() < deadline) {
      drvHdcEvent events[10];
      int32_t count = 0;
      ASSERT_EQ(drvHdcEpollWait(epoll, events, 10, 10, &count), DRV_ERROR_NONE);
      for (int32_t i = 0; i < count; ++i) {
        int32_t buffers = 0;
        ASSERT_EQ(halHdcRecv(session, recv, 524224, 0, &buffers, 0), DRV_ERROR_NONE);
        const uint8_t* at = reinterpret_cast<const uint8_t*>(recv->bufList[0].pBuf);
        const uint32_t length = static_cast<uint32_t>(recv->bufList[0].len);
        // One receive may hold several messages. Each has a header of five words, 20 bytes, with
        // the type in word 1, the payload length in word 2 and the sequence in word 3.
        for (uint32_t offset = 0; offset + 20 <= length;) {
          uint32_t header[5];
          std::memcpy(header, at + offset, sizeof(header));
          // Type 16 marks pushed messages. They number from 0 just as the requests do, so they
          // need a separate vector.
          if (header[1] == 16) {
            ASSERT_LT(header[3], kPushes);
            ++outputs[header[3]];
          } else {
            ASSERT_LT(header[3], kReplies);
            ++replies[header[3]];
          }
          offset += 20 + header[2];
          ++got;
        }
        ASSERT_EQ(drvHdcReuseMsg(recv), DRV_ERROR_NONE);
      }
    }
  });
  std::vector<std::thread> senders;
  for (uint32_t s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      drvHdcMsg* send = nullptr;
      // A message holds one buffer entry at a time, so senders cannot share one.
      ASSERT_EQ(drvHdcAllocMsg(session, &send, 1), DRV_ERROR_NONE);
      for (uint32_t b = 0; b < kBatchesPerSender; ++b) {
        std::vector<uint8_t> batch;
        for (uint32_t r = 0; r < kRequestsPerBatch; ++r) {
          // Gives 0 to 1999 without gaps or repeats: sender 1, batch 0, request 1 gets (250 + 0) *
          // 2 + 1 = 501.
          const uint32_t sequence = (s * kBatchesPerSender + b) * kRequestsPerBatch + r;
          batch = ovra_test::Cat({batch, ovra_test::HdcRequestBytes(15, sequence, ovra_test::Words({s}))});
        }
        ASSERT_EQ(drvHdcAddMsgBuffer(send, reinterpret_cast<char*>(batch.data()), static_cast<int32_t>(batch.size())),
                  DRV_ERROR_NONE);
        ASSERT_EQ(halHdcSend(session, send, 0, 0), DRV_ERROR_NONE);
        // Frees the entry for the next batch; without it the next drvHdcAddMsgBuffer would be
        // refused.
        ASSERT_EQ(drvHdcReuseMsg(send), DRV_ERROR_NONE);
      }
      EXPECT_EQ(drvHdcFreeMsg(send), DRV_ERROR_NONE);
    });
  }
  std::thread pusher([] {
    for (uint32_t i = 0; i < kPushes; ++i) {
      taven_sim::HdcOutput frame;
      frame.type = 16;
      frame.sequence = i;
      // Payloads of 0 to 63 bytes make the receiver step by differing lengths.
      frame.payload.assign(i % 64, 0x42);
      taven_sim::PushHdcMessage(0, frame);
    }
  });
  for (std::thread& sender : senders) sender.join();
  pusher.join();
  receiver.join();

  // Counts the entries equal to one, so a lost reply (0) and a doubled one (2) both lower the
  // result.
  EXPECT_EQ(std::count(replies.begin(), replies.end(), 1u), static_cast<long>(kReplies));
  EXPECT_EQ(std::count(outputs.begin(), outputs.end(), 1u), static_cast<long>(kPushes));
  EXPECT_EQ(taven_sim::HdcRequests().size(), kReplies);
  EXPECT_EQ(drvHdcEpollClose(epoll), DRV_ERROR_NONE);
  EXPECT_EQ(drvHdcFreeMsg(recv), DRV_ERROR_NONE);
  EXPECT_EQ(drvHdcSessionClose(session), DRV_ERROR_NONE);
  EXPECT_EQ(drvHdcClientDestroy(client), DRV_ERROR_NONE);
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), 0u);
  taven_sim::ResetHdc();
}

}  // namespace
